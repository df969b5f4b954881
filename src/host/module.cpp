#include "host/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/error.h"

namespace zhost {

namespace {

// Under AddressSanitizer the module stays mapped after dlclose. Libraries a
// module pulls in may allocate in their load-time constructors and never free
// (the 2D drawing stack does); once unmapped, those blocks are reported as
// leaks from an unknown module, drowning the leaks that are ours. Kept mapped,
// a leak report names real leaks, with symbols.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeepMapped = RTLD_NODELETE;
#else
constexpr int kKeepMapped = 0;
#endif

std::string lastDlError() {
    const char *e = dlerror();
    std::string s = e ? e : "unknown error";
    // dlerror may span lines; the tool promises one-line errors.
    for (char &ch : s)
        if (ch == '\n') ch = ' ';
    return s;
}

}  // namespace

Module::Module(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        throw Error("cannot open plug-in '" + path + "': " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw Error("cannot open plug-in '" + path + "': not a regular file");
    // dlopen searches the library path for a name without a slash; the
    // absolute path both avoids that and is what the entry's init expects.
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        throw Error("cannot open plug-in '" + path + "': " + std::strerror(errno));
    path_ = resolved;

    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMapped);
    if (!handle_) throw Error("cannot load plug-in '" + path + "': " + lastDlError());
    entry_ = static_cast<const clap_plugin_entry_t *>(dlsym(handle_, "clap_entry"));
    if (!entry_) {
        dlclose(handle_);
        throw Error("'" + path + "' is not a CLAP plug-in: it exports no clap_entry");
    }
    auto fail = [&](const std::string &why) {
        if (entryReady_ && entry_->deinit) entry_->deinit();
        dlclose(handle_);
        throw Error("'" + path + "': " + why);
    };
    const clap_version_t v = entry_->clap_version;
    if (v.major < 1)
        fail("speaks plug-in ABI " + std::to_string(v.major) + "." + std::to_string(v.minor) +
             ", which is too old for this host");
    if (!entry_->init || !entry_->deinit || !entry_->get_factory) fail("its clap_entry is incomplete");
    if (!entry_->init(path_.c_str())) fail("the module's init failed");
    entryReady_ = true;
    factory_ = static_cast<const clap_plugin_factory_t *>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory_ || !factory_->get_plugin_count || !factory_->get_plugin_descriptor || !factory_->create_plugin)
        fail("the module offers no plug-in factory");
}

Module::~Module() {
    if (entryReady_) entry_->deinit();
    if (handle_) dlclose(handle_);
}

std::vector<const clap_plugin_descriptor_t *> Module::descriptors() const {
    std::vector<const clap_plugin_descriptor_t *> all;
    const uint32_t n = factory_->get_plugin_count(factory_);
    for (uint32_t i = 0; i < n; ++i) {
        const clap_plugin_descriptor_t *d = factory_->get_plugin_descriptor(factory_, i);
        if (d && d->id) all.push_back(d);
    }
    return all;
}

const clap_plugin_descriptor_t *Module::choose(const std::string &id) const {
    const auto all = descriptors();
    if (all.empty()) throw Error("'" + path_ + "' contains no plug-ins");
    if (id.empty()) return all.front();
    std::string known;
    for (const auto *d : all) {
        if (id == d->id) return d;
        known += (known.empty() ? "" : ", ") + std::string(d->id);
    }
    throw Error("no plug-in with id '" + id + "' in '" + path_ + "' (it has: " + known + ")");
}

}  // namespace zhost
