// The editor record: one per open editor of a plug-in instance.
//
// zgui knows the plug-in only through the closures below. Everything here runs
// on the host's main thread with the instance's editor mutex held; the record
// itself takes no locks.
//
// How a host-facing GUI extension drives it (each call inside a qfx::Guard,
// with the editor mutex held):
//   create      display = qfx::open() once per instance (kept until the
//               instance dies); new Gui; wire the six closures.
//   set_parent  gui->attach(display, x11 parent id, width, height)
//   set_size    gui->resize(w, h)          adjust_size  zgui::adjustSize(w, h)
//   show/hide   gui->show() / gui->hide()
//   destroy     delete gui (window, surfaces and faceplate go with it)
//   timer tick  feed inputPeakDb, metersValid, rendering, activeOversampling,
//               holdDrive(meters), holdLevels(input, output peaks),
//               insideReadout (when the setting at rest changed), bPlusVolts,
//               invalidateCurves() after the plot job finished; then pump()
//   instance    delete gui if any; qfx::close(display)
#pragma once

#include <cairo/cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zgui/browser.h"
#include "zgui/levels.h"
#include "zgui/presetbar.h"
#include "zgui/tunerview.h"
#include "zgui/xdnd.h"
#include "zrv/inside.h"

// Xlib's own typedefs, repeated so that this header does not drag Xlib's
// macros (None, Bool, Status, ...) into every file that includes it.
typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;

namespace zgui {

// The faceplate band is laid out in 1390 x 260 units scaled by s = W/1390, the
// area below it in 1200 x 580 units scaled by u = W/1200: the settings strip
// (150), the gate and cabinet band (90), the plot (300) and the preset bar
// (40).
constexpr double FACE_W = 1390.0;
constexpr double FACE_H = 260.0;
constexpr double LOW_W = 1200.0;
constexpr double LOW_H = 580.0;
constexpr double MIN_WIDTH = 700.0;
constexpr double MAX_WIDTH = 2600.0;

// Window height for a width: 260 s + 580 u = (5591 / 6) W / 1390, the aspect
// ratio 8340 : 5591 (ASPECT_W : ASPECT_H).
double heightFor(double width);
constexpr unsigned ASPECT_W = 8340;
constexpr unsigned ASPECT_H = 5591;

// The host's size proposal bent to what the editor can show: width limited to
// 700..2600, height derived from it (the proposed height is ignored).
void adjustSize(uint32_t& width, uint32_t& height);

// The cabinet impulse response, as the instance reports it to the editor.
struct IrView {
  std::string path;     // absolute path chosen ("" none); kept when missing
  std::string message;  // why the last file was refused or is missing, "" fine
  bool loaded = false;  // an impulse response is prepared and can play
  bool normalise = true;
  // Magnitude in dB re 1 kHz at the plot's PLOT_POINTS frequencies (20 Hz to
  // 20 kHz, log-spaced, as requestCurves), empty when nothing is loaded.
  std::vector<double> curve;
  uint64_t generation = 0;  // changes whenever any field above changes
};

// Plot key: the parameters that change the frequency-response curves.
std::string plotKey(const std::function<double(int)>& getParam);

struct Gui {
  Display* display = nullptr;
  Window window = 0;
  Window parentWindow = 0;
  cairo_surface_t* surface = nullptr;    // Xlib surface on window
  cairo_surface_t* faceplate = nullptr;  // decoded picture, 1390 x 260 RGB24
  int width = 0;
  int height = 0;

  // Closures into the instance.
  std::function<double(int)> getParam;
  std::function<void(int, double)> setParam;
  std::function<std::string()> statusText;
  std::function<void(int, bool)> gesture;  // (id, begin)

  // Whether the noise gate lets the input through now (lamp beside its
  // switch); false when unset.
  std::function<bool()> gateOpen;

