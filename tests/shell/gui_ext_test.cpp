// The editor as a host sees it: the clap.gui answers, window life cycles in a
// parent window of our own, the timer tick, the plot curves, and the closures
// for the gate's lamp and the cabinet impulse response.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo/cairo.h>
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "fake_host.h"
#include "rig.h"
#include "shell/params.h"
#include "shell/plugin.h"
#include "shell/state.h"
#include "zgui/draw.h"
#include "zgui/gui.h"
#include "zgui/xtrap.h"
#include "zrv/readouts.h"

using namespace testhost;

namespace {

// cairo and fontconfig keep process-wide font caches; dropping them at exit
// leaves the leak checker of sanitizer builds with only what we own.
struct DropFontCaches : ::testing::Environment {
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};
const auto *const dropFontCaches = ::testing::AddGlobalTestEnvironment(new DropFontCaches);

struct GuiFixture : ::testing::Test {
    FakeHost h;
    Instance in{&h.host};
    shell::Plugin &pl = *shell::self(in.p);
    const clap_plugin_gui_t *gui = in.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    Display *host = XOpenDisplay(nullptr);
    Window parent = 0;

    void SetUp() override {
        ASSERT_NE(host, nullptr) << "no X server";
        ASSERT_NE(gui, nullptr);
        parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 1400, 800, 0, 0, 0);
        XMapWindow(host, parent);
        XSync(host, False);
    }
    void TearDown() override {
        if (host) {
            if (parent) XDestroyWindow(host, parent);
            XCloseDisplay(host);
        }
    }
    clap_window_t win() const {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent;
        return w;
    }
    bool open() {
        clap_window_t w = win();
        return gui->create(in.p, "x11", false) && gui->set_parent(in.p, &w) && gui->show(in.p);
    }
    void tick() {
        for (auto &t : h.timers)
            if (t.first == pl.timerId) static_cast<const clap_plugin_timer_support_t *>(
                                           in.p->get_extension(in.p, CLAP_EXT_TIMER_SUPPORT))
                                           ->on_timer(in.p, t.first);
    }
};

}  // namespace

