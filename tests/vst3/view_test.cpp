// The editor through IPlugView, embedded in a window of our own on a private
// X server, with its timers served by the host's run loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "fixture.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "zgui/draw.h"
#include "zgui/gui.h"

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

// A knob dragged in the editor reaches the host as one edit: begin, values,
// end, all from the run loop (the host's main thread).
TEST(View, EditorDragReachesTheHostAsAnEdit) {
    Parent parent;
    ASSERT_TRUE(parent.dpy);
    int ev = 0, er = 0, maj = 0, min = 0;
    ASSERT_TRUE(XTestQueryExtension(parent.dpy, &ev, &er, &maj, &min));
    Instance in;
    in.start();
    Frame frame;
    IPlugView *view = in.ctrl->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    ViewRect r{};
    ASSERT_EQ(view->getSize(&r), kResultOk);
    ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    // Run-loop rounds with a short pause each, so that the editor's own X
    // connection has the events we faked before its timer reads them.
    auto spin = [&](int rounds) {
        for (int k = 0; k < rounds; ++k) {
            XSync(parent.dpy, False);
            usleep(2000);
            frame.loop.fireAll();
        }
    };
    auto ended = [&] {
        for (auto &c : in.handler.calls)
            if (c.kind == 'e' && c.id == 2) return true;
        return false;
    };
    spin(20);

    const double s = r.right / zgui::FACE_W;
    const zgui::KnobPos bass = zgui::ZRVKNOB[2];
    const int kx = static_cast<int>(bass.x * s), ky = static_cast<int>(bass.y * s);
    const int scr = DefaultScreen(parent.dpy);
    XTestFakeMotionEvent(parent.dpy, scr, kx, ky, CurrentTime);
    XTestFakeButtonEvent(parent.dpy, 1, True, CurrentTime);
    spin(5);
    for (int d = 5; d <= 40; d += 5) {
        XTestFakeMotionEvent(parent.dpy, scr, kx, ky - d, CurrentTime);
        spin(3);
    }
    XTestFakeButtonEvent(parent.dpy, 1, False, CurrentTime);
    for (int k = 0; k < 1000 && !ended(); ++k) spin(1);

    std::string kinds;
    double last = -1;
    for (auto &c : in.handler.calls)
        if (c.kind != 'r' && c.id == 2) {
            if (kinds.empty() || kinds.back() != c.kind) kinds += c.kind;
            if (c.kind == 'p') last = c.value;
        }
    EXPECT_EQ(kinds, "bpe");
    EXPECT_GT(last, 0.5);  // dragged up from the middle
    EXPECT_DOUBLE_EQ(in.ctrl->getParamNormalized(2), last);
    view->removed();
    view->setFrame(nullptr);
    view->release();
}
