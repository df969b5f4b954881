#include "plugin_path.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace zrv100 {

std::vector<std::string> pluginCandidates() {
    std::vector<std::string> all;
    if (const char *env = std::getenv("CLAP_PATH")) {
        std::istringstream dirs(env);
        std::string d;
        while (std::getline(dirs, d, ':'))
            if (!d.empty()) all.push_back(d + "/zrv.clap");
    }
    if (const char *home = std::getenv("HOME"); home && *home) all.push_back(std::string(home) + "/.clap/zrv.clap");
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        all.push_back((std::filesystem::path(self).parent_path().parent_path() / "lib/clap/zrv.clap").string());
    }
    all.push_back("/usr/local/lib/clap/zrv.clap");
    all.push_back("/usr/lib/clap/zrv.clap");
    return all;
}

std::string findPlugin() {
    std::error_code ec;
    for (const std::string &p : pluginCandidates())
        if (std::filesystem::is_regular_file(p, ec)) return p;
    return "";
}

}  // namespace zrv100