TEST_F(GuiFixture, AnswersAndSizes) {
    EXPECT_TRUE(gui->is_api_supported(in.p, "x11", false));
    EXPECT_FALSE(gui->is_api_supported(in.p, "x11", true));
    EXPECT_FALSE(gui->is_api_supported(in.p, "wayland", false));
    const char *api = nullptr;
    bool floating = true;
    EXPECT_TRUE(gui->get_preferred_api(in.p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui->create(in.p, "x11", true));
    EXPECT_FALSE(gui->create(in.p, "win32", false));
    EXPECT_TRUE(gui->can_resize(in.p));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(in.p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically && hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 8340u);
    EXPECT_EQ(hints.aspect_ratio_height, 5591u);
    // The largest editor inside the proposal, within 700 to 2600 wide; a
    // size the editor gave comes back unchanged.
    struct Case {
        uint32_t w, h, wantW, wantH;
    } cases[] = {{500, 5000, 700, 469},    {700, 5000, 700, 469},   {1390, 5000, 1390, 932},
                 {2599, 5000, 2599, 1742}, {3000, 5000, 2600, 1743}, {2000, 932, 1390, 932},
                 {1390, 5, 700, 469},      {1200, 804, 1200, 804},  {5000, 1341, 2001, 1341}};
    for (auto &c : cases) {
        uint32_t w = c.w, hh = c.h;
        ASSERT_TRUE(gui->adjust_size(in.p, &w, &hh));
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(hh, c.wantH) << c.w << "x" << c.h;
        EXPECT_TRUE(gui->adjust_size(in.p, &w, &hh));
        EXPECT_EQ(w, c.wantW) << "again";
    }
    ASSERT_TRUE(gui->create(in.p, "x11", false));
    uint32_t w = 0, hh = 0;
    ASSERT_TRUE(gui->get_size(in.p, &w, &hh));
    EXPECT_EQ(w, 1200u);
    EXPECT_EQ(hh, 804u);
    EXPECT_TRUE(gui->set_size(in.p, 1000, 500));
    ASSERT_TRUE(gui->get_size(in.p, &w, &hh));
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(hh, 500u);
    // The host's scale scales the editor from its current size.
    EXPECT_FALSE(gui->set_scale(in.p, 0.0));
    EXPECT_FALSE(gui->set_scale(in.p, NAN));
    ASSERT_TRUE(gui->set_scale(in.p, 2.0));
    ASSERT_TRUE(gui->get_size(in.p, &w, &hh));
    EXPECT_EQ(w, 2000u);
    EXPECT_EQ(hh, 1341u);
    ASSERT_TRUE(gui->set_scale(in.p, 1.0));
    ASSERT_TRUE(gui->get_size(in.p, &w, &hh));
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(hh, 670u);
    gui->destroy(in.p);
    // A scale given before the editor exists sets its first size.
    ASSERT_TRUE(gui->set_scale(in.p, 1.5));
    ASSERT_TRUE(gui->create(in.p, "x11", false));
    ASSERT_TRUE(gui->get_size(in.p, &w, &hh));
    EXPECT_EQ(w, 1500u);
    EXPECT_EQ(hh, 1006u);
    gui->destroy(in.p);
}

TEST_F(GuiFixture, OpenCloseCyclesReuseTheConnection) {
    EXPECT_FALSE(gui->show(in.p));  // nothing to show yet
    clap_window_t w = win();
    EXPECT_FALSE(gui->set_parent(in.p, &w));
    ASSERT_TRUE(open());
    Display *d = pl.guiDisplay;
    ASSERT_NE(d, nullptr);
    ASSERT_NE(pl.gui, nullptr);
    EXPECT_NE(pl.gui->window, 0u);
    EXPECT_EQ(pl.gui->parentWindow, parent);
    EXPECT_EQ(h.timers.size(), 1u);  // the editor's 33 ms timer
    EXPECT_EQ(h.timers[0].second, 33u);
    for (int cycle = 0; cycle < 3; ++cycle) {
        EXPECT_TRUE(gui->hide(in.p));
        EXPECT_TRUE(gui->show(in.p));
        EXPECT_TRUE(gui->set_size(in.p, 900, 506));
        EXPECT_EQ(pl.gui->width, 900);
        gui->destroy(in.p);
        EXPECT_EQ(pl.gui, nullptr);
        EXPECT_TRUE(h.timers.empty());
        EXPECT_EQ(pl.guiDisplay, d);  // kept for the next editor
        ASSERT_TRUE(open());
        EXPECT_EQ(pl.guiDisplay, d);
    }
    // A second set_parent replaces the window.
    Window first = pl.gui->window;
    EXPECT_TRUE(gui->set_parent(in.p, &w));
    EXPECT_NE(pl.gui->window, first);
    EXPECT_EQ(qfx::reg().displays.count(d), 1u);
    // Destroying the instance with the editor open closes everything.
    in.p->destroy(in.p);
    in.p = nullptr;
    EXPECT_EQ(qfx::reg().displays.count(d), 0u);
}

TEST_F(GuiFixture, AnOpenGestureEndsWithTheEditor) {
    ASSERT_TRUE(open());
    pl.gui->gesture(4, true);
    gui->destroy(in.p);
    EXPECT_EQ(pl.gestureParam, -1);
    OutEvents out;
    in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(in.p, nullptr, &out.list);
    ASSERT_EQ(out.got.size(), 2u);
    EXPECT_EQ(out.got[1].kind, 2);
    EXPECT_EQ(out.got[1].id, 4u);
}

TEST_F(GuiFixture, TimerFeedsTheEditor) {
    ASSERT_TRUE(in.p->activate(in.p, 44100, 1, 256));
    ASSERT_TRUE(open());
    pl.inPeak = 0.5;
    pl.meters[2] = 1.2;
    pl.idle = true;
    tick();
    EXPECT_NEAR(pl.gui->inputPeakDb, 20 * std::log10(0.5), 1e-9);
    EXPECT_DOUBLE_EQ(pl.gui->drive[2], 1.2);
    EXPECT_FALSE(pl.gui->metersValid);
    EXPECT_EQ(pl.gui->activeOversampling, 1);
    EXPECT_EQ(pl.cpuText, "CPU 0 % of one core \xc2\xb7 44100 Hz \xc2\xb7 idle (silent input)");
    EXPECT_EQ(pl.gui->statusText(), pl.cpuText);
    pl.meters[2] = 0;
    pl.idle = false;
    tick();  // the idle state shows at once, not after 15 ticks
    EXPECT_EQ(pl.cpuText, "CPU 0 % of one core \xc2\xb7 44100 Hz");
    EXPECT_DOUBLE_EQ(pl.gui->drive[2], 1.2 * 0.85);
    EXPECT_TRUE(pl.gui->metersValid);
    gui->destroy(in.p);
    in.p->deactivate(in.p);
}

// The levels the audio thread raised since the last tick reach the editor's
// meters and are taken; a peak at full scale lights the lamp of its side.
TEST_F(GuiFixture, TimerTakesTheLevels) {
    ASSERT_TRUE(in.p->activate(in.p, 48000, 1, 256));
    ASSERT_TRUE(open());
    pl.inLevel = 0.5f;
    pl.outLevel = 1.0f;
    tick();
    EXPECT_NEAR(pl.gui->inLevel.db, 20 * std::log10(0.5), 1e-6);
    EXPECT_NEAR(pl.gui->outLevel.db, 0.0, 1e-6);
    const double now = pl.gui->now();
    EXPECT_FALSE(zgui::clipLit(pl.gui->inLevel, now));
    EXPECT_TRUE(zgui::clipLit(pl.gui->outLevel, now));
    EXPECT_EQ(pl.inLevel.load(), 0.0f);
    EXPECT_EQ(pl.outLevel.load(), 0.0f);
    gui->destroy(in.p);
    // What was played while the editor was closed does not show when it opens.
    pl.outLevel = 1.0f;
    ASSERT_TRUE(open());
    tick();
    EXPECT_LT(pl.gui->outLevel.db, -900);
    EXPECT_FALSE(zgui::clipLit(pl.gui->outLevel, pl.gui->now()));
    gui->destroy(in.p);
    in.p->deactivate(in.p);
}

// Pixels of the window in the colour of the current-setting curve (with a
// margin for antialiasing), read back from the X server as a user sees them.
static int curvePixels(Display *d, Window w, int width, int height) {
    XImage *img = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img) return -1;
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            count += std::abs(r - 77) < 16 && std::abs(g - 163) < 16 && std::abs(b - 255) < 16;
        }
    XDestroyImage(img);
    return count;
}

