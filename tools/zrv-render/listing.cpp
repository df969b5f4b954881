#include "listing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "host/instance.h"
#include "host/module.h"
#include "params.h"
#include "ports.h"

namespace zrender {

namespace {

const char *orEmpty(const char *s) { return s ? s : ""; }

std::string features(const clap_plugin_descriptor_t *d) {
    std::string text;
    for (const char *const *f = d->features; f && *f; ++f) text += (text.empty() ? "" : ", ") + std::string(*f);
    return text;
}

}  // namespace

void printListing(std::FILE *out, const Module &module, const Instance &instance, const ParamTable &params) {
    const auto all = module.descriptors();
    std::fprintf(out, "module: %s (%zu plug-in%s)\n", module.path().c_str(), all.size(), all.size() == 1 ? "" : "s");
    for (const clap_plugin_descriptor_t *d : all) {
        const bool chosen = std::string(d->id) == instance.id();
        std::fprintf(out, "%s %s \"%s\" by %s, version %s; features: %s\n", chosen ? "*" : " ", d->id,
                     orEmpty(d->name), orEmpty(d->vendor), orEmpty(d->version), features(d).c_str());
    }
    std::fprintf(out, "audio inputs: %s\n", describePorts(instance.plugin(), instance.audioPorts, true).c_str());
    std::fprintf(out, "audio outputs: %s\n", describePorts(instance.plugin(), instance.audioPorts, false).c_str());

    const auto &ps = params.all();
    std::fprintf(out, "parameters: %zu\n", ps.size());
    if (ps.empty()) return;
    int nameWidth = 4;
    for (const Param &p : ps) nameWidth = std::max(nameWidth, static_cast<int>(p.name.size()));
    std::fprintf(out, "%6s  %-*s  %10s  %10s  %10s  %s\n", "id", nameWidth, "name", "min", "max", "default", "value");
    for (const Param &p : ps) {
        const double v = params.current(p);
        const std::string value = std::isnan(v) ? "?" : params.text(p, v);
        std::fprintf(out, "%6u  %-*s  %10s  %10s  %10s  %s\n", p.id, nameWidth, p.name.c_str(),
                     formatNumber(p.min).c_str(), formatNumber(p.max).c_str(), formatNumber(p.def).c_str(),
                     value.c_str());
    }
}

}  // namespace zrender
