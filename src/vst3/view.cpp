/*
 * Carries the host's view calls to the plug-in's CLAP editor. Two flags hold the state: guiLive_
 * says that a CLAP editor exists, attached_ that it sits in a host window. The editor exists
 * before the first attach, is destroyed by removed and is created again by the next attached. Once
 * detachBridge clears bridge_, the calls that need the editor fail, but the object lasts until its
 * last release.
 */
#include "vst3/view.h"

#include <cstdint>
#include <cstring>

#include "vst3/bridge.h"

namespace vst3 {

tresult View::queryInterface(const TUID iid, void **obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (iidEqual(iid, IID_FUnknown) || iidEqual(iid, IID_IPlugView))
        *obj = static_cast<IPlugView *>(this);
    else if (iidEqual(iid, IID_IPlugViewContentScaleSupport))
        *obj = static_cast<IPlugViewContentScaleSupport *>(this);
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 View::release() {
    uint32 r = --refs_;
    if (r == 0) {
        // Saved because detachBridge clears bridge_. The editor is destroyed first, then the
        // bridge forgets the view, and the delete comes last.
        Bridge *b = bridge_;
        detachBridge();
        if (b) b->viewGone(this);
        delete this;
    }
    return r;
}

void View::detachBridge() {
    // guiLive_ guards against a second destroy, for instance after removed has already done it.
    if (bridge_ && bridge_->plugin() && guiLive_) bridge_->gui()->destroy(bridge_->plugin());
    guiLive_ = false;
    attached_ = false;
    bridge_ = nullptr;
}

tresult View::isPlatformTypeSupported(FIDString type) {
    return type && !std::strcmp(type, kPlatformTypeX11EmbedWindowID) ? kResultTrue : kResultFalse;
}

tresult View::attached(void *parent, FIDString type) {
    if (!bridge_ || !bridge_->plugin()) return kResultFalse;
    if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
    if (attached_) return kResultFalse;
    const clap_plugin_t *p = bridge_->plugin();
    const clap_plugin_gui_t *g = bridge_->gui();
    // A view re-attached after removed needs a fresh editor.
    if (!guiLive_) {
        if (!g->create(p, CLAP_WINDOW_API_X11, false)) return kResultFalse;
        guiLive_ = true;
    }
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    // For X11 the host passes the window id itself in the pointer; it is not an address to read.
    w.x11 = static_cast<clap_xwnd>(reinterpret_cast<uintptr_t>(parent));
    // On failure guiLive_ stays true, so another attempt reuses this editor instead of creating a
    // second one.
    if (!g->set_parent(p, &w)) return kResultFalse;
    g->show(p);
    attached_ = true;
    return kResultOk;
}

tresult View::removed() {
    // A view that was never attached keeps its editor here; detachBridge destroys it later.
    if (!attached_) return kResultFalse;
    attached_ = false;
    if (bridge_ && bridge_->plugin() && guiLive_) {
        bridge_->gui()->hide(bridge_->plugin());
        bridge_->gui()->destroy(bridge_->plugin());
        guiLive_ = false;
    }
    return kResultOk;
}

tresult View::getSize(ViewRect *size) {
    if (!size) return kInvalidArgument;
    // Works before attached, but not between removed and the next attached, when there is no
    // editor to ask.
    if (!bridge_ || !bridge_->plugin() || !guiLive_) return kResultFalse;
    uint32_t w = 0, h = 0;
    if (!bridge_->gui()->get_size(bridge_->plugin(), &w, &h)) return kResultFalse;
    *size = {0, 0, static_cast<int32>(w), static_cast<int32>(h)};
    return kResultOk;
}

tresult View::onSize(ViewRect *r) {
    if (!r) return kInvalidArgument;
    if (!bridge_ || !bridge_->plugin() || !guiLive_) return kResultFalse;
    int32 w = r->right - r->left, h = r->bottom - r->top;
    // Also keeps a negative size from turning into a huge unsigned one below.
    if (w <= 0 || h <= 0) return kInvalidArgument;
    return bridge_->gui()->set_size(bridge_->plugin(), static_cast<uint32_t>(w), static_cast<uint32_t>(h))
               ? kResultOk
               : kResultFalse;
}

tresult View::setFrame(IPlugFrame *frame) {
    // Borrowed without a reference; the host ends its use by passing null.
    frame_ = frame;
    if (!bridge_) return kResultOk;
    IRunLoop *rl = nullptr;
    if (frame && frame->queryInterface(reinterpret_cast<const int8 *>(IID_IRunLoop.b), reinterpret_cast<void **>(&rl)) !=
                     kResultOk)
        rl = nullptr;
    // A null frame, or one without a run loop, passes null here and so replaces any earlier loop.
    bridge_->setFrameRunLoop(rl);
    return kResultOk;
}

tresult View::canResize() {
    if (!bridge_ || !bridge_->plugin() || !guiLive_) return kResultFalse;
    return bridge_->gui()->can_resize(bridge_->plugin()) ? kResultTrue : kResultFalse;
}

// The editor keeps its aspect ratio: the plug-in adjusts the asked size.
tresult View::checkSizeConstraint(ViewRect *r) {
    if (!r) return kInvalidArgument;
    if (!bridge_ || !bridge_->plugin() || !guiLive_) return kResultFalse;
    int32 w = r->right - r->left, h = r->bottom - r->top;
    // Unlike onSize, an empty or inverted rectangle is raised to 1 and left to the plug-in to
    // adjust.
    uint32_t uw = w > 0 ? static_cast<uint32_t>(w) : 1, uh = h > 0 ? static_cast<uint32_t>(h) : 1;
    if (!bridge_->gui()->adjust_size(bridge_->plugin(), &uw, &uh)) return kResultFalse;
    // The top left corner stays put: 300x200 at (10, 10), adjusted to 300x150, ends at (310, 160).
    r->right = r->left + static_cast<int32>(uw);
    r->bottom = r->top + static_cast<int32>(uh);
    return kResultTrue;
}

tresult View::setContentScaleFactor(float factor) {
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!bridge_ || !bridge_->plugin() || !guiLive_ || !(factor > 0)) return kResultFalse;
    return bridge_->gui()->set_scale(bridge_->plugin(), factor) ? kResultOk : kResultFalse;
}

bool View::requestResize(uint32_t w, uint32_t h) {
    // Before setFrame there is no one to ask, so the plug-in's request is refused.
    if (!frame_) return false;
    ViewRect r{0, 0, static_cast<int32>(w), static_cast<int32>(h)};
    return frame_->resizeView(this, &r) == kResultOk;
}

}  // namespace vst3
