// A plug-in module (.clap file) loaded the way any host loads it: dlopen, the
// exported clap_entry, its init with the module's path, and its plug-in
// factory. The destructor undoes all of it, deinit before dlclose.
#pragma once

#include <string>
#include <vector>

#include "clap/core.h"

namespace zhost {

class Module {
public:
    // Throws Error when the file is missing, is not a loadable shared object,
    // has no clap_entry, speaks an incompatible ABI, refuses init, or has no
    // plug-in factory.
    explicit Module(const std::string &path);
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    const std::string &path() const { return path_; }
    const clap_plugin_factory_t *factory() const { return factory_; }
    // Any other factory of the module by its id, or null.
    const void *factory(const char *id) const { return entry_->get_factory(id); }
    std::vector<const clap_plugin_descriptor_t *> descriptors() const;

    // The descriptor with this id, or the first one when id is empty. Throws
    // Error naming the available ids when there is no such plug-in.
    const clap_plugin_descriptor_t *choose(const std::string &id) const;

private:
    std::string path_;  // absolute, as the entry's init expects
    void *handle_ = nullptr;
    const clap_plugin_entry_t *entry_ = nullptr;
    bool entryReady_ = false;
    const clap_plugin_factory_t *factory_ = nullptr;
};

}  // namespace zhost
