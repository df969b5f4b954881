// Failures the tool reports to the user: one line on stderr and a non-zero
// exit status. Usage mistakes get their own type so main can point at --help
// and use a distinct exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace zrender {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct UsageError : Error {
    using Error::Error;
};

}  // namespace zrender
