// zrv-lv2: writes an LV2 bundle's Turtle files for a built module. It loads
// the module through clap_entry like any CLAP host and describes what it
// finds, so the bundle always matches the module it ships with.
//
//   zrv-lv2 MODULE BUNDLE_DIR BINARY_NAME LICENSE_URI
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "describe.h"
#include "turtle.h"

namespace {

void write(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: zrv-lv2 MODULE BUNDLE_DIR BINARY_NAME LICENSE_URI\n");
        return 2;
    }
    try {
        zlv2::Module m = zlv2::openModule(argv[1]);
        std::vector<zlv2::Plugin> plugins = zlv2::describe(m);
        closeModule(m);
        if (plugins.empty()) throw std::runtime_error("the module offers no plug-in");
        const zlv2::BundleInfo b{argv[3], argv[4]};
        const std::string dir = argv[2];
        write(dir + "/manifest.ttl", zlv2::manifestTtl(plugins, b));
        write(dir + "/plugins.ttl", zlv2::pluginsTtl(plugins, b));
        write(dir + "/presets.ttl", zlv2::presetsTtl(plugins));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zrv-lv2: %s\n", e.what());
        return 1;
    }
    return 0;
}
