// The plug-in's parameters as the user names them on the command line: by id,
// by name or by a unique prefix of a name, with values given as numbers or as
// the texts the plug-in displays (choice names such as "Overdrive").
#pragma once

#include <string>
#include <vector>

#include "clap/core.h"
#include "clap/ext.h"

namespace zrender {

struct Param {
    clap_id id = 0;
    uint32_t flags = 0;
    void *cookie = nullptr;
    std::string name;
    double min = 0, max = 0, def = 0;
};

class ParamTable {
public:
    // Reads every parameter's info; an absent extension gives an empty table.
    ParamTable(const clap_plugin_t *plugin, const clap_plugin_params_t *ext);

    const std::vector<Param> &all() const { return params_; }

    // An id, an exact name (case-sensitive first, then not), or a unique
    // case-insensitive prefix. Throws Error for unknown or ambiguous keys.
    const Param &find(const std::string &key) const;

    // The plug-in's text_to_value first (trusted only when the text starts
    // with a number or names the value exactly), then a case-insensitive match
    // with the texts of a stepped parameter's values, then a plain number.
    // Throws Error when nothing fits or the result lies outside the range.
    double parse(const Param &p, const std::string &text) const;

    // value_to_text, or the number itself when the plug-in has no text for it.
    std::string text(const Param &p, double value) const;
    // get_value, or NaN when the plug-in cannot say.
    double current(const Param &p) const;

private:
    std::vector<std::string> stepTexts(const Param &p) const;

    const clap_plugin_t *plugin_;
    const clap_plugin_params_t *ext_;
    std::vector<Param> params_;
};

std::string formatNumber(double v);

}  // namespace zrender
