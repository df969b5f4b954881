// The module's VST3 exports and its plug-in factory. The factory lists one
// audio-module class per CLAP descriptor that clap_entry offers and creates
// bridges around them; nothing here knows which plug-in it serves.
#include <cstdio>
#include <cstring>
#include <new>

#include "clap/entry_count.h"
#include "vst3/bridge.h"
#include "vst3/categories.h"
#include "vst3/classid.h"
#include "vst3/text.h"

namespace vst3 {

namespace {

constexpr const char *SDK_VERSION = "VST 3.7.0";
constexpr const char *AUDIO_MODULE_CLASS = "Audio Module Class";

// ModuleEntry/ModuleExit pairs (and a factory fetched without them) count
// the CLAP entry's init/deinit, which the CLAP entry wants balanced; the LV2
// face counts in the same place.
using clapfaces::clapFactory;
using clapfaces::enterClap;
using clapfaces::leaveClap;
bool g_implicitEntry = false;

const clap_plugin_descriptor_t *descriptor(int32 index) {
    const clap_plugin_factory_t *f = clapFactory();
    if (!f || index < 0 || static_cast<uint32_t>(index) >= f->get_plugin_count(f)) return nullptr;
    const clap_plugin_descriptor_t *d = f->get_plugin_descriptor(f, static_cast<uint32_t>(index));
    return d && d->id ? d : nullptr;
}

class Factory final : public IPluginFactory3 {
public:
    constexpr Factory() = default;

    tresult queryInterface(const TUID iid, void **obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!iid) return kInvalidArgument;
        if (!iidEqual(iid, IID_FUnknown) && !iidEqual(iid, IID_IPluginFactory) && !iidEqual(iid, IID_IPluginFactory2) &&
            !iidEqual(iid, IID_IPluginFactory3))
            return kNoInterface;
        *obj = static_cast<IPluginFactory3 *>(this);
        return kResultOk;
    }
    // One static factory for the module's life.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }

    tresult getFactoryInfo(PFactoryInfo *info) override {
        if (!info) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        if (const clap_plugin_descriptor_t *d = descriptor(0)) {
            copyUtf8(d->vendor, info->vendor, sizeof info->vendor);
            copyUtf8(d->url, info->url, sizeof info->url);
        }
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 countClasses() override {
        const clap_plugin_factory_t *f = clapFactory();
        return f ? static_cast<int32>(f->get_plugin_count(f)) : 0;
    }

    tresult getClassInfo(int32 index, PClassInfo *info) override {
        if (!info) return kInvalidArgument;
        const clap_plugin_descriptor_t *d = descriptor(index);
        if (!d) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        classIdFor(d->id, reinterpret_cast<uint8_t *>(info->cid));
        info->cardinality = kManyInstances;
        copyUtf8(AUDIO_MODULE_CLASS, info->category, sizeof info->category);
        copyUtf8(d->name, info->name, sizeof info->name);
        return kResultOk;
    }

    tresult getClassInfo2(int32 index, PClassInfo2 *info) override {
        if (!info) return kInvalidArgument;
        const clap_plugin_descriptor_t *d = descriptor(index);
        if (!d) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        classIdFor(d->id, reinterpret_cast<uint8_t *>(info->cid));
        info->cardinality = kManyInstances;
        copyUtf8(AUDIO_MODULE_CLASS, info->category, sizeof info->category);
        copyUtf8(d->name, info->name, sizeof info->name);
        subCategories(d->features, info->subCategories, sizeof info->subCategories);
        copyUtf8(d->vendor, info->vendor, sizeof info->vendor);
        copyUtf8(d->version, info->version, sizeof info->version);
        copyUtf8(SDK_VERSION, info->sdkVersion, sizeof info->sdkVersion);
        return kResultOk;
    }

    tresult getClassInfoUnicode(int32 index, PClassInfoW *info) override {
        if (!info) return kInvalidArgument;
        const clap_plugin_descriptor_t *d = descriptor(index);
        if (!d) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        classIdFor(d->id, reinterpret_cast<uint8_t *>(info->cid));
        info->cardinality = kManyInstances;
        copyUtf8(AUDIO_MODULE_CLASS, info->category, sizeof info->category);
        toUtf16(d->name, info->name, 64);
        subCategories(d->features, info->subCategories, sizeof info->subCategories);
        toUtf16(d->vendor, info->vendor, 64);
        toUtf16(d->version, info->version, 64);
        toUtf16(SDK_VERSION, info->sdkVersion, 64);
        return kResultOk;
    }

    tresult setHostContext(FUnknown *) override { return kResultOk; }

    tresult createInstance(FIDString cid, FIDString iid, void **obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!cid || !iid) return kInvalidArgument;
        const clap_plugin_factory_t *f = clapFactory();
        if (!f) return kNotInitialized;
        for (int32 i = 0; i < countClasses(); ++i) {
            const clap_plugin_descriptor_t *d = descriptor(i);
            uint8_t id[16];
            if (!d) continue;
            classIdFor(d->id, id);
            if (std::memcmp(id, cid, 16) != 0) continue;
            Bridge *b = new (std::nothrow) Bridge(f, d);
            if (!b) return kOutOfMemory;
            tresult r = b->queryInterface(reinterpret_cast<const int8 *>(iid), obj);
            b->release();
            return r;
        }
        return kInvalidArgument;
    }
};

constinit Factory g_factory;

}  // namespace

}  // namespace vst3

#define VST3_EXPORT extern "C" __attribute__((visibility("default")))

VST3_EXPORT vst3::IPluginFactory *GetPluginFactory() {
    // Hosts on Linux call ModuleEntry first; a host that does not still gets
    // a working factory, and the CLAP entry then stays open for good.
    if (clapfaces::g_entryRefs == 0 && !vst3::g_implicitEntry) {
        vst3::g_implicitEntry = true;
        vst3::enterClap();
    }
    return &vst3::g_factory;
}

VST3_EXPORT bool ModuleEntry(void *) { return vst3::enterClap(); }

VST3_EXPORT bool ModuleExit() {
    vst3::leaveClap();
    return true;
}
