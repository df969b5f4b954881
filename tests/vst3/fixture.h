// One loaded module for a whole test program, and an instance with its
// three faces, set up the way hosts usually drive it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host.h"

namespace vhost {

Module &module();

struct Instance {
    IComponent *comp = nullptr;
    IAudioProcessor *proc = nullptr;
    IEditController *ctrl = nullptr;
    Handler handler;

    explicit Instance(FUnknown *context = nullptr);
    ~Instance();
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    tresult setup(int32 maxBlock = 256, int32 mode = kRealtime, double rate = 48000, int32 size = kSample32);
    // Set-up, activation and processing on, as hosts start a plug-in.
    void start(int32 maxBlock = 256, int32 mode = kRealtime);
    int32 paramIndexByTitle(const char *title);
    std::string state();
};

// Stereo float buffers and the process data around them.
struct Block {
    std::vector<float> in[2], out[2];
    float *inPtr[2], *outPtr[2];
    AudioBusBuffers inBus{}, outBus{};
    ProcessData data{};
    Changes changes;
    explicit Block(int32 frames);
};

}  // namespace vhost
