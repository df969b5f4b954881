#include "files.h"

#include <sys/stat.h>

#include "error.h"

namespace zrender {

bool sameFile(const std::string &a, const std::string &b) {
    struct stat sa {};
    struct stat sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void refuseOverwritingAnInput(const std::string &output, const std::vector<std::string> &inputs) {
    for (const std::string &in : inputs)
        if (!in.empty() && sameFile(output, in))
            throw Error("the output '" + output + "' is the input file '" + in + "'; choose another output");
}

}  // namespace zrender
