#include "shell/compare.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "shell/params.h"
#include "shell/plugin.h"

namespace shell {

void compareSelect(Plugin &pl, int slot) {
    Compare &c = pl.compare;
    if (slot == c.active || slot < 0 || slot > 1) return;
    double playing[AB_COUNT];
    for (int id = 0; id < AB_COUNT; ++id) playing[id] = pl.param[id].load();
    if (c.otherSet)
        for (int id = 0; id < AB_COUNT; ++id) setParam(pl, id, c.other[id]);
    for (int id = 0; id < AB_COUNT; ++id) c.other[id] = playing[id];
    c.otherSet = true;
    c.active = slot;
}

void compareCopyAToB(Plugin &pl) {
    Compare &c = pl.compare;
    if (c.active == 0) {
        for (int id = 0; id < AB_COUNT; ++id) c.other[id] = pl.param[id].load();
        c.otherSet = true;
    } else if (c.otherSet) {
        for (int id = 0; id < AB_COUNT; ++id) setParam(pl, id, c.other[id]);
    }
}

std::string compareStateLines(const Plugin &pl) {
    // Nothing until B is used: the state of an instance that never compared
    // stays as every earlier version wrote it.
    const Compare &c = pl.compare;
    if (!c.otherSet) return "";
    std::string text = "abActive=" + std::to_string(c.active) + "\nabOther=";
    char v[32];
    for (int id = 0; id < AB_COUNT; ++id) {
        std::snprintf(v, sizeof v, "%s%.17g", id ? "," : "", c.other[id]);
        text += v;
    }
    return text + "\n";
}

bool compareStateLine(const std::string &line, Compare &out) {
    if (line.rfind("abActive=", 0) == 0) {
        const std::string v = line.substr(9);
        if (v == "0" || v == "1") out.active = v == "1";
        return true;
    }
    if (line.rfind("abOther=", 0) != 0) return false;
    // All the values or none: a damaged line leaves B empty. Blanks around
    // a value are allowed, as around the numbered lines' values.
    double vals[AB_COUNT];
    const char *p = line.c_str() + 8;
    for (int id = 0; id < AB_COUNT; ++id) {
        char *end = nullptr;
        const double x = std::strtod(p, &end);
        if (end == p || !std::isfinite(x)) return true;
        while (*end == ' ' || *end == '\t') ++end;
        if (id + 1 < AB_COUNT ? *end != ',' : (*end != '\0' && *end != ',')) return true;
        vals[id] = clampParam(id, x);
        p = end + 1;
    }
    for (int id = 0; id < AB_COUNT; ++id) out.other[id] = vals[id];
    out.otherSet = true;
    return true;
}

}  // namespace shell