// An idle host sends the editor no input at all: once the plot job has
// finished, the next timer ticks alone must bring the curve to the screen.
TEST_F(GuiFixture, CurveAppearsWithoutInputWhenThePlotJobEnds) {
    ASSERT_TRUE(in.p->activate(in.p, 48000, 1, 256));
    ASSERT_TRUE(open());
    XSync(pl.guiDisplay, False);
    const int before = curvePixels(host, pl.gui->window, pl.gui->width, pl.gui->height);
    ASSERT_GE(before, 0);
    // Only the host's timer runs; the job may end before the first tick or
    // long after it.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((pl.gui->curveNow.empty() || pl.plotJobRunning.load()) && std::chrono::steady_clock::now() < end) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 3; ++i) tick();
    XSync(pl.guiDisplay, False);
    ASSERT_FALSE(pl.gui->curveNow.empty());
    // The legend's sample line has the colour too; the curve is ~1100 px long and 3 px wide.
    EXPECT_GT(curvePixels(host, pl.gui->window, pl.gui->width, pl.gui->height), before + 1500);
    gui->destroy(in.p);
    in.p->deactivate(in.p);
}

// The curves come from the background job that opening starts (which may
// already have ended): both at 0 dB at 1 kHz, coinciding when every knob is
// at 5.
TEST_F(GuiFixture, PlotCurvesAfterTheJob) {
    ASSERT_TRUE(in.p->activate(in.p, 48000, 1, 256));
    std::vector<double> now, ref;
    ASSERT_TRUE(open());
    EXPECT_TRUE(pl.plotJobRunning.load() || pl.plotJobDone.load());
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pl.plotJobDone.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(pl.plotJobDone.load());
    tick();
    EXPECT_TRUE(pl.gui->plotSignature.empty() || !pl.gui->curveNow.empty());
    pl.gui->requestCurves(now, ref);
    ASSERT_EQ(now.size(), 120u);
    ASSERT_EQ(ref.size(), 120u);
    // 1 kHz lies between points; interpolate on the log axis.
    double pos = std::log(1000.0 / 20.0) / std::log(1000.0) * 119;
    int i = static_cast<int>(pos);
    double fr = pos - i;
    auto at1k = [&](const std::vector<double> &c) { return c[i] * (1 - fr) + c[i + 1] * fr; };
    EXPECT_NEAR(at1k(now), 0.0, 0.1);
    EXPECT_NEAR(at1k(ref), 0.0, 0.1);
    auto maxDiff = [&] {
        double m = 0;
        for (int k = 0; k < 120; ++k) m = std::max(m, std::fabs(now[k] - ref[k]));
        return m;
    };
    EXPECT_GT(maxDiff(), 0.01);  // the default masters sit at 3
    pl.gui->setParam(5, 5.0);
    pl.gui->setParam(6, 5.0);
    pl.gui->requestCurves(now, ref);
    EXPECT_LT(maxDiff(), 1e-9);
    gui->destroy(in.p);
    in.p->deactivate(in.p);
}

