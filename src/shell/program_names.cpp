#include "shell/program_names.h"

#include <cstring>

#include "clap/ext.h"
#include "shell/plugin.h"

namespace shell {

namespace {

uint32_t pn_count(const clap_plugin_t *p) { return static_cast<uint32_t>(self(p)->presets.list.size()); }

bool pn_get(const clap_plugin_t *p, uint32_t index, char *name, uint32_t size) {
    const auto &list = self(p)->presets.list;
    if (index >= list.size() || !name || size == 0) return false;
    const std::string &n = list[index].name;
    const size_t k = n.size() < size - 1 ? n.size() : size - 1;
    std::memcpy(name, n.data(), k);
    name[k] = 0;
    return true;
}

const clap_plugin_program_names_t EXT_PROGRAM_NAMES = {pn_count, pn_get};

}  // namespace

const void *programNamesExtension() { return &EXT_PROGRAM_NAMES; }

}  // namespace shell