  // The cabinet impulse response as the editor shows it; the closures ask
  // the instance, which reads and prepares files on its worker.
  std::function<IrView()> irView;
  std::function<void(const std::string& path)> loadIr;  // absolute path
  std::function<void(bool)> setIrNormalise;

  // The presets (presetbar.h). The actions answer whether they were done;
  // what they say comes back in presetView().message.
  std::function<PresetView()> presetView;
  std::function<bool(int index)> loadPreset;             // an entry of the list
  std::function<bool(const std::string& path)> loadPresetFile;  // a dropped file
  std::function<bool(const std::string& name, bool rig)> savePresetAs;
  std::function<bool(bool rig)> savePreset;               // over the player's current preset
  std::function<bool(const std::string& name)> renamePreset;
  std::function<bool()> deletePreset;
  std::function<void()> rescanPresets;  // the folders read again (the list opens)
  // A/B (0 select A, 1 select B, 2 copy A to B) and the history (-1 undo,
  // +1 redo).
  std::function<void(int)> compare;
  std::function<bool(int)> history;
  // The tuner: shown or not (the instance feeds and mutes only while it is),
  // one analysis of the newest input (on the timer, while shown), and its
  // settings.
  std::function<void(bool)> tunerShown;
  std::function<TunerView()> tunerRead;
  std::function<void(double)> setTunerA4;
  std::function<void(bool)> setTunerMute;
  TunerView tuner;  // the last reading

  // Measured values, fed by the host's timer before pump().
  double inputPeakDb = -999.0;
  std::function<void()> resetPeak;
  double drive[7] = {};
  bool metersValid = false;
  int activeOversampling = 0;
  bool rendering = false;
  // Level meters beside INPUT and OUTPUT (see holdLevels).
  Level inLevel;
  Level outLevel;
  // The inside face's readings. insideReadout: zrv::insideAtRest of the
  // setting at rest (the output tubes' idle current and dissipation per
  // side, the plate supply at rest), refreshed by the shell when that setting
  // changed; all zero until then (the face shows dashes). bPlusVolts: the
  // live plate supply of the running engine (zrv::bPlusOf, carried from the
  // audio thread as the meters are), volts; 0 when not processing (the face
  // then shows insideReadout.bPlusIdle).
  zrv::InsideReadout insideReadout;
  double bPlusVolts = 0.0;

  // Seconds on a steady clock, for the clip lamps' hold and the label tips'
  // delay; the process's steady clock when unset.
  std::function<double()> clock;

  // Fills both curves (120 points in dB re 1 kHz) or empties both while the
  // circuits for them are still being built.
  std::function<void(std::vector<double>& now, std::vector<double>& ref)> requestCurves;
  std::vector<double> curveNow;
  std::vector<double> curveRef;
  std::string plotSignature;
  uint64_t plotGeneration = 0;  // counts invalidateCurves()
  double plotRequestTime = 0.0;
  bool plotStale = false;

  // Interaction.
  int dragKnob = -1;
  double dragStartY = 0.0;
  double dragStartValue = 0.0;
  int hover = -1;
  bool hot = false;
  double lastClickTime = 0.0;
  int lastClickKnob = -2;
  // Label tip: the label under the pointer (-1 none), since when the pointer
  // rests on it, and where (window pixels).
  int tip = -1;
  double tipSince = 0.0;
  double tipX = 0.0;
  double tipY = 0.0;

  // The file browser drawn over the plot, and a drag from a file manager.
  Browser browser;
  Window focusBefore = 0;  // who had the keyboard before the browser took it
  DropState drop;
  PresetBar bar;

  cairo_surface_t* panelCache = nullptr;
  double panelCacheScale = 0.0;
  std::string drawnSignature;

  // Client-side frame the window is painted from (see redraw()).
  cairo_surface_t* backbuffer = nullptr;

  // Full redraws done so far; lets callers see whether a tick repainted.
  uint64_t frames = 0;

