// Writing the sound files tests feed to the plug-in and the rig.
#pragma once

#include <sndfile.h>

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

}  // namespace testhost