// The inside face's readings: the operating point at rest of the setting
// the parameters hold, solved again once it changed (a drag every few
// ticks, its end always), and the live B+ the audio thread published, none
// while the engines idle.
TEST_F(GuiFixture, TimerFeedsTheInsideReadings) {
    ASSERT_TRUE(in.p->activate(in.p, 48000, 1, 256));
    ASSERT_TRUE(open());
    auto atRest = [&] { return zrv::insideAtRest(zrv::Parts{}, pl.target()); };
    auto same = [](const zrv::InsideReadout &a, const zrv::InsideReadout &b) {
        return a.idleMa[0] == b.idleMa[0] && a.idleMa[1] == b.idleMa[1] && a.plateW[0] == b.plateW[0] &&
               a.share[1] == b.share[1] && a.bPlusIdle == b.bPlusIdle;
    };
    pl.bPlus = 452.5;
    tick();
    EXPECT_TRUE(same(pl.gui->insideReadout, atRest()));
    EXPECT_TRUE(zrv::sameAll(pl.restSetting, pl.target()));
    EXPECT_EQ(pl.gui->bPlusVolts, 452.5);
    for (double bias : {-2.0, -4.0, -6.0}) {
        pl.gui->setParam(shell::P_BIAS, bias);
        tick();
    }
    for (int k = 0; k < 3; ++k) tick();
    EXPECT_EQ(pl.restSetting.bias, -6.0);
    EXPECT_TRUE(same(pl.gui->insideReadout, atRest()));
    pl.idle = true;
    tick();
    EXPECT_EQ(pl.gui->bPlusVolts, 0.0);
    gui->destroy(in.p);
    in.p->deactivate(in.p);
}

