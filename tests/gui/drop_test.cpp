// A file dragged from a file manager and dropped on the editor, with the
// test's own X connection playing the file manager (the XDND source).
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <string>

#include "harness.h"
#include "zgui/xdnd.h"

namespace {

using zt::XSession;

class DropSession : public XSession {
 protected:
  Atom atom(const char* name) { return XInternAtom(host, name, False); }

  void SetUp() override {
    XSession::SetUp();
    source = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(host, source, PropertyChangeMask);
    XSync(host, False);
  }
  void TearDown() override {
    XDestroyWindow(host, source);
    XSession::TearDown();
  }

  void send(const char* type, long l1, long l2, long l3 = 0, long l4 = 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = gui->window;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(host, gui->window, False, NoEventMask, &e);
    tick();
  }

  // The next client message the editor sent to the source, of `type`.
  bool reply(const char* type, XClientMessageEvent& out) {
    XSync(host, False);
    XEvent e;
    while (XCheckTypedWindowEvent(host, source, ClientMessage, &e))
      if (e.xclient.message_type == atom(type)) {
        out = e.xclient;
        return true;
      }
    return false;
  }

  // Answers the editor's request for the dragged data with `uris`.
  bool serve(const std::string& uris) {
    XSync(host, False);
    XEvent e;
    if (!XCheckTypedEvent(host, SelectionRequest, &e)) return false;
    const XSelectionRequestEvent& r = e.xselectionrequest;
    XChangeProperty(host, r.requestor, r.property, r.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
    XEvent n{};
    n.xselection.type = SelectionNotify;
    n.xselection.requestor = r.requestor;
    n.xselection.selection = r.selection;
    n.xselection.target = r.target;
    n.xselection.property = r.property;
    n.xselection.time = r.time;
    XSendEvent(host, r.requestor, False, NoEventMask, &n);
    tick();
    return true;
  }

  // A whole drag of `uris` offered as `type`, dropped on the file field.
  void dragAndDrop(const char* type, const std::string& uris, bool expectAccept) {
    XSetSelectionOwner(host, atom("XdndSelection"), source, CurrentTime);
    send("XdndEnter", 5L << 24, static_cast<long>(atom(type)));
    const long where = (long(lx(700)) << 16) | long(ly(185));
    send("XdndPosition", 0, where, CurrentTime, static_cast<long>(atom("XdndActionCopy")));
    XClientMessageEvent status{};
    ASSERT_TRUE(reply("XdndStatus", status));
    EXPECT_EQ(static_cast<Window>(status.data.l[0]), gui->window);
    EXPECT_EQ(status.data.l[1] & 1, expectAccept ? 1 : 0);
    if (expectAccept) {
      EXPECT_EQ(static_cast<Atom>(status.data.l[4]), atom("XdndActionCopy"));
      EXPECT_TRUE(gui->drop.over);
    }
    send("XdndDrop", 0, CurrentTime);
    if (expectAccept) {
      ASSERT_TRUE(serve(uris));
    }
  }

  Window source = 0;
};

TEST_F(DropSession, WindowSaysItTakesDrops) {
  openEditor(1200);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(host, gui->window, atom("XdndAware"), 0, 1, False, XA_ATOM, &type,
                               &format, &n, &after, &data),
            Success);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(*reinterpret_cast<unsigned long*>(data), 5u);
  XFree(data);
}

TEST_F(DropSession, DroppedFileIsLoadedAndTheSourceTold) {
  openEditor(1200);
  dragAndDrop("text/uri-list", "# dragged\r\nhttp://example.org/x.wav\r\nfile:///cabs/4x12%20closed.wav\r\n",
              true);
  EXPECT_EQ(fake.loaded, (std::vector<std::string>{"/cabs/4x12 closed.wav"}));
  XClientMessageEvent fin{};
  ASSERT_TRUE(reply("XdndFinished", fin));
  EXPECT_EQ(static_cast<Window>(fin.data.l[0]), gui->window);
  EXPECT_EQ(fin.data.l[1] & 1, 1);
  EXPECT_FALSE(gui->drop.over);
}

// A preset file is a sound for the preset bar, not an impulse response.
TEST_F(DropSession, ADroppedPresetLoadsAsAPreset) {
  openEditor(1200);
  std::vector<std::string> presets;
  gui->loadPresetFile = [&](const std::string& path) {
    presets.push_back(path);
    return true;
  };
  dragAndDrop("text/uri-list", "file:///home/me/My%20Lead.zrvpreset\r\n", true);
  EXPECT_EQ(presets, (std::vector<std::string>{"/home/me/My Lead.zrvpreset"}));
  EXPECT_TRUE(fake.loaded.empty());
}

TEST_F(DropSession, OnlyLocalFilesAreTaken) {
  openEditor(1200);
  // Files offered, but none on this machine: refused at the end.
  dragAndDrop("text/uri-list", "http://example.org/x.wav\r\nfile://elsewhere/y.wav\r\n", true);
  XClientMessageEvent fin{};
  ASSERT_TRUE(reply("XdndFinished", fin));
  EXPECT_EQ(fin.data.l[1] & 1, 0);
  // No files offered at all: refused while passing over.
  dragAndDrop("text/plain", "", false);
  ASSERT_TRUE(reply("XdndFinished", fin));
  EXPECT_EQ(fin.data.l[1] & 1, 0);
  EXPECT_TRUE(fake.loaded.empty());
}

}  // namespace
