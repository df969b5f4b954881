// The sound files tests feed to the plug-in and the rig: written, and read
// back as one channel.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace testhost {

// Writes interleaved frames as a sound file; false when libsndfile refuses.
inline bool writeSound(const std::string &path, int format, int rate, int channels, const std::vector<float> &frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_writef_float(f, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
    sf_close(f);
    return true;
}

// The first channel of `path` from `fromFrame` on, at most `maxFrames`
// frames; empty when the file cannot be read.
inline std::vector<float> readFirstChannel(const std::string &path, std::size_t fromFrame, std::size_t maxFrames) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    const std::size_t ch = static_cast<std::size_t>(info.channels), frames = static_cast<std::size_t>(info.frames);
    std::vector<float> all(frames * ch);
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> mono;
    for (std::size_t i = fromFrame; i < std::min(frames, fromFrame + maxFrames); ++i) mono.push_back(all[i * ch]);
    return mono;
}

}  // namespace testhost