// The plot's circuits are those of the inside chosen: after a change of
// tubes no curve shows until the job compiled that inside's.
TEST_F(GuiFixture, PlotFollowsTheInside) {
    ASSERT_TRUE(in.p->activate(in.p, 48000, 1, 256));
    ASSERT_TRUE(open());
    std::vector<double> now, ref;
    auto curves = [&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            pl.gui->requestCurves(now, ref);
            if (!now.empty() || std::chrono::steady_clock::now() > end) return !now.empty();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    ASSERT_TRUE(curves());
    EXPECT_TRUE(pl.plotCore[0]->setting.inside == zrv::Inside{});
    pl.gui->setParam(shell::P_POWER_TUBES, zrv::TUBE_6550);
    pl.gui->setParam(shell::P_RECTIFIER, zrv::RECT_TUBE);
    pl.gui->requestCurves(now, ref);
    EXPECT_TRUE(now.empty());
    ASSERT_TRUE(curves());
    EXPECT_EQ(now.size(), 120u);
    EXPECT_EQ(pl.plotCore[0]->setting.inside.powerTube, zrv::TUBE_6550);
    EXPECT_EQ(pl.plotCore[1]->setting.inside.rectifier, zrv::RECT_TUBE);
    gui->destroy(in.p);
    in.p->deactivate(in.p);
}

// The editor's closures reach the instance: the gate's lamp follows what the
// audio thread publishes; a file chosen in the editor loads on the worker and
// shows with its curve (a single tap: flat at 0 dB re 1 kHz); the normalise
// switch and a refused file show too, each with a new generation.
TEST_F(GuiFixture, TheEditorReachesTheGateLampAndTheCabinet) {
    ASSERT_TRUE(open());
    zgui::Gui &g = *pl.gui;
    ASSERT_TRUE(g.gateOpen && g.irView && g.loadIr && g.setIrNormalise);
    for (bool open : {true, false}) {
        pl.gateOpen = open;
        EXPECT_EQ(g.gateOpen(), open);
    }
    TempDir dir;
    const std::string file = dir.file("cab.wav");
    std::vector<float> h(64, 0.0f);
    h[0] = 0.25f;
    ASSERT_TRUE(writeSound(file, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1, h));
    const zgui::IrView none = g.irView();
    EXPECT_EQ(none.path, "");
    EXPECT_FALSE(none.loaded);
    EXPECT_TRUE(none.curve.empty());

    g.loadIr(file);
    ASSERT_TRUE(irSettled(pl));
    const zgui::IrView got = g.irView();
    EXPECT_EQ(got.path, file);
    EXPECT_TRUE(got.loaded);
    EXPECT_EQ(got.message, "");
    ASSERT_EQ(got.curve.size(), 120u);
    for (double db : got.curve) EXPECT_NEAR(db, 0.0, 0.5);  // the resampler's edge near 20 kHz bends the top a little
    EXPECT_NE(got.generation, none.generation);

    g.setIrNormalise(false);
    ASSERT_TRUE(irSettled(pl));
    const zgui::IrView raw = g.irView();
    EXPECT_FALSE(raw.normalise);
    EXPECT_TRUE(raw.loaded);
    EXPECT_NE(raw.generation, got.generation);

    g.loadIr(dir.file("gone.wav"));
    ASSERT_TRUE(irSettled(pl));
    const zgui::IrView refused = g.irView();
    EXPECT_EQ(refused.path, file);
    EXPECT_TRUE(refused.loaded);
    EXPECT_NE(refused.message.find("gone.wav"), std::string::npos) << refused.message;
    EXPECT_NE(refused.generation, raw.generation);
    gui->destroy(in.p);
}

namespace {

// X events as the server would deliver them to the editor's window.
struct Sender {
    Display *d;
    Window w;
    void button(int type, double x, double y, unsigned state = 0) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = w;
        e.xbutton.x = static_cast<int>(x);
        e.xbutton.y = static_cast<int>(y);
        e.xbutton.button = Button1;
        e.xbutton.state = state;
        e.xbutton.same_screen = True;
        XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    void motion(double x, double y) {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = d;
        e.xmotion.window = w;
        e.xmotion.x = static_cast<int>(x);
        e.xmotion.y = static_cast<int>(y);
        e.xmotion.state = Button1Mask;
        e.xmotion.same_screen = True;
        XSendEvent(d, w, False, PointerMotionMask, &e);
    }
    void key(KeySym k, unsigned state) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = d;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.keycode = XKeysymToKeycode(d, k);
        e.xkey.state = state;
        e.xkey.same_screen = True;
        XSendEvent(d, w, False, KeyPressMask, &e);
    }
};

}  // namespace

