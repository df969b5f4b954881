// File identity: the same file may be reached through different paths (a
// link, "./", a second mount), so paths are compared by device and inode.
#pragma once

#include <string>
#include <vector>

namespace zrender {

// True when both paths exist and name the same file.
bool sameFile(const std::string &a, const std::string &b);

// Throws Error when `output` is one of `inputs`: writing it would destroy
// what the run is reading.
void refuseOverwritingAnInput(const std::string &output, const std::vector<std::string> &inputs);

}  // namespace zrender
