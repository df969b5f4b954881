// The preset bar through the real window: previous / next and the list, a
// name typed for Save as and Rename, and Delete's confirmation, against a
// stand-in store behind the closures.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "harness.h"
#include "zgui/presetbar.h"

namespace {

using zt::XSession;

// The instance's side: a list, what was loaded, and what was asked.
struct Store {
  zgui::PresetView view;
  std::vector<std::string> calls;
  bool refuse = false;  // the next save is refused (a name taken)
  int rescans = 0;
  std::vector<zgui::PresetItem> onDisk;  // what a rescan finds besides the list

  void wire(zgui::Gui& g) {
    view.items = {{"Clean", "", true}, {"Crunch", "", true}, {"Lead", "", true},
                  {"Mine", "", false}, {"Gig A", "Live", false}};
    g.presetView = [this] { return view; };
    g.rescanPresets = [this] {
      ++rescans;
      view.items.insert(view.items.end(), onDisk.begin(), onDisk.end());
      onDisk.clear();
    };
    g.loadPreset = [this](int i) {
      calls.push_back("load " + std::to_string(i));
      view.current = i;
      view.name = view.items[size_t(i)].name;
      view.own = !view.items[size_t(i)].factory;
      ++view.generation;
      return true;
    };
    g.savePresetAs = [this](const std::string& name, bool rig) {
      calls.push_back("save as " + name + (rig ? " +rig" : ""));
      if (refuse) {
        refuse = false;
        return false;
      }
      view.name = name;
      view.own = true;
      ++view.generation;
      return true;
    };
    g.savePreset = [this](bool rig) {
      calls.push_back(std::string("save") + (rig ? " +rig" : ""));
      return true;
    };
    g.renamePreset = [this](const std::string& name) {
      calls.push_back("rename " + name);
      view.name = name;
      return true;
    };
    g.deletePreset = [this] {
      calls.push_back("delete");
      return true;
    };
  }
};

struct BarSession : XSession {
  Store store;
  void open() {
    openEditor(1200);
    store.wire(*gui);
  }
  void press(int code) {
    for (const zgui::PbBox& b : zgui::PB_BOXES)
      if (b.code == code) click(lx(b.x + b.w / 2), ly(zgui::PB_Y + b.y + b.h / 2));
    tick();
  }
  void key(KeySym k, bool shift = false) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = host;
    e.xkey.window = gui->window;
    e.xkey.root = DefaultRootWindow(host);
    e.xkey.keycode = XKeysymToKeycode(host, k);
    e.xkey.state = shift ? ShiftMask : 0;
    e.xkey.same_screen = True;
    XSendEvent(host, gui->window, False, KeyPressMask, &e);
    tick();
  }
  void type(const std::string& s) {
    for (char c : s) key(c == ' ' ? XK_space : KeySym(c));
  }
};

TEST_F(BarSession, PreviousNextWrapAndTheListLoadsByGroup) {
  open();
  press(zgui::CODE_PB_NEXT);  // nothing loaded: the first
  press(zgui::CODE_PB_PREV);  // wraps round to the last
  press(zgui::CODE_PB_NEXT);  // and back to the first
  EXPECT_EQ(store.calls, (std::vector<std::string>{"load 0", "load 4", "load 0"}));

  // Rows: FACTORY, Clean, Crunch, Lead, MY PRESETS, Mine, MY PRESETS / Live, Gig A.
  const std::vector<zgui::ListRow> rows = zgui::listRows(store.view);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[4].text, "MY PRESETS");
  EXPECT_EQ(rows[6].text, "MY PRESETS / Live");
  EXPECT_EQ(rows[7].item, 4);
  press(zgui::CODE_PB_NAME);
  ASSERT_TRUE(gui->bar.listOpen);
  const double colX = zgui::PL_X0 + 60;
  click(lx(colX), ly(zgui::PL_ROW_Y0 + zgui::PL_ROW_H * 0.5));  // a group title: nothing
  tick();
  EXPECT_EQ(store.calls.size(), 3u);
  EXPECT_TRUE(gui->bar.listOpen);
  click(lx(colX), ly(zgui::PL_ROW_Y0 + zgui::PL_ROW_H * 7.5));
  tick();
  EXPECT_EQ(store.calls.back(), "load 4");
  EXPECT_FALSE(gui->bar.listOpen);
}

// A preset copied into the folder while the editor runs is in the list the
// next time it opens.
TEST_F(BarSession, TheListReadsTheFoldersAgainWhenItOpens) {
  open();
  store.onDisk = {{"Fresh", "", false}};
  press(zgui::CODE_PB_NAME);
  ASSERT_TRUE(gui->bar.listOpen);
  EXPECT_EQ(store.rescans, 1);
  const std::vector<zgui::ListRow> rows = zgui::listRows(store.view);
  int row = -1;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].item == 5) row = int(i);
  ASSERT_GE(row, 0);
  click(lx(zgui::PL_X0 + 60), ly(zgui::PL_ROW_Y0 + zgui::PL_ROW_H * (row + 0.5)));
  tick();
  EXPECT_EQ(store.calls.back(), "load 5");
}

TEST_F(BarSession, NamesAreTypedAndDeleteAsksFirst) {
  open();
  gui->loadPreset(1);  // a factory preset: Save makes it the player's own
  press(zgui::CODE_PB_RIG);
  press(zgui::CODE_PB_SAVE);
  ASSERT_EQ(gui->bar.mode, zgui::PbMode::SaveAs);
  EXPECT_EQ(gui->bar.text, "Crunch");
  key(XK_BackSpace);
  key(XK_BackSpace);
  type("ck 2");
  store.refuse = true;
  key(XK_Return);  // refused: the name stays to be mended
  EXPECT_EQ(gui->bar.mode, zgui::PbMode::SaveAs);
  key(XK_3);
  key(XK_Return);
  EXPECT_EQ(gui->bar.mode, zgui::PbMode::Idle);
  EXPECT_EQ(store.calls, (std::vector<std::string>{"load 1", "save as Crunck 2 +rig", "save as Crunck 23 +rig"}));
  key(XK_a);  // the keyboard went back: no more typing
  EXPECT_TRUE(gui->bar.text.empty());

  press(zgui::CODE_PB_SAVE);  // the player's own now: saved over
  EXPECT_EQ(store.calls.back(), "save +rig");
  press(zgui::CODE_PB_RENAME);
  type("x");
  key(XK_Escape);
  EXPECT_EQ(store.calls.back(), "save +rig");
  press(zgui::CODE_PB_RENAME);
  type("x");
  press(zgui::CODE_PB_SAVE);  // OK
  EXPECT_EQ(store.calls.back(), "rename Crunck 23x");

  press(zgui::CODE_PB_DELETE);
  ASSERT_EQ(gui->bar.mode, zgui::PbMode::ConfirmDelete);
  press(zgui::CODE_PB_SAVE_AS);  // KEEP
  EXPECT_EQ(store.calls.back(), "rename Crunck 23x");
  press(zgui::CODE_PB_DELETE);
  press(zgui::CODE_PB_SAVE);  // DELETE
  EXPECT_EQ(store.calls.back(), "delete");

  // A factory preset cannot be renamed or deleted.
  gui->loadPreset(0);
  press(zgui::CODE_PB_DELETE);
  EXPECT_EQ(gui->bar.mode, zgui::PbMode::Idle);
  EXPECT_NE(gui->bar.note.find("own"), std::string::npos);
}

}  // namespace
