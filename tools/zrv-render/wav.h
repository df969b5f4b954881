// Sound files through libsndfile, block by block, in planar 32-bit float (the
// layout process() wants). Reading streams the input so long files need no
// more memory than a block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace zrender {

class WavIn {
public:
    // Throws Error when the file is missing, unreadable, or neither mono nor stereo.
    explicit WavIn(const std::string &path);
    ~WavIn();
    WavIn(const WavIn &) = delete;
    WavIn &operator=(const WavIn &) = delete;

    uint32_t channels() const { return channels_; }
    uint32_t sampleRate() const { return rate_; }
    int64_t frames() const { return frames_; }
    int format() const { return format_; }  // libsndfile major format | subtype

    // Reads up to n frames into channels() planes; returns the frames read
    // (fewer only at the end of the file). Throws Error on a read failure.
    uint32_t read(float *const *planes, uint32_t n);

private:
    std::string path_;
    SNDFILE *file_ = nullptr;
    uint32_t channels_ = 0;
    uint32_t rate_ = 0;
    int64_t frames_ = 0;
    int64_t position_ = 0;
    int format_ = 0;
    std::vector<float> interleaved_;
};

class WavOut {
public:
    // Creates a temporary file beside `path` at once, so that an unwritable
    // folder fails before a long render rather than after it. `path` itself
    // is replaced only by finish(): a run that fails leaves whatever was there.
    WavOut(const std::string &path, uint32_t channels, uint32_t sampleRate, int format);
    // Removes the temporary file unless finish() succeeded: a failed run
    // leaves no half-written output that looks like a result.
    ~WavOut();
    WavOut(const WavOut &) = delete;
    WavOut &operator=(const WavOut &) = delete;

    void write(const float *const *planes, uint32_t n);
    void finish();

private:
    std::string path_;
    std::string temp_;  // in path_'s folder, so that the rename stays on one file system
    SNDFILE *file_ = nullptr;
    uint32_t channels_ = 0;
    bool finished_ = false;
    std::vector<float> interleaved_;
};

}  // namespace zrender