// Undo and redo through the real window: a drag is one step, a click
// another, host automation none; Ctrl+Z and Ctrl+Shift+Z once the host has
// given the editor the keyboard; more than a hundred steps kept.
TEST_F(GuiFixture, UndoRedoThroughTheWindow) {
    ASSERT_TRUE(open());
    zgui::Gui &g = *pl.gui;
    Sender s{host, g.window};
    auto settle = [&] {
        XSync(host, False);
        tick();
    };
    const double k = g.width / zgui::FACE_W;
    const double bx = zgui::ZRVKNOB[2].x * k, by = zgui::ZRVKNOB[2].y * k;
    const double bass = pl.param[2].load();
    s.button(ButtonPress, bx, by);
    settle();
    for (int i = 1; i <= 5; ++i) {
        s.motion(bx, by - 12 * i);
        settle();
    }
    s.button(ButtonRelease, bx, by - 60);
    settle();
    const double dragged = pl.param[2].load();
    ASSERT_GT(dragged, bass);
    // The channel switch: a click, one step.
    const double sx = zgui::ZRVSW[2][0] * k, sy = zgui::ZRVSW[2][1] * k;
    const double channel = pl.param[8].load();
    s.button(ButtonPress, sx, sy);
    s.button(ButtonRelease, sx, sy);
    settle();
    ASSERT_NE(pl.param[8].load(), channel);
    EXPECT_EQ(pl.history.undo.size(), 2u);
    // The host's automation: no step, and undo leaves it.
    InEvents ev;
    ev.param(3, 9.0);
    in.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(in.p, ev.get(), nullptr);
    EXPECT_EQ(pl.history.undo.size(), 2u);

    // Keys reach the editor only once it has the keyboard.
    s.key(XK_z, ControlMask);
    settle();
    EXPECT_NE(pl.param[8].load(), channel);
    XSetInputFocus(host, g.window, RevertToParent, CurrentTime);
    settle();
    s.key(XK_z, ControlMask);
    settle();
    EXPECT_EQ(pl.param[8].load(), channel);
    s.key(XK_z, ControlMask);
    settle();
    EXPECT_EQ(pl.param[2].load(), bass);
    EXPECT_EQ(pl.param[3].load(), 9.0);
    s.key(XK_z, ControlMask | ShiftMask);
    settle();
    EXPECT_EQ(pl.param[2].load(), dragged);
    EXPECT_EQ(pl.history.redo.size(), 1u);
    // A new change forgets what could be redone.
    g.setParam(5, 7.0);
    EXPECT_TRUE(pl.history.redo.empty());

    // 150 steps, all undone.
    const double start = pl.param[0].load();
    for (int i = 0; i < 150; ++i) g.setParam(0, (i % 10) + 0.5);
    int undone = 0;
    while (pl.param[0].load() != start && g.history(-1)) ++undone;
    EXPECT_EQ(undone, 150);
}

// A and B: a switch that swaps the two settings, a copy of A to B, and both
// in the state, so that a project reopens with them.
TEST_F(GuiFixture, ABThroughTheWindowAndTheState) {
    ASSERT_TRUE(open());
    zgui::Gui &g = *pl.gui;
    Sender s{host, g.window};
    auto press = [&](int code) {
        for (const zgui::PbBox &b : zgui::PB_BOXES)
            if (b.code == code) {
                const double u = g.width / zgui::LOW_W, top = zgui::FACE_H * g.width / zgui::FACE_W;
                s.button(ButtonPress, (b.x + b.w / 2) * u, top + (zgui::PB_Y + b.y + b.h / 2) * u);
                s.button(ButtonRelease, (b.x + b.w / 2) * u, top + (zgui::PB_Y + b.y + b.h / 2) * u);
            }
        XSync(host, False);
        tick();
    };
    g.setParam(2, 2.0);
    press(zgui::CODE_PB_B);  // B starts as a copy of A
    EXPECT_EQ(pl.compare.active, 1);
    EXPECT_EQ(pl.param[2].load(), 2.0);
    g.setParam(2, 8.0);
    g.setParam(28, 1.0);  // B with EL34s: A/B compares the inside too
    press(zgui::CODE_PB_A);
    EXPECT_EQ(pl.param[2].load(), 2.0);
    EXPECT_EQ(pl.param[28].load(), 0.0);
    press(zgui::CODE_PB_B);
    EXPECT_EQ(pl.param[2].load(), 8.0);
    EXPECT_EQ(pl.param[28].load(), 1.0);

    // Saved and loaded into a fresh instance: B plays, A waits.
    OStream out;
    ASSERT_TRUE(in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(in.p, &out.s));
    {
        Instance other(&h.host);
        shell::Plugin &o = *shell::self(other.p);
        IStream is(out.data);
        ASSERT_TRUE(other.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(other.p, &is.s));
        EXPECT_EQ(o.compare.active, 1);
        EXPECT_EQ(o.param[2].load(), 8.0);
        EXPECT_TRUE(o.compare.otherSet);
        EXPECT_EQ(o.compare.other[2], 2.0);
    }
    // Versions before A/B read the state as B alone: its numbered lines.
    shell::StateValues v;
    ASSERT_TRUE(shell::parseStateText(out.data, v));
    EXPECT_EQ(v.param[2], 8.0);

    press(zgui::CODE_PB_A);
    press(zgui::CODE_PB_COPY);  // A to B
    press(zgui::CODE_PB_B);
    EXPECT_EQ(pl.param[2].load(), 2.0);
}

