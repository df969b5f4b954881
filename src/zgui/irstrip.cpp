// The cabinet strip's buttons, previous / next and the browser's input.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <climits>

#include "zgui/band.h"
#include "zgui/gui.h"
#include "zgui/input.h"
#include "zgui/irfiles.h"

namespace zgui {

IrView Gui::currentIr() const { return irView ? irView() : IrView{}; }

void Gui::pressButton(int code) {
  switch (code) {
    case CODE_GATE:
      setParam(P_GATE, getParam(P_GATE) > 0.5 ? 0.0 : 1.0);
      break;
    case CODE_IR:
      setParam(P_IR, getParam(P_IR) > 0.5 ? 0.0 : 1.0);
      break;
    case CODE_IR_NORMALISE:
      if (setIrNormalise) setIrNormalise(!currentIr().normalise);
      break;
    case CODE_IR_PREV:
      stepIr(-1);
      break;
    case CODE_IR_NEXT:
      stepIr(1);
      break;
    case CODE_IR_FILE:
    case CODE_IR_BROWSE:
      browser.open ? closeBrowser() : openBrowser();
      break;
    default:
      break;
  }
}

void Gui::stepIr(int dir) {
  const std::string path = currentIr().path;
  if (path.empty()) {
    if (!browser.open) openBrowser();
    return;
  }
  const std::string next = readableNeighbour(path, dir);
  if (next.empty() || !loadIr) return;
  chooseIr(next);
  if (browser.open && browser.dir == folderOf(next)) browseFolder(browser, browser.dir, nameOf(next));
}

void Gui::chooseIr(const std::string& path) {
  loadIr(path);
  if (getParam && setParam && getParam(P_IR) < 0.5) setParam(P_IR, 1.0);
}

void Gui::openBrowser() {
  bar.listOpen = false;
  if (bar.tunerOpen) showTuner(false);
  const std::string path = currentIr().path;
  browseFolder(browser, startFolder(path), nameOf(path));
  browser.open = true;
  // The browser takes the keyboard while it is open; the host gets it back
  // when it closes.
  takeKeyboard();
}

void Gui::closeBrowser() {
  browser.open = false;
  releaseKeyboard();
}

bool Gui::browserKey(unsigned long keysym) {
  if (!browser.open) return false;
  switch (keysym) {
    case XK_Up:
    case XK_KP_Up:
      moveSelection(browser, -1);
      return true;
    case XK_Down:
    case XK_KP_Down:
      moveSelection(browser, 1);
      return true;
    case XK_Page_Up:
      moveSelection(browser, -BR_ROWS);
      return true;
    case XK_Page_Down:
      moveSelection(browser, BR_ROWS);
      return true;
    case XK_Home:
      moveSelection(browser, INT_MIN / 2);
      return true;
    case XK_End:
      moveSelection(browser, INT_MAX / 2);
      return true;
    case XK_Return:
    case XK_KP_Enter: {
      const std::string path = activate(browser);
      if (!path.empty() && loadIr) chooseIr(path);
      return true;
    }
    case XK_BackSpace:
      toParent(browser);
      return true;
    case XK_Escape:
      closeBrowser();
      return true;
    default:
      return false;
  }
}

void Gui::browserPress(unsigned button, double xd, double yd, double t) {
  if (button == Button4 || button == Button5) {
    scrollBrowser(browser, button == Button4 ? -3 : 3);
    return;
  }
  if (button != Button1) return;
  if (onBrowserClose(xd, yd)) {
    closeBrowser();
    return;
  }
  // The second press of a double click on a folder that one click opened
  // lands in the new listing: it does nothing there.
  if (browser.lastClickRow == -2 && t - browser.lastClickTime < DOUBLE_CLICK_S) {
    browser.lastClickRow = -1;
    return;
  }
  const int row = browserRow(browser, xd, yd);
  if (row < 0) return;
  const bool twice = row == browser.lastClickRow && t - browser.lastClickTime < DOUBLE_CLICK_S;
  browser.selected = row;
  browser.lastClickRow = row;
  browser.lastClickTime = t;
  const bool folder = browser.entries[static_cast<size_t>(row)].folder;
  if (folder || twice) {
    const std::string path = activate(browser);
    if (!path.empty() && loadIr) chooseIr(path);
    if (folder) {
      browser.lastClickRow = -2;
      browser.lastClickTime = t;
    }
  }
}

}  // namespace zgui
