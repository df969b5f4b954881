#include "zgui/tips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "zgui/draw.h"
#include "zgui/gui.h"
#include "zgui/insidetips.h"
#include "zgui/levels.h"

namespace zgui {

using namespace paint;

bool Gui::tipShown() const { return tip >= 0 && now() - tipSince >= TIP_DELAY_S; }

void Gui::trackTip(double x, double y, int label) {
  // The delay runs while the pointer rests; a tip once shown stays put
  // while the pointer wanders inside its label.
  if (label == tip && tipShown()) return;
  tip = label;
  tipSince = now();
  tipX = x;
  tipY = y;
}

int hitTip(double xd, double yd) {
  for (const TipArea& a : TIP_AREAS)
    if (xd >= a.x0 && xd <= a.x1 && yd >= a.y0 && yd <= a.y1) return a.tip;
  return -1;
}

namespace {

std::string inputLevelBody(const TipState& s) {
  const bool fixedRef = s.v[14] > 0.5;
  const double ref = inputReferenceDb(fixedRef, s.inputPeakDb);
  char inst[32];
  std::snprintf(inst, sizeof inst, "%.0f mV", s.v[11]);
  char buf[512];
  int n;
  if (fixedRef)
    n = std::snprintf(buf, sizeof buf,
                      "Your guitar's peak at the plug-in's input, in dB below full scale. The mark "
                      "is full scale, which reaches the amp as %s (INPUT).",
                      inst);
  else if (s.inputPeakDb < -900)
    n = std::snprintf(buf, sizeof buf,
                      "Your guitar's peak at the plug-in's input, in dB below full scale. The mark "
                      "is your loudest peak so far, which reaches the amp as %s (INPUT); nothing "
                      "heard yet.",
                      inst);
  else
    n = std::snprintf(buf, sizeof buf,
                      "Your guitar's peak at the plug-in's input, in dB below full scale. The mark "
                      "is your loudest peak so far (%.1f dBFS), which reaches the amp as %s "
                      "(INPUT) whatever your interface's gain.",
                      ref, inst);
  std::string body(buf, static_cast<size_t>(std::max(n, 0)));
  if (s.inDb > -900)
    std::snprintf(buf, sizeof buf, " Now %.1f dBFS: %.0f mV at the amp.", s.inDb,
                  s.v[11] * std::pow(10.0, (s.inDb - ref) / 20.0));
  else
    std::snprintf(buf, sizeof buf, " Now silent.");
  body += buf;
  body += " The lamp lights for a second when the input reaches full scale: turn the "
          "interface's gain down.";
  return body;
}

std::string outputLevelBody(const TipState& s) {
  std::string body =
      "The plug-in's output after the OUTPUT knob, in dB below full scale. The lamp lights for a "
      "second when it reaches full scale: turn OUTPUT down.";
  char buf[64];
  if (s.outDb > -900)
    std::snprintf(buf, sizeof buf, " Now %.1f dBFS.", s.outDb);
  else
    std::snprintf(buf, sizeof buf, " Now silent.");
  return body + buf;
}

}  // namespace

TipText tipText(int tip, const TipState& s) {
  if (tip >= TIP_IN_V1) return insideTipText(tip, s.v);
  switch (tip) {
    case TIP_DRIVE:
      return {"DRIVE",
              "How hard each tube stage is pushed: its signal swing as a share of what it can "
              "swing before it clips. 100 % is the white mark; amber from 70 %, red from 100 %, "
              "where the stage distorts. The last row is the power into the speaker's nominal 8 Ω."};
    case TIP_ROW0 + 0:
      return {"V1B INPUT",
              "The first preamp tube, shared by both channels. Your guitar reaches it at the "
              "level set with INPUT."};
    case TIP_ROW0 + 1:
      if (s.v[8] > 0.5)
        return {"V2A OVERDRIVE",
                "The overdrive channel's first gain stage: PREAMP OVERDRIVE sets how hard it is "
                "driven. A second stage (V2B) follows it."};
      return {"V1A NORMAL",
              "The normal channel's gain stage, after the BRIGHT and CRUNCH switches: PREAMP "
              "NORMAL sets how hard it is driven."};
    case TIP_ROW0 + 2:
      return {"V3B", "The stage after the two channels meet. It drives the effects send."};
    case TIP_ROW0 + 3:
      return {"V4B FX RETURN",
              "The stage that brings the signal back up after the effects send (the effects "
              "return). It feeds the tone stack through a cathode follower."};
    case TIP_ROW0 + 4:
      return {"V5 INVERTER",
              "The phase inverter: it splits the signal into the two opposite halves that drive "
              "the two sides of the power amp. The MASTER knob sets how hard it is driven."};
    case TIP_ROW0 + 5:
      return {"6L6GC GRID",
              "The drive at the grids of the four power tubes (the harder-driven side). Over "
              "100 % the power amp clips: the squash and growl of a cranked amp."};
    case TIP_ROW0 + 6:
      return {"POWER INTO 8 Ω",
              "The speaker voltage squared over the speaker's nominal 8 Ω, averaged over a "
              "tenth of a second: the terms the amp is rated in, 100 W into 8 Ω (the white "
              "mark). The simulated speaker is no plain 8 Ω: its impedance rises well above "
              "that at its bass resonance and in the treble, where the amp swings more voltage "
              "for less current. So the power the speaker really takes is less than this "
              "reading, which can pass 100 W: whether the power amp clips, the 6L6GC GRID row "
              "shows."};
    case TIP_OVERSAMPLING:
      return {"OVERSAMPLING",
              "Runs the circuit at 2 or 4 times the session's sample rate while you play: less "
              "harsh aliasing in high-gain sounds, for more CPU. 4X needs more than one core. The "
              "host's Power section rate control can run the power amp at the session's rate "
              "beside a 2X or 4X preamp: a fifth less CPU, a little further from the cleanest "
              "render (offline renders always run the whole amp at its factor)."};
    case TIP_RENDER:
      return {"RENDER",
              "The oversampling used when the host renders offline (bounce, export). AS LIVE "
              "keeps the OVERSAMPLING setting; 8X and 16X take longer and sound cleanest."};
    case TIP_SPEAKER:
      return {"SPEAKER",
              "ON adds the sound-pressure curve of a guitar speaker. OFF gives the voltage at "
              "the speaker terminals, for a cabinet impulse response of your own."};
    case TIP_TAP:
      return {"TAP",
              "Where the sound is taken from. AMP: the whole amplifier, at the speaker. PREAMP: "
              "after the preamp, without power amp and transformer. FX SEND: at the effects "
              "send, before the return stage (V4B) and the tone stack."};
    case TIP_BASS_CK:
      return {"BASS CK",
              "The capacitors across the cathode resistors of V1B, V2A and V3B. 1 \u00b5F, the "
              "original: these stages give less gain to the low bass, for a tight bottom under "
              "high gain. 3.9 \u00b5F keeps more bass through them: a fuller, looser low end."};
    case TIP_INPUT_LEVEL:
      return {"INPUT LEVEL", inputLevelBody(s)};
    case TIP_OUTPUT_LEVEL:
      return {"OUTPUT LEVEL", outputLevelBody(s)};
    case TIP_GATE:
      return {"NOISE GATE",
              "Mutes the hiss and hum between notes, like a pedal in front of the amp. It "
              "listens to the input as your interface delivers it: set THRESHOLD a little above "
              "the noise your input meter shows with the strings muted. It opens at once when "
              "you play and closes RELEASE after the note has died; the lamp shows it open."};
    case TIP_IR:
      return {"CABINET IR",
              "Plays the amp through a recorded speaker cabinet: an impulse response, a short "
              "audio file (WAV, AIFF or FLAC). Choose it with BROWSE, the arrows (the other "
              "files of its folder) or by dropping it here from a file manager. NORMALISE "
              "plays every file equally loud; LEVEL trims it. With SPEAKER OFF the amp's "
              "output is the voltage a real cabinet would get."};
    default:
      return {};
  }
}

namespace {

constexpr double TIP_MAX_W = 320;
constexpr double TIP_PAD = 10;
constexpr double TIP_LINE = 16;
constexpr double TIP_SIZE = 12.5;

// Greedy word wrap at the current font.
std::vector<std::string> wrap(cairo_t* cr, const std::string& text, double width) {
  std::vector<std::string> lines;
  std::string line;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    const std::string tryLine = line.empty() ? word : line + " " + word;
    cairo_text_extents_t e;
    cairo_text_extents(cr, tryLine.c_str(), &e);
    if (e.x_advance > width && !line.empty()) {
      lines.push_back(line);
      line = word;
    } else {
      line = tryLine;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void drawTip(cairo_t* cr, const TipText& t, double ax, double ay) {
  if (t.title.empty()) return;
  font(cr, TIP_SIZE);
  const std::vector<std::string> lines = wrap(cr, t.body, TIP_MAX_W);
  double w = 0;
  for (const std::string& l : lines) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, l.c_str(), &e);
    w = std::max(w, e.x_advance);
  }
  font(cr, TIP_SIZE, true);
  cairo_text_extents_t te;
  cairo_text_extents(cr, t.title.c_str(), &te);
  w = std::max(w, te.x_advance) + 2 * TIP_PAD;
  const double h = TIP_LINE * (1 + lines.size()) + 2 * TIP_PAD - 2;

  // Below and right of the pointer; flipped where the lower area ends.
  double x = ax + 14, y = ay + 20;
  if (x + w > LOW_W - 4) x = ax - 14 - w;
  if (y + h > LOW_H - 4) y = ay - 12 - h;
  x = std::max(x, 4.0);

  roundedRect(cr, x + 3, y + 4, w, h, 6);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_fill(cr);
  roundedRect(cr, x, y, w, h, 6);
  rgb(cr, 36, 39, 46);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.2);
  rgb(cr, 110, 114, 124);
  cairo_stroke(cr);

  double base = y + TIP_PAD + 11;
  rgb(cr, 255, 217, 138);
  left(cr, x + TIP_PAD, base, t.title.c_str());
  font(cr, TIP_SIZE);
  rgb(cr, 232, 234, 238);
  for (const std::string& l : lines) {
    base += TIP_LINE;
    left(cr, x + TIP_PAD, base, l.c_str());
  }
}

}  // namespace zgui
