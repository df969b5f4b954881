// A small CLAP host of our own that opens the built module's editor in every
// call order the CLAP GUI rules allow (set_parent before or after set_size,
// show before the parent is known, show twice, hide/show cycles, destroy
// while shown, a second parent) and checks, through its own X connection as
// a host would, that the editor's window is there the moment the call
// returns: a child of the host's window, mapped when shown, drawn, and of
// the size get_size reports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo/cairo.h>
#include <fontconfig/fontconfig.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "clap/ext.h"

namespace {

// The module's cairo and fontconfig keep process-wide font caches; dropping
// them at exit leaves the leak checker of sanitizer builds with only what the
// module owns.
struct DropFontCaches : ::testing::Environment {
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};
const auto *const dropFontCaches = ::testing::AddGlobalTestEnvironment(new DropFontCaches);

const void *noExt(const clap_host_t *, const char *) { return nullptr; }
void nop(const clap_host_t *) {}
const clap_host_t HOST = {{CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION}, nullptr, "gui-orders", "", "",
                          "1", noExt, nop, nop, nop};

struct Module {
    // Kept mapped after dlclose, so that a leak report names its code.
    void *handle = dlopen(ZRV_CLAP, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    const clap_plugin_entry_t *entry = handle ? static_cast<const clap_plugin_entry_t *>(dlsym(handle, "clap_entry")) : nullptr;
    Module() {
        if (entry) entry->init(ZRV_CLAP);
    }
    ~Module() {
        if (entry) entry->deinit();
        if (handle) dlclose(handle);
    }
};

struct Order {
    const char *name;
    const char *calls;  // create, scale, size, parent, parent2, show, hide, destroy
    bool mapped;        // at the end: the editor mapped in the last parent given
    bool exists;        // at the end: an editor window in it at all
};

const Order ORDERS[] = {
    {"Documented", "create scale getsize parent show", true, true},
    {"SizeAfterParent", "create parent size show", true, true},
    {"SizeBeforeParent", "create size parent show", true, true},
    {"ShowBeforeParent", "create show parent", true, true},
    {"ShowTwice", "create parent show show", true, true},
    {"HideShowCycles", "create parent show hide show hide show", true, true},
    {"HiddenStaysUnmapped", "create parent show hide", false, true},
    {"ParentWithoutShow", "create parent", false, true},
    {"DestroyWhileShown", "create parent show destroy", false, false},
    {"ReparentWhileShown", "create parent show parent2", true, true},
    {"AgainAfterDestroy", "create parent show destroy create parent show", true, true},
};

void PrintTo(const Order &o, std::ostream *os) { *os << o.calls; }

class GuiOrders : public ::testing::TestWithParam<Order> {};

// The host's view of its window `w`: the editor as its only child, or 0.
Window childOf(Display *d, Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    const Window k = n == 1 ? kids[0] : 0;
    if (kids) XFree(kids);
    return n > 1 ? ~Window{0} : k;
}

// Distinct colours over a grid of the window's pixels: a drawn faceplate has
// many, an undrawn window one.
size_t colours(Display *d, Window w, int width, int height) {
    XImage *img = XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!img) return 0;
    std::set<unsigned long> seen;
    for (int y = 0; y < height; y += height / 16 + 1)
        for (int x = 0; x < width; x += width / 16 + 1) seen.insert(XGetPixel(img, x, y));
    XDestroyImage(img);
    return seen.size();
}

TEST_P(GuiOrders, EditorWindowIsThereWhenTheCallReturns) {
    const Order &o = GetParam();
    Module m;
    ASSERT_TRUE(m.entry) << dlerror();
    auto *f = static_cast<const clap_plugin_factory_t *>(m.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_t *p = f->create_plugin(f, &HOST, f->get_plugin_descriptor(f, 0)->id);
    ASSERT_TRUE(p && p->init(p));
    auto *gui = static_cast<const clap_plugin_gui_t *>(p->get_extension(p, CLAP_EXT_GUI));
    ASSERT_TRUE(gui);

    Display *d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d) << "no X server";
    // Side by side, so that neither hides the other's pixels.
    Window parents[2];
    for (int k = 0; k < 2; ++k) {
        parents[k] = XCreateSimpleWindow(d, DefaultRootWindow(d), 1300 * k, 0, 1300, 900, 0, 0, 0);
        XMapWindow(d, parents[k]);
    }
    XSync(d, False);
    Window last = parents[0];
    std::istringstream calls(o.calls);
    for (std::string c; calls >> c;) {
        bool ok = true;
        if (c == "create") ok = gui->create(p, CLAP_WINDOW_API_X11, false);
        else if (c == "scale") ok = gui->set_scale(p, 1.0);
        else if (c == "getsize") {
            uint32_t w = 0, h = 0;
            ok = gui->get_size(p, &w, &h) && w > 0 && h > 0;
        } else if (c == "size") {
            uint32_t w = 1000, h = 10000;
            ok = gui->adjust_size(p, &w, &h) && gui->set_size(p, w, h);
        } else if (c == "parent" || c == "parent2") {
            last = parents[c == "parent2" ? 1 : 0];
            clap_window_t win{};
            win.api = CLAP_WINDOW_API_X11;
            win.x11 = last;
            ok = gui->set_parent(p, &win);
        } else if (c == "show") ok = gui->show(p);
        else if (c == "hide") ok = gui->hide(p);
        else if (c == "destroy") gui->destroy(p);
        EXPECT_TRUE(ok) << c;
    }
    // No XSync of our own before looking: what the editor did must already
    // be on the server when its call returned.
    const Window editor = childOf(d, last);
    ASSERT_NE(editor, ~Window{0}) << "more than one editor window";
    EXPECT_EQ(editor != 0, o.exists);
    if (last != parents[0]) {
        EXPECT_EQ(childOf(d, parents[0]), Window{0}) << "a window left in the first parent";
    }
    if (editor) {
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(d, editor, &a));
        EXPECT_EQ(a.map_state == IsViewable, o.mapped);
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(gui->get_size(p, &w, &h));
        EXPECT_EQ(static_cast<uint32_t>(a.width), w);
        EXPECT_EQ(static_cast<uint32_t>(a.height), h);
        if (a.map_state == IsViewable) {
            EXPECT_GT(colours(d, editor, a.width, a.height), 8u) << "not drawn";
        }
    }
    gui->destroy(p);
    p->destroy(p);
    for (Window w : parents) XDestroyWindow(d, w);
    XCloseDisplay(d);
}

INSTANTIATE_TEST_SUITE_P(Clap, GuiOrders, ::testing::ValuesIn(ORDERS),
                         [](const ::testing::TestParamInfo<Order> &i) { return std::string(i.param.name); });

}  // namespace
