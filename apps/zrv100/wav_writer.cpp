#include "wav_writer.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

namespace zrv100 {

bool WavWriter::open(const std::string &path, int rate, int channels, std::string &error) {
    close();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) {
        error = "cannot create " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // A PEAK chunk would be right only once the file is closed.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    channels_ = channels;
    frames_ = 0;
    failed_ = false;
    return true;
}

bool WavWriter::write(const float *interleaved, int64_t frames, std::string &error) {
    if (!file_ || failed_) return false;
    errno = 0;
    const sf_count_t done = sf_writef_float(file_, interleaved, frames);
    if (done == frames) {
        frames_ += frames;
        return true;
    }
    const int err = errno;
    failed_ = true;
    if (done > 0) frames_ += done;
    // A partial frame may have reached the disk: cut back to whole frames
    // (shrinking needs no space), so that the data chunk holds frames only.
    cut(frames_);
    error = err ? std::strerror(err) : sf_strerror(file_);
    return false;
}

void WavWriter::cut(int64_t frames) {
    if (!file_) return;
    if (frames < frames_) frames_ = frames;
    sf_count_t keep = frames_;
    sf_command(file_, SFC_FILE_TRUNCATE, &keep, sizeof keep);
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

void WavWriter::close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
}

}  // namespace zrv100
