// Where the installed plug-in module is looked for: each folder of
// $CLAP_PATH, the user install (~/.clap), the prefix this program was
// installed under (<bin>/../lib/clap), then /usr/local/lib/clap and
// /usr/lib/clap.
#pragma once

#include <string>
#include <vector>

namespace zrv100 {

std::vector<std::string> pluginCandidates();

// The first candidate that exists, or empty.
std::string findPlugin();

}  // namespace zrv100
