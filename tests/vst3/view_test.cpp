// The editor through IPlugView, embedded in a window of our own on a private
// X server, with its timers served by the host's run loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "fixture.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "zgui/draw.h"
#include "zgui/gui.h"
#include "zgui/presetbar.h"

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

namespace {

// A folder of the player's own presets for one test, with one preset in it
// (the build tree's module may find no factory presets).
struct PresetFolder {
    std::filesystem::path data;
    PresetFolder() {
        char tmpl[] = "/tmp/zrv-vst3-list-XXXXXX";
        data = mkdtemp(tmpl);
        std::filesystem::create_directories(data / "zrv100" / "presets");
        std::ofstream(data / "zrv100" / "presets" / "a.zrvpreset") << "# name: A\n2=1.5\n";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    ~PresetFolder() {
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(data);
    }
};

int32 programCount(IEditController *ctrl) {
    auto *units = query<IUnitInfo>(ctrl, IID_IUnitInfo);
    ProgramListInfo list{};
    const bool ok = units && units->getProgramListInfo(0, list) == kResultOk;
    if (units) units->release();
    return ok ? list.programCount : -1;
}

}  // namespace

// A preset saved in the editor (Save as, a name typed, Return) and then
// deleted there (Delete, confirmed) changes the program list: each time the
// host hears of it through its unit handler (the whole list of the root
// unit's program list invalid) and a restart for the program parameter's
// titles, after which the list and the parameter's steps have the program
// more, then again without it. A handler without the unit handler still
// gets the restart.
TEST(View, PresetSavedAndDeletedInTheEditorRefreshTheProgramList) {
    for (const bool offersUnits : {true, false}) {
        SCOPED_TRACE(offersUnits ? "with a unit handler" : "without");
        PresetFolder folder;
        Parent parent;
        ASSERT_TRUE(parent.dpy);
        Instance in;
        in.handler.offersUnits = offersUnits;
        in.start();
        const int32 before = programCount(in.ctrl);
        ASSERT_GE(before, 1);
        auto *units = query<IUnitInfo>(in.ctrl, IID_IUnitInfo);
        ASSERT_TRUE(units);
        ProgramListInfo list{};
        ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
        units->release();
        Frame frame;
        IPlugView *view = in.ctrl->createView("editor");
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ViewRect r{};
        ASSERT_EQ(view->getSize(&r), kResultOk);
        ASSERT_EQ(view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        auto spin = [&](int rounds) {
            for (int k = 0; k < rounds; ++k) {
                XSync(parent.dpy, False);
                usleep(2000);
                frame.loop.fireAll();
            }
        };
        spin(20);
        // The faceplate at its scale, the lower part (the bar) at its own.
        const double s = r.right / zgui::FACE_W, u = r.right / zgui::LOW_W;
        const int scr = DefaultScreen(parent.dpy);
        auto press = [&](int code) {
            for (const zgui::PbBox &b : zgui::PB_BOXES)
                if (b.code == code) {
                    XTestFakeMotionEvent(parent.dpy, scr, static_cast<int>((b.x + b.w / 2) * u),
                                         static_cast<int>(zgui::FACE_H * s + (zgui::PB_Y + b.y + b.h / 2) * u),
                                         CurrentTime);
                    XTestFakeButtonEvent(parent.dpy, 1, True, CurrentTime);
                    XTestFakeButtonEvent(parent.dpy, 1, False, CurrentTime);
                }
            spin(10);
        };
        auto key = [&](KeySym k) {
            const KeyCode c = XKeysymToKeycode(parent.dpy, k);
            XTestFakeKeyEvent(parent.dpy, c, True, CurrentTime);
            XTestFakeKeyEvent(parent.dpy, c, False, CurrentTime);
            spin(3);
        };
        // Each change of the list: the notices since `from`, once the count is `want`.
        auto heard = [&](size_t from, int32 want) {
            for (int k = 0; k < 500 && programCount(in.ctrl) != want; ++k) spin(1);
            std::string kinds;
            for (size_t i = from; i < in.handler.calls.size(); ++i) {
                const Handler::Call &c = in.handler.calls[i];
                if (c.kind == 'l') {
                    EXPECT_EQ(c.id, static_cast<ParamID>(list.id));
                    EXPECT_EQ(c.value, kAllProgramInvalid);
                    kinds += 'l';
                } else if (c.kind == 'r' && (static_cast<int32>(c.value) & kParamTitlesChanged)) {
                    kinds += 't';
                }
            }
            return kinds;
        };
        const std::string want = offersUnits ? "lt" : "t";

        size_t mark = in.handler.calls.size();
        press(zgui::CODE_PB_SAVE_AS);
        for (KeySym k : {XK_z, XK_q}) key(k);
        key(XK_Return);
        EXPECT_EQ(heard(mark, before + 1), want);
        ASSERT_EQ(programCount(in.ctrl), before + 1);
        const int32 count = in.ctrl->getParameterCount();
        ParameterInfo info{};
        ASSERT_EQ(in.ctrl->getParameterInfo(count - 1, info), kResultOk);
        EXPECT_TRUE(info.flags & ParameterInfo::kIsProgramChange);
        EXPECT_EQ(info.stepCount, before);

        mark = in.handler.calls.size();
        press(zgui::CODE_PB_DELETE);
        press(zgui::CODE_PB_SAVE);  // Delete, while it asks
        EXPECT_EQ(heard(mark, before), want);
        EXPECT_EQ(programCount(in.ctrl), before);
        ASSERT_EQ(in.ctrl->getParameterInfo(count - 1, info), kResultOk);
        EXPECT_EQ(info.stepCount, std::max(before - 1, 1));

        // Listing the same presets again is no news.
        mark = in.handler.calls.size();
        press(zgui::CODE_PB_NAME);
        press(zgui::CODE_PB_NAME);
        EXPECT_EQ(heard(mark, before), "");

        view->removed();
        view->setFrame(nullptr);
        view->release();
    }
}
