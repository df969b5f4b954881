#include "wav.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error.h"

namespace zrender {

WavIn::WavIn(const std::string &path) : path_(path) {
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_) throw Error("cannot read '" + path + "': " + sf_strerror(nullptr));
    if (info.channels != 1 && info.channels != 2) {
        sf_close(file_);
        file_ = nullptr;
        throw Error("'" + path + "' has " + std::to_string(info.channels) +
                    " channels; only mono and stereo files are supported");
    }
    channels_ = static_cast<uint32_t>(info.channels);
    rate_ = static_cast<uint32_t>(info.samplerate);
    frames_ = info.frames;
    format_ = info.format;
}

WavIn::~WavIn() {
    if (file_) sf_close(file_);
}

uint32_t WavIn::read(float *const *planes, uint32_t n) {
    const int64_t left = frames_ - position_;
    const uint32_t want = left < n ? static_cast<uint32_t>(left) : n;
    if (want == 0) return 0;
    interleaved_.resize(static_cast<size_t>(want) * channels_);
    const sf_count_t got = sf_readf_float(file_, interleaved_.data(), want);
    if (got != want)
        throw Error("read error in '" + path_ + "' at frame " + std::to_string(position_ + (got > 0 ? got : 0)) +
                    ": " + sf_strerror(file_));
    for (uint32_t i = 0; i < want; ++i)
        for (uint32_t c = 0; c < channels_; ++c) planes[c][i] = interleaved_[static_cast<size_t>(i) * channels_ + c];
    position_ += want;
    return want;
}

namespace {

// "dir/name" -> "dir/.name.XXXXXX", the pattern mkstemp fills in.
std::string tempPattern(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + "." + name + ".XXXXXX";
}

// mkstemp makes the file private (0600); the result should carry the
// permissions any newly created file gets.
void usualPermissions(int fd) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

}  // namespace

WavOut::WavOut(const std::string &path, uint32_t channels, uint32_t sampleRate, int format)
    : path_(path), channels_(channels) {
    // The rename at the end cannot put a file in a folder's place; say so now.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw Error("cannot write '" + path + "': it is a folder");
    const std::string pattern = tempPattern(path);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw Error("cannot write '" + path + "': " + std::strerror(errno));
    temp_ = name.data();
    usualPermissions(fd);
    SF_INFO info{};
    info.channels = static_cast<int>(channels);
    info.samplerate = static_cast<int>(sampleRate);
    info.format = format;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        close(fd);
        std::remove(temp_.c_str());
        throw Error("cannot write '" + path + "': " + sf_strerror(nullptr));
    }
    // Without clipping, libsndfile wraps samples beyond full scale around in
    // integer formats (a loud plug-in output would turn into crackle), and it
    // scales floats by 2^(bits-1) - 1 instead of the 2^(bits-1) it reads
    // with, so even a unity-gain pass would change every sample.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

WavOut::~WavOut() {
    if (file_) sf_close(file_);
    if (!finished_) std::remove(temp_.c_str());
}

void WavOut::write(const float *const *planes, uint32_t n) {
    interleaved_.resize(static_cast<size_t>(n) * channels_);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < channels_; ++c) interleaved_[static_cast<size_t>(i) * channels_ + c] = planes[c][i];
    if (sf_writef_float(file_, interleaved_.data(), n) != n)
        throw Error("write error in '" + path_ + "': " + sf_strerror(file_));
}

void WavOut::finish() {
    const int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0) throw Error("cannot finish '" + path_ + "': " + sf_error_number(rc));
    if (std::rename(temp_.c_str(), path_.c_str()) != 0)
        throw Error("cannot write '" + path_ + "': " + std::strerror(errno));
    finished_ = true;
}

}  // namespace zrender
