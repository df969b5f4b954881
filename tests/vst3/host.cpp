#include "host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vhost {

tresult MemStream::read(void *buffer, int32 n, int32 *got) {
    if (n < 0 || (n > 0 && !buffer)) return kInvalidArgument;
    size_t k = std::min(static_cast<size_t>(n), data.size() - pos);
    std::memcpy(buffer, data.data() + pos, k);
    pos += k;
    if (got) *got = static_cast<int32>(k);
    return kResultOk;
}

tresult MemStream::write(void *buffer, int32 n, int32 *put) {
    if (n < 0 || (n > 0 && !buffer)) return kInvalidArgument;
    if (data.size() < pos + n) data.resize(pos + n);
    std::memcpy(data.data() + pos, buffer, static_cast<size_t>(n));
    pos += static_cast<size_t>(n);
    if (put) *put = n;
    return kResultOk;
}

tresult MemStream::seek(int64 p, int32 mode, int64 *result) {
    int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64>(pos) : static_cast<int64>(data.size());
    if (base + p < 0) return kInvalidArgument;
    pos = static_cast<size_t>(base + p);
    if (result) *result = static_cast<int64>(pos);
    return kResultOk;
}

tresult MemStream::tell(int64 *p) {
    if (!p) return kInvalidArgument;
    *p = static_cast<int64>(pos);
    return kResultOk;
}

tresult Queue::getPoint(int32 i, int32 &offset, ParamValue &v) {
    if (i < 0 || i >= static_cast<int32>(pts_.size())) return kInvalidArgument;
    offset = pts_[static_cast<size_t>(i)].first;
    v = pts_[static_cast<size_t>(i)].second;
    return kResultOk;
}

tresult Queue::addPoint(int32 offset, ParamValue v, int32 &index) {
    pts_.emplace_back(offset, v);
    index = static_cast<int32>(pts_.size()) - 1;
    return kResultOk;
}

IParamValueQueue *Changes::getParameterData(int32 i) {
    return i >= 0 && i < static_cast<int32>(q_.size()) ? &q_[static_cast<size_t>(i)] : nullptr;
}

IParamValueQueue *Changes::addParameterData(const ParamID &id, int32 &index) {
    for (size_t i = 0; i < q_.size(); ++i)
        if (q_[i].getParameterId() == id) {
            index = static_cast<int32>(i);
            return &q_[i];
        }
    q_.emplace_back(id);
    index = static_cast<int32>(q_.size()) - 1;
    return &q_.back();
}

void Changes::add(ParamID id, int32 offset, double norm) {
    int32 index = 0, at = 0;
    addParameterData(id, index)->addPoint(offset, norm, at);
}

tresult Handler::queryInterface(const TUID iid, void **obj) {
    if (offersUnits && obj && iidEqual(iid, IID_IUnitHandler)) {
        *obj = static_cast<IUnitHandler *>(this);
        return kResultOk;
    }
    return Obj<IComponentHandler>::queryInterface(iid, obj);
}

tresult Handler::notifyProgramListChange(ProgramListID listId, int32 programIndex) {
    calls.push_back({'l', static_cast<ParamID>(listId), static_cast<double>(programIndex)});
    return kResultOk;
}

tresult Handler::beginEdit(ParamID id) {
    calls.push_back({'b', id, 0});
    return kResultOk;
}
tresult Handler::performEdit(ParamID id, ParamValue v) {
    calls.push_back({'p', id, v});
    return kResultOk;
}
tresult Handler::endEdit(ParamID id) {
    calls.push_back({'e', id, 0});
    return kResultOk;
}
tresult Handler::restartComponent(int32 flags) {
    calls.push_back({'r', 0, static_cast<double>(flags)});
    return kResultOk;
}

tresult RunLoop::registerTimer(ITimerHandler *h, TimerInterval ms) {
    if (!h || ms == 0) return kInvalidArgument;
    timers.emplace_back(h, ms);
    return kResultOk;
}

tresult RunLoop::unregisterTimer(ITimerHandler *h) {
    auto it = std::find_if(timers.begin(), timers.end(), [h](auto &t) { return t.first == h; });
    if (it == timers.end()) return kInvalidArgument;
    timers.erase(it);
    return kResultOk;
}

void RunLoop::fireAll() {
    // A handler may unregister itself or others from its callback.
    auto copy = timers;
    for (auto &t : copy)
        if (std::find(timers.begin(), timers.end(), t) != timers.end()) t.first->onTimer();
}

tresult Frame::queryInterface(const TUID iid, void **obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (iidEqual(iid, IID_IRunLoop)) *obj = static_cast<IRunLoop *>(&loop);
    else if (iidEqual(iid, IID_FUnknown) || iidEqual(iid, IID_IPlugFrame)) *obj = static_cast<IPlugFrame *>(this);
    else return kNoInterface;
    return kResultOk;
}

tresult Frame::resizeView(IPlugView *, ViewRect *r) {
    if (!r) return kInvalidArgument;
    resizes.push_back(*r);
    return kResultOk;
}

Module::Module(const char *path) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(dlerror());
    auto entry = reinterpret_cast<bool (*)(void *)>(symbol("ModuleEntry"));
    auto get = reinterpret_cast<IPluginFactory *(*)()>(symbol("GetPluginFactory"));
    if (!entry || !get || !entry(handle_)) throw std::runtime_error("module entry failed");
    factory_ = get();
}

Module::~Module() {
    if (factory_) factory_->release();
    if (auto exit = reinterpret_cast<bool (*)()>(symbol("ModuleExit"))) exit();
    // The module stays mapped: the plug-in keeps process-wide caches (engine
    // prototypes) that only process exit frees, and after an unload the leak
    // checker would count them as lost.
}

void *Module::symbol(const char *name) const { return dlsym(handle_, name); }

IComponent *Module::create(FUnknown *context) const {
    PClassInfo info{};
    if (factory_->getClassInfo(0, &info) != kResultOk) return nullptr;
    void *obj = nullptr;
    if (factory_->createInstance(reinterpret_cast<const char *>(info.cid), reinterpret_cast<const char *>(IID_IComponent.b),
                                 &obj) != kResultOk)
        return nullptr;
    auto *c = static_cast<IComponent *>(obj);
    if (c->initialize(context) != kResultOk) {
        c->release();
        return nullptr;
    }
    return c;
}

std::string utf8(const char16_t *s) {
    std::string out;
    // The basic plane is all the plug-in's texts use ("16 \u03a9"); a
    // surrogate shows as '?'.
    for (; s && *s; ++s) {
        const unsigned c = *s;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c < 0xE000) {
            out += '?';
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace vhost
