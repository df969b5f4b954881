#include "params.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error.h"

namespace zrender {

namespace {

// The plug-in forgives white space around a text; so do the checks of its answer.
std::string trimmed(const std::string &s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool parseNumber(const std::string &text, double &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    while (*end == ' ') ++end;
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parseId(const std::string &text, clap_id &out) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v >= CLAP_INVALID_ID) return false;
    out = static_cast<clap_id>(v);
    return true;
}

// A stepped parameter with a small range is a list of choices worth spelling out.
bool isChoice(const Param &p) {
    return (p.flags & CLAP_PARAM_IS_STEPPED) && p.max - p.min <= 64 && p.max >= p.min;
}

}  // namespace

std::string formatNumber(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

ParamTable::ParamTable(const clap_plugin_t *plugin, const clap_plugin_params_t *ext) : plugin_(plugin), ext_(ext) {
    if (!ext_ || !ext_->count || !ext_->get_info) return;
    const uint32_t n = ext_->count(plugin_);
    for (uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info{};
        if (!ext_->get_info(plugin_, i, &info)) continue;
        Param p;
        p.id = info.id;
        p.flags = info.flags;
        p.cookie = info.cookie;
        p.name.assign(info.name, strnlen(info.name, sizeof info.name));
        p.min = info.min_value;
        p.max = info.max_value;
        p.def = info.default_value;
        params_.push_back(std::move(p));
    }
}

const Param &ParamTable::find(const std::string &key) const {
    if (params_.empty()) throw Error("the plug-in has no parameters, so '" + key + "' cannot be set");
    if (clap_id id; parseId(key, id)) {
        for (const Param &p : params_)
            if (p.id == id) return p;
        throw Error("the plug-in has no parameter with id " + key);
    }
    for (const Param &p : params_)
        if (p.name == key) return p;
    const std::string k = lower(key);
    for (const Param &p : params_)
        if (lower(p.name) == k) return p;
    const Param *match = nullptr;
    std::string candidates;
    int count = 0;
    for (const Param &p : params_) {
        if (lower(p.name).rfind(k, 0) != 0) continue;
        match = &p;
        candidates += (count++ ? "', '" : "'") + p.name;
    }
    if (count == 1) return *match;
    // A name's note in parentheses may be left out: "Speaker" is "Speaker
    // (data-sheet curve)" even beside "Speaker load", as it was before a
    // parameter that begins alike was added.
    const Param *bare = nullptr;
    int bares = 0;
    for (const Param &p : params_) {
        const std::string n = lower(p.name);
        if (n.size() > k.size() + 1 && n.rfind(k, 0) == 0 && n.compare(k.size(), 2, " (") == 0 && n.back() == ')') {
            bare = &p;
            ++bares;
        }
    }
    if (bares == 1) return *bare;
    if (count > 1) throw Error("parameter name '" + key + "' is ambiguous (matches " + candidates + "')");
    throw Error("the plug-in has no parameter named '" + key + "' (see --list)");
}

std::vector<std::string> ParamTable::stepTexts(const Param &p) const {
    std::vector<std::string> texts;
    if (!isChoice(p)) return texts;
    for (double v = std::ceil(p.min); v <= p.max; v += 1) texts.push_back(text(p, v));
    return texts;
}

double ParamTable::parse(const Param &p, const std::string &textIn) const {
    double v = 0;
    bool ok = false;
    // The plug-in knows its own texts ("+3.0 dB", "250 mV", choice names),
    // but some plug-ins read any text they do not know as 0. So its answer
    // counts only when the text starts with a number or is exactly the text
    // of the value it gave.
    if (ext_->text_to_value && ext_->text_to_value(plugin_, p.id, textIn.c_str(), &v) && std::isfinite(v)) {
        const char *start = textIn.c_str();
        char *end = nullptr;
        std::strtod(start, &end);
        ok = end != start || lower(text(p, v)) == lower(trimmed(textIn));
    }
    if (!ok) {
        const std::vector<std::string> texts = stepTexts(p);
        const std::string t = lower(trimmed(textIn));
        for (size_t i = 0; i < texts.size() && !ok; ++i)
            if (lower(texts[i]) == t) {
                v = std::ceil(p.min) + static_cast<double>(i);
                ok = true;
            }
    }
    if (!ok) ok = parseNumber(textIn, v);
    if (!ok) {
        std::string expected = "a number from " + formatNumber(p.min) + " to " + formatNumber(p.max);
        const std::vector<std::string> texts = stepTexts(p);
        if (!texts.empty()) {
            expected = "one of ";
            for (size_t i = 0; i < texts.size(); ++i) expected += (i ? ", '" : "'") + texts[i] + "'";
        }
        throw Error("cannot read '" + textIn + "' as a value of '" + p.name + "': expected " + expected);
    }
    if (v < p.min || v > p.max)
        throw Error("value '" + textIn + "' of '" + p.name + "' is outside its range " + formatNumber(p.min) +
                    " to " + formatNumber(p.max));
    return v;
}

std::string ParamTable::text(const Param &p, double value) const {
    char buf[256] = {};
    if (ext_->value_to_text && ext_->value_to_text(plugin_, p.id, value, buf, sizeof buf)) {
        buf[sizeof buf - 1] = '\0';
        return buf;
    }
    return formatNumber(value);
}

double ParamTable::current(const Param &p) const {
    double v = 0;
    if (ext_->get_value && ext_->get_value(plugin_, p.id, &v)) return v;
    return std::nan("");
}

}  // namespace zrender
