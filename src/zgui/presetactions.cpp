// The preset bar's buttons, its list and the name typed into it.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>

#include "zgui/gui.h"
#include "zgui/input.h"
#include "zgui/presetbar.h"
#include "zgui/tunerview.h"

namespace zgui {

PresetView Gui::currentPresets() const { return presetView ? presetView() : PresetView{}; }

void Gui::takeKeyboard() {
  if (display == nullptr || window == 0) return;
  XWindowAttributes a;
  if (XGetWindowAttributes(display, window, &a) == 0 || a.map_state != IsViewable) return;
  int revert = 0;
  Window now = 0;
  XGetInputFocus(display, &now, &revert);
  if (now != window) focusBefore = now;
  XSelectInput(display, window, EDITOR_EVENTS | KeyPressMask);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
}

void Gui::releaseKeyboard() {
  if (browser.open) return;  // the browser still wants it
  if (display != nullptr && window != 0) XSelectInput(display, window, EDITOR_EVENTS);
  if (display != nullptr && window != 0 && focusBefore != 0) {
    Window now = 0;
    int revert = 0;
    XGetInputFocus(display, &now, &revert);
    if (now == window) XSetInputFocus(display, focusBefore, RevertToParent, CurrentTime);
  }
  focusBefore = 0;
}

namespace {

void endNaming(Gui& g) {
  g.bar.mode = PbMode::Idle;
  g.bar.text.clear();
  g.releaseKeyboard();
}

}  // namespace

void Gui::pressPresetButton(int code) {
  const PresetView v = currentPresets();
  bar.note.clear();
  const bool naming = bar.mode == PbMode::SaveAs || bar.mode == PbMode::Rename;
  if (bar.mode != PbMode::Idle && (code == CODE_PB_SAVE || code == CODE_PB_SAVE_AS)) {
    if (code == CODE_PB_SAVE_AS) {  // CANCEL / KEEP
      naming ? endNaming(*this) : void(bar.mode = PbMode::Idle);
      return;
    }
    if (bar.mode == PbMode::ConfirmDelete) {
      bar.mode = PbMode::Idle;
      if (deletePreset) deletePreset();
      return;
    }
    const bool ok = bar.mode == PbMode::SaveAs ? savePresetAs && savePresetAs(bar.text, bar.rig)
                                               : renamePreset && renamePreset(bar.text);
    if (ok) endNaming(*this);  // else the name stays to be mended
    return;
  }
  switch (code) {
    case CODE_PB_PREV:
    case CODE_PB_NEXT: {
      const int n = static_cast<int>(v.items.size());
      if (n == 0 || !loadPreset) break;
      const int dir = code == CODE_PB_NEXT ? 1 : -1;
      const int at = v.current < 0 ? (dir > 0 ? 0 : n - 1) : (v.current + dir + n) % n;
      loadPreset(at);
      break;
    }
    case CODE_PB_NAME:
      if (naming) break;
      bar.listOpen = !bar.listOpen;
      if (bar.listOpen) {
        if (browser.open) closeBrowser();
        // Presets copied into the folders since the last look are listed.
        if (rescanPresets) rescanPresets();
        const PresetView now = currentPresets();
        // The current preset in view.
        const std::vector<ListRow> rows = listRows(now);
        bar.listTop = 0;
        for (size_t i = 0; i < rows.size(); ++i)
          if (rows[i].item == now.current && now.current >= 0 && int(i) >= PL_ROWS * PL_COLUMNS)
            bar.listTop = int(i) - PL_ROWS + 1;
      }
      break;
    case CODE_PB_SAVE:
      if (v.own && savePreset) {
        savePreset(bar.rig);
        break;
      }
      [[fallthrough]];  // a factory preset or none: save it as the player's own
    case CODE_PB_SAVE_AS:
      bar.mode = PbMode::SaveAs;
      bar.text = v.name;
      bar.listOpen = false;
      takeKeyboard();
      break;
    case CODE_PB_RENAME:
      if (!v.own) {
        bar.note = "Only your own presets can be renamed.";
        break;
      }
      bar.mode = PbMode::Rename;
      bar.text = v.name;
      bar.listOpen = false;
      takeKeyboard();
      break;
    case CODE_PB_DELETE:
      if (!v.own) {
        bar.note = "Only your own presets can be deleted.";
        break;
      }
      bar.mode = PbMode::ConfirmDelete;
      break;
    case CODE_PB_RIG:
      bar.rig = !bar.rig;
      break;
    case CODE_PB_A:
    case CODE_PB_B:
    case CODE_PB_COPY:
      if (compare) compare(code - CODE_PB_A);
      break;
    case CODE_PB_TUNER:
      showTuner(!bar.tunerOpen);
      break;
    case CODE_PB_UNDO:
    case CODE_PB_REDO:
      if (history) history(code == CODE_PB_UNDO ? -1 : 1);
      break;
    default:
      break;
  }
}

void Gui::showTuner(bool on) {
  bar.tunerOpen = on;
  if (on) {
    bar.listOpen = false;
    if (browser.open) closeBrowser();
  }
  if (tunerShown) tunerShown(on);
  tuner = on && tunerRead ? tunerRead() : TunerView{};
}

void Gui::pressTuner(int code) {
  if (code == CODE_TU_DOWN || code == CODE_TU_UP) {
    const double a4 = std::clamp(tuner.a4 + (code == CODE_TU_UP ? 1.0 : -1.0), 430.0, 450.0);
    if (setTunerA4) setTunerA4(a4);
  } else if (code == CODE_TU_MUTE) {
    if (setTunerMute) setTunerMute(!tuner.mute);
  }
  if (tunerRead) tuner = tunerRead();
}

void Gui::presetListPress(unsigned button, double xd, double yd) {
  const PresetView v = currentPresets();
  const std::vector<ListRow> rows = listRows(v);
  const int pageRows = PL_ROWS * PL_COLUMNS;
  if (button == Button4 || button == Button5) {
    const int most = std::max(0, static_cast<int>(rows.size()) - pageRows);
    bar.listTop = std::clamp(bar.listTop + (button == Button4 ? -PL_ROWS : PL_ROWS), 0, most);
    return;
  }
  if (button != Button1) return;
  const int r = hitPresetList(bar, rows.size(), xd, yd);
  if (r < 0 || rows[static_cast<size_t>(r)].item < 0) return;
  if (loadPreset) loadPreset(rows[static_cast<size_t>(r)].item);
  bar.listOpen = false;
}

bool Gui::presetKey(unsigned long keysym, const char* text, int n) {
  if (bar.mode != PbMode::SaveAs && bar.mode != PbMode::Rename) return false;
  if (keysym == XK_Escape) {
    endNaming(*this);
  } else if (keysym == XK_Return || keysym == XK_KP_Enter) {
    pressPresetButton(CODE_PB_SAVE);
  } else if (keysym == XK_BackSpace) {
    eraseLast(bar.text);
  } else {
    typeText(bar.text, text, n);
  }
  return true;
}

}  // namespace zgui
