#include "state_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "error.h"
#include "host/state_stream.h"

namespace zrender {

std::vector<char> readStateFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot read state file '" + path + "': " + std::strerror(errno));
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("cannot read state file '" + path + "'");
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
