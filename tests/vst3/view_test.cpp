// The editor through IPlugView, embedded in a window of our own on a private
// X server, with its timers served by the host's run loop.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

using namespace vhost;

namespace {

// The editor fills cairo's and fontconfig's process-wide font caches; dropping
// them at exit leaves the leak checker of sanitizer builds with our own memory.
struct DropFontCaches : ::testing::Environment {
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};
const auto *const dropFontCaches = ::testing::AddGlobalTestEnvironment(new DropFontCaches);

struct Parent {
    Display *dpy = XOpenDisplay(nullptr);
    Window win = 0;
    Parent() {
        if (!dpy) return;
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1600, 1000, 0, 0, 0);
        XMapWindow(dpy, win);
        XSync(dpy, False);
    }
    ~Parent() {
        if (!dpy) return;
        XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
    }
    unsigned children() {
        XSync(dpy, False);
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, win, &root, &parent, &kids, &n)) return 0;
        if (kids) XFree(kids);
        return n;
    }
    void *handle() const { return reinterpret_cast<void *>(static_cast<uintptr_t>(win)); }
};

bool hasTimer(const RunLoop &l) { return !l.timers.empty(); }

}  // namespace

TEST(View, EmbedsResizesAtItsAspectAndReopens) {
    Parent parent;
    ASSERT_TRUE(parent.dpy);
    Instance in;
    in.start();
    Frame frame;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        IPlugView *view = in.ctrl->createView("editor");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(in.ctrl->createView("editor"), nullptr);  // one editor at a time
        EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
        EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
        EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);

        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        EXPECT_TRUE(hasTimer(frame.loop));  // the editor's and the engine's timers now run on the host's loop
        ViewRect r{};
        ASSERT_EQ(view->getSize(&r), kResultOk);
        ASSERT_GT(r.right, 0);
        const double aspect = static_cast<double>(r.right) / r.bottom;

        EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kInvalidArgument);
        EXPECT_EQ(view->attached(parent.handle(), "HWND"), kInvalidArgument);
        ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        EXPECT_EQ(parent.children(), 1u);
        EXPECT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultFalse);
        for (int k = 0; k < 5; ++k) frame.loop.fireAll();

        EXPECT_EQ(view->canResize(), kResultTrue);
        ViewRect ask{0, 0, 1500, 500};
        ASSERT_EQ(view->checkSizeConstraint(&ask), kResultTrue);
        EXPECT_NEAR(static_cast<double>(ask.right) / ask.bottom, aspect, 0.01);
        ASSERT_EQ(view->onSize(&ask), kResultOk);
        ViewRect now{};
        ASSERT_EQ(view->getSize(&now), kResultOk);
        EXPECT_EQ(now.right, ask.right);
        EXPECT_EQ(now.bottom, ask.bottom);
        EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
        EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
        EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);

        auto *scale = query<IPlugViewContentScaleSupport>(view, IID_IPlugViewContentScaleSupport);
        ASSERT_NE(scale, nullptr);
        EXPECT_NE(scale->setContentScaleFactor(0.0f), kResultOk);
        scale->setContentScaleFactor(2.0f);
        scale->release();
        for (int k = 0; k < 3; ++k) frame.loop.fireAll();

        ASSERT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(parent.children(), 0u);
        EXPECT_EQ(view->removed(), kResultFalse);
        view->setFrame(nullptr);
        EXPECT_FALSE(hasTimer(frame.loop));  // nothing left on a loop that may go away
        EXPECT_EQ(view->release(), 0u);
    }
}

// A host that terminates the plug-in before releasing its view.
TEST(View, OutlivesItsPlugIn) {
    Parent parent;
    ASSERT_TRUE(parent.dpy);
    Frame frame;
    IPlugView *view = nullptr;
    {
        Instance in;
        view = in.ctrl->createView("editor");
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    }
    EXPECT_FALSE(hasTimer(frame.loop));
    ViewRect r{};
    EXPECT_EQ(view->getSize(&r), kResultFalse);
    EXPECT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultFalse);
    view->removed();
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
}