// The tuner through the instance: shown, it hears the raw input and names
// the note; its mute silences the output only while it is shown; its
// reference goes into the state.
TEST(Tuner, ReadsTheInputMutesAndKeepsItsReference) {
    Display *host = XOpenDisplay(nullptr);
    ASSERT_NE(host, nullptr) << "no X server";
    Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 1400, 900, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);
    {
        Rig r;
        ASSERT_TRUE(r.activate(48000, 256));
        auto *gui = r.in.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent;
        ASSERT_TRUE(gui->create(r.in.p, "x11", false) && gui->set_parent(r.in.p, &w) && gui->show(r.in.p));
        zgui::Gui &g = *r.pl.gui;
        std::vector<float> x(256), y(256);
        uint64_t t = 0;
        auto play = [&](double seconds, double hz) {
            float peak = 0;
            for (int b = 0; b < int(seconds * 48000 / 256); ++b) {
                for (auto &v : x) {
                    const double s = t++ / 48000.0;
                    v = static_cast<float>(0.2 * (std::sin(2 * M_PI * hz * s) + 0.5 * std::sin(4 * M_PI * hz * s)));
                }
                r.block(x.data(), nullptr, y.data(), nullptr, 256);
                for (float v : y) peak = std::max(peak, std::fabs(v));
            }
            return peak;
        };
        play(0.3, 110);
        EXPECT_FALSE(g.tunerRead().valid);  // not shown: nothing copied
        g.pressPresetButton(zgui::CODE_PB_TUNER);
        ASSERT_TRUE(r.pl.tunerOn.load());
        play(0.3, 110);
        const zgui::TunerView v = g.tunerRead();
        ASSERT_TRUE(v.valid);
        EXPECT_EQ(v.note, "A");
        EXPECT_EQ(v.octave, 2);
        EXPECT_NEAR(v.cents, 0.0, 1.0);
        // The reference down to 432 Hz: A2 reads sharp by 1200 log2(440/432).
        for (int i = 0; i < 8; ++i) g.pressTuner(zgui::CODE_TU_DOWN);
        EXPECT_EQ(g.tunerRead().a4, 432.0);
        EXPECT_NEAR(g.tunerRead().cents, 1200 * std::log2(440.0 / 432.0), 1.0);
        // Muted while shown, heard again once hidden.
        EXPECT_GT(play(0.2, 110), 0.01f);
        g.pressTuner(zgui::CODE_TU_MUTE);
        play(0.3, 110);
        EXPECT_LT(play(0.1, 110), 1e-4f);
        g.pressPresetButton(zgui::CODE_PB_TUNER);
        EXPECT_FALSE(r.pl.tunerMute.load());
        play(0.3, 110);
        EXPECT_GT(play(0.1, 110), 0.01f);
        // The reference and the mute option in the state.
        OStream out;
        ASSERT_TRUE(r.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(r.in.p, &out.s));
        EXPECT_NE(out.data.find("tunerA4=432\n"), std::string::npos) << out.data;
        EXPECT_NE(out.data.find("tunerMute=1\n"), std::string::npos);
        Rig fresh;
        OStream plain;
        ASSERT_TRUE(fresh.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(fresh.in.p, &plain.s));
        EXPECT_EQ(plain.data.find("tuner"), std::string::npos);
        IStream is(out.data);
        ASSERT_TRUE(fresh.in.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(fresh.in.p, &is.s));
        EXPECT_EQ(fresh.pl.tunerA4, 432.0);
        EXPECT_TRUE(fresh.pl.tunerMuteOption);
        EXPECT_FALSE(fresh.pl.tunerMute.load());  // no tuner shown there
        gui->destroy(r.in.p);
    }
    XDestroyWindow(host, parent);
    XCloseDisplay(host);
}
