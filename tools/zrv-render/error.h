// Failures the tool reports to the user: one line on stderr and a non-zero
// exit status. Usage mistakes get their own type so main can point at --help
// and use a distinct exit code.
#pragma once

#include <string>

#include "host/error.h"

namespace zrender {

using Error = zhost::Error;

struct UsageError : Error {
    using Error::Error;
};

}  // namespace zrender
