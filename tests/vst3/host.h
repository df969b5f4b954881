// A small VST3 host of our own: loads the built module with dlopen as hosts
// do and offers the host-side objects the bridge talks to (streams,
// parameter changes, a component handler, a run loop, a plug frame).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vst3/abi.h"

namespace vhost {

using namespace vst3;

// Host objects live on the test's stack; counting is not their concern.
template <class I>
class Obj : public I {
public:
    tresult queryInterface(const TUID iid, void **obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!iidEqual(iid, IID_FUnknown) && !iidEqual(iid, myIid())) return kNoInterface;
        *obj = static_cast<I *>(this);
        return kResultOk;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    virtual const Iid &myIid() const = 0;
};

class MemStream final : public Obj<IBStream> {
public:
    std::string data;
    size_t pos = 0;
    const Iid &myIid() const override { return IID_IBStream; }
    tresult read(void *buffer, int32 n, int32 *got) override;
    tresult write(void *buffer, int32 n, int32 *put) override;
    tresult seek(int64 p, int32 mode, int64 *result) override;
    tresult tell(int64 *p) override;
};

class Queue final : public Obj<IParamValueQueue> {
public:
    explicit Queue(ParamID id) : id_(id) {}
    const Iid &myIid() const override { return IID_IParamValueQueue; }
    ParamID getParameterId() override { return id_; }
    int32 getPointCount() override { return static_cast<int32>(pts_.size()); }
    tresult getPoint(int32 i, int32 &offset, ParamValue &v) override;
    tresult addPoint(int32 offset, ParamValue v, int32 &index) override;

private:
    ParamID id_;
    std::vector<std::pair<int32, double>> pts_;
};

class Changes final : public Obj<IParameterChanges> {
public:
    const Iid &myIid() const override { return IID_IParameterChanges; }
    int32 getParameterCount() override { return static_cast<int32>(q_.size()); }
    IParamValueQueue *getParameterData(int32 i) override;
    IParamValueQueue *addParameterData(const ParamID &id, int32 &index) override;
    void add(ParamID id, int32 offset, double norm);
    void clear() { q_.clear(); }

private:
    std::vector<Queue> q_;
};

// The component handler, which also offers the unit handler unless told not
// to (as some hosts do not).
class Handler final : public Obj<IComponentHandler>, public IUnitHandler {
public:
    struct Call {
        char kind;  // 'b' begin, 'p' perform, 'e' end, 'r' restart, 'l' program list changed
        ParamID id;   // 'l': the list
        double value; // 'r': the flags; 'l': the program
    };
    std::vector<Call> calls;
    bool offersUnits = true;
    const Iid &myIid() const override { return IID_IComponentHandler; }
    tresult queryInterface(const TUID iid, void **obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult beginEdit(ParamID id) override;
    tresult performEdit(ParamID id, ParamValue v) override;
    tresult endEdit(ParamID id) override;
    tresult restartComponent(int32 flags) override;
    tresult notifyUnitSelection(UnitID) override { return kResultOk; }
    tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) override;
};

class RunLoop final : public Obj<IRunLoop> {
public:
    std::vector<std::pair<ITimerHandler *, uint64>> timers;
    const Iid &myIid() const override { return IID_IRunLoop; }
    tresult registerEventHandler(IEventHandler *, FileDescriptor) override { return kResultOk; }
    tresult unregisterEventHandler(IEventHandler *) override { return kResultOk; }
    tresult registerTimer(ITimerHandler *h, TimerInterval ms) override;
    tresult unregisterTimer(ITimerHandler *h) override;
    void fireAll();
};

// A plug frame that also offers the run loop, as Linux hosts do.
class Frame final : public IPlugFrame {
public:
    RunLoop loop;
    std::vector<ViewRect> resizes;
    tresult queryInterface(const TUID iid, void **obj) override;
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult resizeView(IPlugView *, ViewRect *r) override;
};

// The built module, loaded and entered; left and closed at the end.
class Module {
public:
    explicit Module(const char *path);
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    IPluginFactory *factory() const { return factory_; }
    void *symbol(const char *name) const;
    // A fresh instance's component, initialised; the caller terminates and releases.
    IComponent *create(FUnknown *context = nullptr) const;

private:
    void *handle_ = nullptr;
    IPluginFactory *factory_ = nullptr;
};

template <class I>
I *query(FUnknown *o, const Iid &iid) {
    void *p = nullptr;
    if (!o || o->queryInterface(reinterpret_cast<const int8 *>(iid.b), &p) != kResultOk) return nullptr;
    return static_cast<I *>(p);
}

std::string utf8(const char16_t *s);

}  // namespace vhost
