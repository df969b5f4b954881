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
    for (int k = 0; k < AB_COUNT; ++k) playing[k] = pl.param[abId(k)].load();
    if (c.otherSet)
        for (int k = 0; k < AB_COUNT; ++k) setParam(pl, abId(k), c.other[k]);
    for (int k = 0; k < AB_COUNT; ++k) c.other[k] = playing[k];
    c.otherSet = true;
    c.active = slot;
}

void compareCopyAToB(Plugin &pl) {
    Compare &c = pl.compare;
    if (c.active == 0) {
        for (int k = 0; k < AB_COUNT; ++k) c.other[k] = pl.param[abId(k)].load();
        c.otherSet = true;
    } else if (c.otherSet) {
        for (int k = 0; k < AB_COUNT; ++k) setParam(pl, abId(k), c.other[k]);
    }
}

std::string compareStateLines(const Plugin &pl) {
    // Nothing until B is used: the state of an instance that never compared
    // stays as every earlier version wrote it.
    const Compare &c = pl.compare;
    if (!c.otherSet) return "";
    std::string text = "abActive=" + std::to_string(c.active) + "\nabOther=";
    char v[32];
    for (int k = 0; k < AB_COUNT; ++k) {
        std::snprintf(v, sizeof v, "%s%.17g", k ? "," : "", c.other[k]);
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
    // a value are allowed, as around the numbered lines' values. The sound's
    // 19 values must be there; the inside's may not (an earlier version's
    // line), and B then has the stock inside. Values after those we know are
    // a later version's: passed over.
    double vals[AB_COUNT];
    for (int k = AB_SOUND; k < AB_COUNT; ++k) vals[k] = PD[abId(k)].def;
    const char *p = line.c_str() + 8;
    for (int k = 0; k < AB_COUNT; ++k) {
        char *end = nullptr;
        const double x = std::strtod(p, &end);
        if (end == p || !std::isfinite(x)) return true;
        while (*end == ' ' || *end == '\t') ++end;
        const bool last = k + 1 == AB_COUNT || (k + 1 == AB_SOUND && *end == '\0');
        if (!last ? *end != ',' : (*end != '\0' && *end != ',')) return true;
        vals[k] = clampParam(abId(k), x);
        if (last) break;
        p = end + 1;
    }
    for (int k = 0; k < AB_COUNT; ++k) out.other[k] = vals[k];
    out.otherSet = true;
    return true;
}

}  // namespace shell
