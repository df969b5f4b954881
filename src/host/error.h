// What the host core throws when a module, a plug-in or its data cannot be
// used: one line that a program prints as it is.
#pragma once

#include <stdexcept>

namespace zhost {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace zhost
