// A WAV file of 32-bit float samples written as it grows (libsndfile): the
// header is rewritten after every write, so that a reader opening the file
// at any moment (or after a crash, a kill or a full disk) finds a valid
// header for the frames written so far.
#pragma once

#include <cstdint>
#include <string>

struct sf_private_tag;

namespace zrv100 {

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;
    ~WavWriter() { close(); }

    // False with `error` set when the file cannot be created.
    bool open(const std::string &path, int rate, int channels, std::string &error);

    // Interleaved frames. False (with `error` set) when the disk took fewer
    // than all of them: the file is then cut back to the whole frames it
    // holds, its header says so, and nothing more is written.
    bool write(const float *interleaved, int64_t frames, std::string &error);

    // Cuts the file back to its first `frames` frames (a take whose other
    // file ended sooner), header included.
    void cut(int64_t frames);

    void close();
    bool isOpen() const { return file_ != nullptr; }
    int64_t frames() const { return frames_; }

private:
    sf_private_tag *file_ = nullptr;
    int channels_ = 0;
    int64_t frames_ = 0;
    bool failed_ = false;
};

}  // namespace zrv100
