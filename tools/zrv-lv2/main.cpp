// zrv-lv2: writes an LV2 bundle's Turtle files for a built module. It loads
// the module through clap_entry like any CLAP host and describes what it
// finds, so the bundle always matches the module it ships with.
//
//   zrv-lv2 MODULE BUNDLE_DIR BINARY_NAME LICENSE_URI
#include <cstdio>
#include <cstring>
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

const char USAGE[] = "usage: zrv-lv2 MODULE BUNDLE_DIR BINARY_NAME LICENSE_URI\n";

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-') {
            std::fprintf(stderr, "zrv-lv2: unknown option %s (see --help)\n", argv[i]);
            return 2;
        }
    if (argc != 5) {
        std::fputs(USAGE, stderr);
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
