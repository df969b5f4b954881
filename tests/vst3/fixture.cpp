#include "fixture.h"

#include <cstdlib>
#include <cstring>

namespace vhost {

// ZRV_VST3_SO in the environment tests another copy of the module (an
// installed one) instead of the build tree's.
Module &module() {
    static Module m(std::getenv("ZRV_VST3_SO") ? std::getenv("ZRV_VST3_SO") : ZRV_VST3_SO);
    return m;
}

Instance::Instance(FUnknown *context) {
    comp = module().create(context);
    if (!comp) return;
    proc = query<IAudioProcessor>(comp, IID_IAudioProcessor);
    ctrl = query<IEditController>(comp, IID_IEditController);
    // The controller face is initialised too, as hosts do with a single object.
    if (ctrl) {
        ctrl->initialize(context);
        ctrl->setComponentHandler(&handler);
    }
}

Instance::~Instance() {
    if (!comp) return;
    comp->setActive(false);
    if (ctrl) {
        ctrl->setComponentHandler(nullptr);
        ctrl->terminate();
        ctrl->release();
    }
    if (proc) proc->release();
    comp->terminate();
    comp->release();
}

tresult Instance::setup(int32 maxBlock, int32 mode, double rate, int32 size) {
    ProcessSetup s{mode, size, maxBlock, rate};
    return proc->setupProcessing(s);
}

void Instance::start(int32 maxBlock, int32 mode) {
    ASSERT_EQ(setup(maxBlock, mode), kResultOk);
    ASSERT_EQ(comp->setActive(true), kResultOk);
    ASSERT_EQ(proc->setProcessing(true), kResultOk);
}

int32 Instance::paramIndexByTitle(const char *title) {
    for (int32 i = 0; i < ctrl->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (ctrl->getParameterInfo(i, info) == kResultOk && utf8(info.title) == title) return i;
    }
    return -1;
}

std::string Instance::state() {
    MemStream s;
    EXPECT_EQ(comp->getState(&s), kResultOk);
    return s.data;
}

Block::Block(int32 frames) {
    for (int c = 0; c < 2; ++c) {
        in[c].assign(static_cast<size_t>(frames), 0.0f);
        out[c].assign(static_cast<size_t>(frames), 0.0f);
        inPtr[c] = in[c].data();
        outPtr[c] = out[c].data();
    }
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inPtr;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outPtr;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = &changes;
}

}  // namespace vhost
