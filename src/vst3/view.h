// The editor as an IPlugView: the plug-in's CLAP X11 editor embedded in the
// window the host passes. The CLAP editor is created with the view (hosts ask
// for the size before attaching) and destroyed when the view goes.
#pragma once

#include <atomic>

#include "vst3/abi.h"

namespace vst3 {

class Bridge;

class View final : public IPlugView, public IPlugViewContentScaleSupport {
public:
    explicit View(Bridge *b) : bridge_(b) {}

    tresult queryInterface(const TUID iid, void **obj) override;
    uint32 addRef() override { return ++refs_; }
    uint32 release() override;

    tresult isPlatformTypeSupported(FIDString type) override;
    tresult attached(void *parent, FIDString type) override;
    tresult removed() override;
    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult getSize(ViewRect *size) override;
    tresult onSize(ViewRect *newSize) override;
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame *frame) override;
    tresult canResize() override;
    tresult checkSizeConstraint(ViewRect *rect) override;
    tresult setContentScaleFactor(float factor) override;

    bool requestResize(uint32_t w, uint32_t h);
    // The bridge is terminated first: the editor goes, the view lives on inert.
    void detachBridge();

private:
    ~View() = default;
    std::atomic<uint32> refs_{1};
    Bridge *bridge_;
    IPlugFrame *frame_ = nullptr;
    bool attached_ = false;
    bool guiLive_ = true;  // the bridge created the CLAP editor with this view
};

}  // namespace vst3
