#include "zgui/input.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "zgui/band.h"
#include "zgui/draw.h"
#include "zgui/gui.h"
#include "zgui/insideface.h"
#include "zgui/irfiles.h"
#include "zgui/levels.h"
#include "zgui/tips.h"

namespace zgui {

namespace {

constexpr double LN5000 = 8.517193191416238;

int paramOf(int code) {
  if (code <= 7) return KPARAM[code];
  if (isBandKnob(code)) return bandKnobParam(code);
  if (isInsideKnob(code)) return insideParam(code);
  return code == CODE_INPUT ? 11 : 13;
}

double roundAway(double x) { return std::round(x); }  // std::round rounds halves away from 0

}  // namespace

double knobDefault(int code) {
  if (code == CODE_INPUT) return 5.406910566064481;  // 100 mV
  if (code == CODE_OUTPUT) return 6.0;                // 0 dB
  if (isBandKnob(code)) return bandKnobDefault(code);
  const int p = paramOf(code);
  return (p == 5 || p == 6) ? 3.0 : 5.0;
}

double dragFactor(int code, int width) {
  return code <= 8 || isInsideKnob(code) ? 0.04 / (width / FACE_W) : 0.05 / (width / LOW_W);
}

double Gui::knobVal(int k) const {
  const double v = getParam(paramOf(k));
  if (k <= 7) return v;
  if (isBandKnob(k)) return bandKnobPos(k, v);
  if (isInsideKnob(k)) return insideKnobPos(k, v, rangeOf(paramOf(k)));
  if (k == CODE_INPUT) return 10.0 * std::log(std::clamp(v, 1.0, 5000.0)) / LN5000;
  return 10.0 * (v + 36.0) / 60.0;
}

void Gui::setKnob(int k, double pos) {
  pos = pos > 0 ? std::min(pos, 10.0) : 0.0;
  double value;
  if (k <= 7)
    value = roundAway(10.0 * pos) / 10.0;
  else if (isBandKnob(k))
    value = bandKnobValue(k, pos);
  else if (isInsideKnob(k))
    value = insideKnobValue(k, pos, rangeOf(paramOf(k)));
  else if (k == CODE_INPUT)
    value = roundAway(std::pow(5000.0, pos / 10.0));
  else
    value = roundAway(2.0 * (6.0 * pos - 36.0)) / 2.0;
  setParam(paramOf(k), value);
}

void Gui::moveSwitch(int id, int dir) {
  const double cur = getParam(id);
  double next;
  if (id == 16) {
    // The list reads ON, OFF from the top while the parameter is 0 = off.
    if (dir != 0)
      next = dir < 0 ? 1.0 : 0.0;
    else
      next = cur > 0.5 ? 0.0 : 1.0;
  } else {
    long n = std::lround(cur) + (dir == 0 ? 1 : dir);
    n = std::clamp(n, 0L, id == 18 ? 1L : 2L);
    next = static_cast<double>(n);
  }
  setParam(id, next);
}

ParamRange Gui::rangeOf(int id) const { return paramRange ? paramRange(id) : ParamRange{0, 1, 0}; }

void Gui::pressInside(int code, double fx) {
  if (code == CODE_TAB_FRONT || code == CODE_TAB_INSIDE) {
    face = code == CODE_TAB_INSIDE ? Face::Inside : Face::Front;
    return;
  }
  const int p = insideParam(code);
  if (p < 0 || isInsideKnob(code)) return;
  setParam(p, insidePressValue(code, fx, false, getParam(p), rangeOf(p)));
}

void Gui::wheelInside(int code, int dir) {
  const int p = insideParam(code);
  if (p < 0 || isInsideKnob(code)) return;
  const ParamRange r = rangeOf(p);
  if (isInsideStepper(code))
    setParam(p, insidePressValue(code, 1.0, dir < 0, getParam(p), r));
  else
    setParam(p, std::clamp(std::round(getParam(p)) + dir, r.min, r.max));
}

int Gui::hitKnob(double x, double y) const {
  const double s = width / FACE_W;
  const double u = width / LOW_W;
  const double xs = x / s, ys = y / s;
  if (face == Face::Inside) {
    const int c = hitInside(face, xs, ys);
    if (isInsideKnob(c)) return c;
  }
  for (int i = 0; i < 8 && face == Face::Front; ++i) {
    const double dx = xs - ZRVKNOB[i].x, dy = ys - ZRVKNOB[i].y;
    if (dx * dx + dy * dy <= 1953.6399999999999) return i;
  }
  const double xd = x / u, yd = (y - FACE_H * s) / u;
  for (int k = 0; k < 2; ++k) {
    const double dx = xd - KN_X[k], dy = yd - KN_Y;
    if (dx * dx + dy * dy <= 1024) return k == 0 ? CODE_INPUT : CODE_OUTPUT;
  }
  const int b = hitBand(xd, yd);
  return isBandKnob(b) ? b : -1;
}

int Gui::hitSelector(double x, double y) const {
  const double s = width / FACE_W;
  const double u = width / LOW_W;
  const double xd = x / u, yd = (y - FACE_H * s) / u;
  if (yd < 26 || yd > 148) return -1;
  for (int i = 0; i < 5; ++i)
    if (xd >= SEL_X[i] - 32 && xd <= SEL_X[i] + 56) return SEL_ID[i];
  return -1;
}

int Gui::hitSwitch(double x, double y) const {
  if (face == Face::Inside) return -1;
  const double s = width / FACE_W;
  const double xs = x / s, ys = y / s;
  for (int j = 0; j < 3; ++j) {
    if (std::abs(xs - ZRVSW[j][0]) <= 32) return std::abs(ys - ZRVSW[j][1]) <= 52 ? j : -2;
  }
  return -1;
}

void Gui::holdDrive(const double meters[7]) {
  for (int k = 0; k < 7; ++k) drive[k] = std::max(drive[k] * 0.85, meters[k]);
}

std::string Gui::signature() const {
  char buf[512];
  size_t n = 0;
  auto put = [&](const char* fmt, auto... args) {
    if (n >= sizeof buf - 1) return;
    int w = std::snprintf(buf + n, sizeof buf - n, fmt, args...);
    if (w > 0) n = std::min(n + static_cast<size_t>(w), sizeof buf - 1);
  };
  for (int i = 0; i < EDITOR_NP; ++i) put("%.4g|", getParam(i));
  put("%d|", int(face));
  if (face == Face::Inside) {
    // The readings as the face prints them: a tenth of a milliampere and of
    // a watt, a percent, a volt.
    const zrv::InsideReadout& r = insideReadout;
    for (int k = 0; k < 2; ++k)
      put("%.0f|%.0f|%.0f|", 10 * r.idleMa[k], 10 * r.plateW[k], 100 * r.share[k]);
    put("%.0f|%.0f|", r.bPlusIdle, bPlusVolts);
  }
  put("%.1f|", inputPeakDb);
  for (int k = 0; k < 7; ++k) {
    const double q = drive[k];
    const double c = q < 0 ? 1.0 : q > 999 ? 1000.0 : q + 1.0;
    put("%d|", static_cast<int>(std::lround(60.0 * std::log10(c))));
  }
  int tick = 0;
  if (plotStale) {
    using namespace std::chrono;
    tick = static_cast<int>(duration<double>(steady_clock::now().time_since_epoch()).count() * 10);
  }
  put("%d|%d|%d|%d|%d|%d|%d|%d|%llu|", int(rendering), int(metersValid), activeOversampling, dragKnob,
      hover, int(hot), width, tick, static_cast<unsigned long long>(plotGeneration));
  // The level bars move in whole decibels (about a unit of the strip each);
  // the lamps and the tip change with the clock alone.
  const double t = now();
  auto levelStep = [](const Level& l) {
    return static_cast<int>(std::lround(std::clamp(l.db, LEVEL_FLOOR_DB - 1, LEVEL_TOP_DB)));
  };
  put("%d|%d|%d|%d|%d|", levelStep(inLevel), levelStep(outLevel), int(clipLit(inLevel, t)),
      int(clipLit(outLevel, t)), tipShown() ? tip : -1);
  // The gate lamp and anything the instance changed about the impulse
  // response (a file prepared or refused on its worker) come with no event.
  put("%d|%llu|%d|%d|%d|%d|", gateOpen && gateOpen() ? 1 : 0,
      static_cast<unsigned long long>(irView ? irView().generation : 0), int(browser.open),
      browser.selected, browser.top, int(drop.over));
  if (bar.tunerOpen) {
    put("%d|%s|%d|%.1f|%.2f|%.0f|%d|", int(tuner.valid), tuner.note.c_str(), tuner.octave, tuner.cents, tuner.hz,
        tuner.a4, int(tuner.mute));
  }
  {
    const PresetView pv = currentPresets();
    put("%llu|%d|%d|%d|%d|%d|%d|", static_cast<unsigned long long>(pv.generation), int(pv.changed),
        pv.lastProgram, int(bar.mode), int(bar.rig), int(bar.listOpen), bar.listTop);
  }
  buf[n] = 0;
  std::string key(buf);
  key += bar.text + "|" + bar.note + "|";
  if (browser.open) key += browser.dir;
  if (statusText) key += statusText();
  return key;
}

void Gui::pump() {
  bool dirty = false;
  const double s = width / FACE_W;
  const double u = width / LOW_W;
  while (display != nullptr && XPending(display) > 0) {
    XEvent ev;
    XNextEvent(display, &ev);
    if (window == 0) continue;
    if (ev.type == DestroyNotify && ev.xdestroywindow.window == window) {
      // The server already destroyed it (with the host's parent): just let go.
      if (surface != nullptr) cairo_surface_destroy(surface);
      surface = nullptr;
      window = 0;
      continue;
    }
    if (ev.xany.window != window) continue;
    if (dropEvent(display, window, drop, ev, [this](const std::string& path) {
          // A preset file is a sound for the preset bar; anything else is
          // offered to the cabinet as an impulse response.
          static const std::string PRESET = ".zrvpreset";
          if (path.size() > PRESET.size() &&
              path.compare(path.size() - PRESET.size(), PRESET.size(), PRESET) == 0)
            return loadPresetFile && loadPresetFile(path);
          if (!loadIr) return false;
          chooseIr(path);
          if (browser.open) browseFolder(browser, folderOf(path), nameOf(path));
          return true;
        })) {
      dirty = true;
      continue;
    }

    switch (ev.type) {
      case KeyPress: {
        // Keys matter only to the browser and to a name being typed, which
        // took the keyboard.
        XKeyEvent k = ev.xkey;
        char text[16];
        KeySym sym = 0;
        const int got = XLookupString(&k, text, sizeof text, &sym, nullptr);
        const KeySym plain = XLookupKeysym(&k, 0);
        if ((k.state & ControlMask) && (plain == XK_z || plain == XK_y)) {
          if (history) history(plain == XK_y || (k.state & ShiftMask) ? 1 : -1);
          dirty = true;
          break;
        }
        if (presetKey(XLookupKeysym(&k, 0), text, got > 0 ? got : 0)) {
          dirty = true;
          break;
        }
        if (!browser.open) break;
        if (browserKey(XLookupKeysym(&k, 0))) dirty = true;
        break;
      }

      case Expose:
        dirty = true;
        break;

      case FocusIn:
        // The host gave the editor the keyboard: undo and redo by key. Focus
        // on one of the host's windows with the pointer over the editor
        // (NotifyPointer) is not that: those keys stay the host's.
        if ((ev.xfocus.mode == NotifyNormal || ev.xfocus.mode == NotifyWhileGrabbed) &&
            ev.xfocus.detail != NotifyPointer)
          XSelectInput(display, window, EDITOR_EVENTS | KeyPressMask);
        break;

      case FocusOut: {
        const bool naming = bar.mode == PbMode::SaveAs || bar.mode == PbMode::Rename;
        if (!browser.open && !naming) XSelectInput(display, window, EDITOR_EVENTS);
        break;
      }

      case ButtonPress: {
        // A click answers the question a tip was for.
        tip = -1;
        const XButtonEvent& b = ev.xbutton;
        const double x = b.x, y = b.y;
        const double xd = x / u, yd = (y - FACE_H * s) / u;
        if (bar.tunerOpen && inTuner(xd, yd)) {
          if (b.button == Button1) pressTuner(hitTuner(xd, yd));
          dirty = true;
          break;
        }
        if (bar.listOpen && inPresetList(xd, yd)) {
          presetListPress(b.button, xd, yd);
          dirty = true;
          break;
        }
        {
          const int pc = b.button == Button1 ? hitPresetBar(xd, yd) : -1;
          if (pc >= 0) {
            pressPresetButton(pc);
            dirty = true;
            break;
          }
          // A click beside the open list closes it.
          if (bar.listOpen && b.button == Button1) {
            bar.listOpen = false;
            dirty = true;
          }
        }
        if (browser.open && inBrowser(xd, yd)) {
          browserPress(b.button, xd, yd, static_cast<unsigned long>(b.time) / 1000.0);
          dirty = true;
          break;
        }
        const int ic = hitInside(face, x / s, y / s);
        if (b.button == Button4 || b.button == Button5) {
          const int k = hitKnob(x, y);
          if (insideParam(ic) >= 0 && !isInsideKnob(ic)) {
            // Up steps back (the previous choice, the button to the left), as
            // on the selectors.
            wheelInside(ic, b.button == Button4 ? -1 : 1);
          } else if (k >= 0) {
            setKnob(k, knobVal(k) + (b.button == Button4 ? WHEEL_STEP : -WHEEL_STEP));
          } else {
            const int id = hitSelector(x, y);
            if (id >= 0) moveSwitch(id, b.button == Button4 ? -1 : 1);
          }
          dirty = true;
          break;
        }
        if (b.button != Button1) break;

        if (std::abs(xd - KN_X[0]) < 85 && yd > 136 && yd < 154) {
          if (getParam(14) > 0.5)
            setParam(14, 0);
          else if (resetPeak)
            resetPeak();
          dirty = true;
          break;
        }
        if (ic >= 0 && !isInsideKnob(ic)) {
          pressInside(ic, insideBoxFraction(ic, x / s, y / s));
          dirty = true;
          break;
        }
        const int k = hitKnob(x, y);
        if (k >= 0) {
          const double t = static_cast<unsigned long>(b.time) / 1000.0;
          if (k == lastClickKnob && t - lastClickTime < DOUBLE_CLICK_S) {
            if (isInsideKnob(k)) {
              const ParamRange r = rangeOf(paramOf(k));
              setKnob(k, insideKnobPos(k, r.def, r));
            } else {
              setKnob(k, knobDefault(k));
            }
          } else {
            dragKnob = k;
            dragStartY = y;
            dragStartValue = knobVal(k);
            gesture(paramOf(k), true);
          }
          hot = true;
          lastClickTime = t;
          lastClickKnob = k;
          dirty = true;
          break;
        }
        const int sw = hitSwitch(x, y);
        if (sw >= 0) {
          setParam(SWPARAM[sw], getParam(SWPARAM[sw]) > 0.5 ? 0.0 : 1.0);
          dirty = true;
          break;
        }
        const int bc = hitBand(xd, yd);
        if (bc >= 0) {
          pressButton(bc);
          dirty = true;
          break;
        }
        const int id = hitSelector(x, y);
        if (id >= 0) {
          if (id == 16)
            moveSwitch(16, 0);
          else
            moveSwitch(id, yd >= 88 ? 1 : -1);
          dirty = true;
        }
        break;
      }

      case ButtonRelease:
        if (ev.xbutton.button == Button1 && dragKnob >= 0) {
          gesture(paramOf(dragKnob), false);
          dragKnob = -1;
          dirty = true;
        }
        break;

      case MotionNotify: {
        const double x = ev.xmotion.x, y = ev.xmotion.y;
        if (dragKnob >= 0) {
          setKnob(dragKnob, (dragStartY - y) * dragFactor(dragKnob, width) + dragStartValue);
          dirty = true;
          break;
        }
        const double xd = x / u, yd = (y - FACE_H * s) / u;
        const bool overList = (bar.listOpen && inPresetList(xd, yd)) || (bar.tunerOpen && inTuner(xd, yd));
        int code = (browser.open && inBrowser(xd, yd)) || overList ? -1 : hitKnob(x, y);
        if (code < 0 && !overList) code = hitPresetBar(xd, yd);
        if (code < 0 && bar.tunerOpen) code = hitTuner(xd, yd);
        if (code < 0 && !(browser.open && inBrowser(xd, yd))) code = hitBand(xd, yd);
        if (code < 0) code = hitInside(face, x / s, y / s);
        if (code < 0 && face == Face::Front) {
          const int sw = hitSwitch(x, y);
          if (sw >= 0) {
            code = CODE_SWITCH + sw;
          } else if (sw == -1) {
            const double dx = x / s - JACK_X, dy = y / s - JACK_Y;
            if (dx * dx + dy * dy <= 1296) code = CODE_JACK;
          }
        }
        hot = code >= 0;
        if (code != hover) dirty = true;
        hover = code;
        // The inside face explains its controls themselves, the front its
        // labels (its controls have the hover line).
        if (face == Face::Inside && y / s < FACE_H)
          trackTip(x, y, insideTipAt(x / s, y / s));
        else
          trackTip(x, y, code < 0 && !(browser.open && inBrowser(xd, yd)) ? hitTip(xd, yd) : -1);
        break;
      }

      case LeaveNotify:
        if (hover != -1) dirty = true;
        hover = -1;
        tip = -1;
        if (dragKnob < 0) hot = false;
        break;

      default:
        break;
    }
  }

  if (window == 0) return;
  // One analysis a tick while the tuner is shown.
  if (bar.tunerOpen && tunerRead) tuner = tunerRead();
  std::string key = signature();
  if (dirty || key != drawnSignature) {
    drawnSignature = std::move(key);
    if (surface != nullptr) redraw();
  }
}

}  // namespace zgui
