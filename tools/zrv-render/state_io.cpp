#include "state_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "error.h"
#include "host/state_stream.h"

namespace zrender {

std::vector<char> readStateFile(const std::string &path) {
    auto fail = [&](const std::string &why) { return Error("cannot read state file '" + path + "': " + why); };
    // Opened without blocking and checked as opened, as the plug-in opens an
    // impulse response: a named pipe's opening would wait for a writer, and a
    // device never ends.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw fail(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw fail("it is a folder");
    if (!S_ISREG(st.st_mode)) throw fail("it is no regular file (a pipe, device or socket)");
    const std::string tooLarge = "it is larger than the " + std::to_string(MAX_STATE_FILE / 1024) +
                                 " KiB a state may hold";
    if (static_cast<uint64_t>(st.st_size) > MAX_STATE_FILE) throw fail(tooLarge);
    std::vector<char> data;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fail(std::strerror(errno));
        if (got == 0) break;
        data.insert(data.end(), chunk, chunk + got);
        if (data.size() > MAX_STATE_FILE) throw fail(tooLarge);  // it grew since it was looked at
    }
    return data;
}

void saveStateFile(const clap_plugin_t *plugin, const clap_plugin_state_t *ext, const std::string &path) {
    if (!ext || !ext->save) throw Error("the plug-in has no state to save to '" + path + "'");
    const std::vector<char> data = zhost::saveState(plugin, ext);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) throw Error("cannot write state file '" + path + "': " + std::strerror(errno));
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) throw Error("cannot write state file '" + path + "'");
}

}  // namespace zrender
