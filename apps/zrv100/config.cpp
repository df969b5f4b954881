#include "config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zrv100 {

std::string configDir() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    std::string base;
    if (xdg && *xdg == '/') base = xdg;
    else if (home && *home) base = std::string(home) + "/.config";
    else return "";
    const std::string dir = base + "/zrv100";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) std::fprintf(stderr, "zrv100: warning: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return dir;
}

std::optional<std::string> readFile(const std::string &path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return std::nullopt;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return data;
    } catch (const std::exception &) {
        return std::nullopt;  // a read error the library reports by throwing
    }
}

std::string asidePath(const std::string &path) {
    std::error_code ec;
    std::string aside = path + ".damaged";
    for (int n = 2; std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found; ++n)
        aside = path + ".damaged." + std::to_string(n);
    return aside;
}

bool writeAtomically(const std::string &path, const std::string &data) {
    const std::string tmp = path + ".tmp";
    auto fail = [&](const char *what) {
        std::fprintf(stderr, "zrv100: warning: cannot %s %s: %s\n", what, tmp.c_str(), std::strerror(errno));
        return false;
    };
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("create");
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            unlink(tmp.c_str());
            return fail("write");
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) {
        close(fd);
        unlink(tmp.c_str());
        return fail("sync");
    }
    close(fd);
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return fail("rename");
    }
    // The rename itself lives in the folder: sync it too.
    const std::string dir = std::filesystem::path(path).parent_path().string();
    const int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

void setAside(const std::string &path, const std::string &why) {
    const std::string aside = asidePath(path);
    if (rename(path.c_str(), aside.c_str()) == 0)
        std::fprintf(stderr, "zrv100: warning: %s is damaged (%s); set aside as %s, starting from the defaults\n",
                     path.c_str(), why.c_str(), aside.c_str());
    else
        std::fprintf(stderr, "zrv100: warning: %s is damaged (%s) and cannot be set aside: %s\n", path.c_str(),
                     why.c_str(), std::strerror(errno));
}

}  // namespace zrv100

namespace zrv100 {

void keepCopy(const std::string &path, const std::string &data, const std::string &why) {
    const std::string aside = asidePath(path);
    if (writeAtomically(aside, data))
        std::fprintf(stderr, "zrv100: warning: %s is damaged (%s); a copy is kept as %s\n", path.c_str(), why.c_str(),
                     aside.c_str());
}

}  // namespace zrv100