  Gui() = default;
  ~Gui();  // releases the window, both surfaces and the faceplate
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  // --- window (gui.cpp) ---
  // Makes the child window of `parent` (0: the root window) on `d`, sized
  // width x height, unmapped, with its cairo surface; replaces any earlier
  // window. Decodes the faceplate on first use. False when d is null or the
  // window could not be made.
  bool attach(Display* d, Window parent, int w, int h);
  // Drops the window and its surfaces (not the faceplate).
  void detach();
  void show();   // map and draw
  void hide();   // unmap
  void resize(int w, int h);
  // Composes the whole frame off-screen and copies it to the window at once.
  void redraw();
  bool loadFaceplate();

  // --- drawing (draw.cpp) ---
  void drawTo(cairo_t* cr);
  // Text describing the control under the pointer, empty for none.
  std::string hoverText() const;
  // The line under the INPUT knob: which input reference is in use.
  std::string referenceText() const;

  // --- the IR strip's buttons and the browser (irstrip.cpp) ---

  // --- the preset bar's actions (presetactions.cpp) ---
  PresetView currentPresets() const;
  void pressPresetButton(int code);
  // A button press over the open list at lower-area units.
  void presetListPress(unsigned button, double xd, double yd);
  // One key while a name is typed; false when it was not for the bar.
  bool presetKey(unsigned long keysym, const char* text, int n);
  // The bar takes the keyboard while a name is typed and gives it back.
  void takeKeyboard();
  void releaseKeyboard();
  // Shows or hides the tuner; a press on it (its box codes).
  void showTuner(bool on);
  void pressTuner(int code);

  // --- input (input.cpp) ---
  // Drains the X events of `display`, applies mouse actions and repaints when
  // something visible changed. Called on every timer tick.
  void pump();
  int hitKnob(double x, double y) const;
  int hitSelector(double x, double y) const;  // selector parameter id or -1
  int hitSwitch(double x, double y) const;    // 0..2, -1 none, -2 column but not lever
  double knobVal(int k) const;
  void setKnob(int k, double pos);
  void moveSwitch(int id, int dir);
  std::string signature() const;
  // The band's buttons (band.h codes): the IR switches, previous / next,
  // the browser.
  void pressButton(int code);
  // Loads the audio file before (dir -1) or after (+1) the current one in
  // its folder; opens the browser when no file is chosen.
  void stepIr(int dir);
  // A file chosen (browser, previous / next, a drop) is meant to be heard:
  // it loads and the cabinet switch goes on.
  void chooseIr(const std::string& path);
  void openBrowser();
  void closeBrowser();
  // One key of the browser (X keysym); false when it was not for it.
  bool browserKey(unsigned long keysym);
  // A mouse button pressed over the browser at lower-area units (xd, yd),
  // at time t (seconds).
  void browserPress(unsigned button, double xd, double yd, double t);
  // What irView() says, or nothing chosen when the instance gave no closure.
  IrView currentIr() const;
  // Peak hold of the drive meters: each level decays by 0.85 per tick unless
  // the new reading is higher.
  void holdDrive(const double meters[7]);
  double now() const;

  // --- level meters (levels.cpp) ---
  // One timer tick's readings: the largest input and output sample
  // magnitudes since the previous tick.
  void holdLevels(double inPeak, double outPeak);

  // --- label tips (tips.cpp) ---
  // The pointer has rested on a label long enough for its tip.
  bool tipShown() const;
  // Pointer motion to (x, y) window pixels over `label` (-1 none).
  void trackTip(double x, double y, int label);

  // --- plot (plot.cpp) ---
  // Asks for new curves when the setting changed (at most every 0.1 s).
  void updateCurves();
  // Forget which setting the curves belong to, so the next frame asks again
  // (after the plot circuits became available). The generation is part of the
  // redraw key: without it an idle editor would never draw that next frame.
  void invalidateCurves() {
    plotSignature.clear();
    ++plotGeneration;
  }
};

}  // namespace zgui
