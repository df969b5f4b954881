// The inside face's controls: where they are, what they set and what the
// pointer's line says about them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zgui/insideface.h"
#include "zgui/insidetips.h"

namespace zgui {

namespace {

bool inBox(const FaceBox& b, double x, double y) { return x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h; }

// The group a segmented button belongs to: its first code and parameter.
struct Group {
  int first, param, n;
};
constexpr Group GROUPS[4] = {
    {CODE_IN_RECT, P_RECTIFIER, 2}, {CODE_IN_NFB, P_FEEDBACK, 3}, {CODE_IN_TAP, P_TAP_OHMS, 3}, {CODE_IN_LOAD, P_LOAD_OHMS, 3}};

const Group* groupOf(int code) {
  for (const Group& g : GROUPS)
    if (code >= g.first && code < g.first + g.n) return &g;
  return nullptr;
}

constexpr const char* RECT_NAMES[2] = {"SOLID STATE", "TUBE GZ34"};
constexpr const char* NFB_NAMES[3] = {"STOCK", "LESS", "NONE"};
constexpr const char* OHM_NAMES[3] = {"4 \u03a9", "8 \u03a9", "16 \u03a9"};

int index(double v, int n) { return static_cast<int>(std::clamp(std::lround(v), 0L, static_cast<long>(n - 1))); }

}  // namespace

int insideParam(int code) {
  switch (code) {
    case CODE_IN_V1: return P_V1_TUBE;
    case CODE_IN_PREAMP: return P_PREAMP_TUBES;
    case CODE_IN_POWER: return P_POWER_TUBES;
    case CODE_IN_BIAS: return P_BIAS;
    case CODE_IN_SAG: return P_SAG;
    case CODE_IN_MAINS: return P_MAINS;
    default: break;
  }
  const Group* g = groupOf(code);
  return g ? g->param : -1;
}

int hitInside(Face face, double x, double y) {
  for (const FaceBox& b : TAB_BOXES)
    if (inBox(b, x, y)) return b.code;
  if (face != Face::Inside) return -1;
  for (const FaceBox& b : INSIDE_BOXES)
    if (inBox(b, x, y)) return b.code;
  for (const FaceKnob& k : INSIDE_KNOBS) {
    const double dx = x - k.x, dy = y - k.y, r = k.r + 6;
    if (dx * dx + dy * dy <= r * r) return k.code;
  }
  if (std::abs(y - TUBE_Y) <= 44) {
    for (int i = 0; i < 5; ++i)
      if (std::abs(x - PRE_TUBE_X[i]) <= 24) return i == 0 ? CODE_IN_V1 : CODE_IN_PREAMP;
    for (double tx : POWER_TUBE_X)
      if (std::abs(x - tx) <= 28) return CODE_IN_POWER;
  }
  return -1;
}

double insideKnobPos(int code, double v, const ParamRange& r) {
  v = std::clamp(v, r.min, r.max);
  if (r.max <= r.min) return 0;
  if (code == CODE_IN_SAG && r.min > 0) return 10.0 * std::log(v / r.min) / std::log(r.max / r.min);
  return 10.0 * (v - r.min) / (r.max - r.min);
}

double insideKnobValue(int code, double pos, const ParamRange& r) {
  pos = std::clamp(pos, 0.0, 10.0);
  double v;
  if (code == CODE_IN_SAG && r.min > 0)
    v = std::round(r.min * std::exp(pos / 10.0 * std::log(r.max / r.min)));
  else if (code == CODE_IN_MAINS)
    v = std::round(2.0 * (r.min + pos / 10.0 * (r.max - r.min))) / 2.0;
  else
    v = std::round(10.0 * (r.min + pos / 10.0 * (r.max - r.min))) / 10.0;
  return std::clamp(v, r.min, r.max);
}

double insideBoxFraction(int code, double x, double y) {
  for (const FaceBox& b : INSIDE_BOXES)
    if (b.code == code && inBox(b, x, y)) return (x - b.x) / b.w;
  return 1.0;
}

double insidePressValue(int code, double fx, bool back, double current, const ParamRange& r) {
  const int n = static_cast<int>(std::lround(r.max - r.min)) + 1;
  const int now = index(current - r.min, n);
  if (isInsideStepper(code)) {
    const bool down = back || fx < 1.0 / 3.0;
    return r.min + (now + (down ? n - 1 : 1)) % n;
  }
  if (const Group* g = groupOf(code)) return r.min + std::min(code - g->first, n - 1);
  return current;
}

const char* insideChoiceName(int param, int i) {
  switch (param) {
    case P_PREAMP_TUBES:
      return zrv::PREAMP_TUBE_NAMES[index(i, zrv::PREAMP_TUBE_COUNT)];
    case P_V1_TUBE:
      return i <= 0 ? "AS OTHERS" : zrv::PREAMP_TUBE_NAMES[index(i - 1, zrv::PREAMP_TUBE_COUNT)];
    case P_POWER_TUBES:
      return zrv::POWER_TUBE_NAMES[index(i, zrv::POWER_TUBE_COUNT)];
    case P_RECTIFIER:
      return RECT_NAMES[index(i, 2)];
    case P_FEEDBACK:
      return NFB_NAMES[index(i, 3)];
    case P_TAP_OHMS:
    case P_LOAD_OHMS:
      return OHM_NAMES[index(i, 3)];
    default:
      return "";
  }
}

std::string insideHoverText(int code, const double* v) {
  char buf[160];
  auto name = [&](int p) { return insideChoiceName(p, static_cast<int>(std::lround(v[p]))); };
  switch (code) {
    case CODE_TAB_FRONT:
      return "FRONT: the amplifier's front panel";
    case CODE_TAB_INSIDE:
      return "INSIDE: the tubes, bias, supply and speaker load";
    case CODE_IN_V1:
      std::snprintf(buf, sizeof buf, "V1 TUBE  %s  (click: next, left end: back)", name(P_V1_TUBE));
      return buf;
    case CODE_IN_PREAMP:
      std::snprintf(buf, sizeof buf, "PREAMP TUBES  %s  (V1 to V5)", name(P_PREAMP_TUBES));
      return buf;
    case CODE_IN_POWER:
      std::snprintf(buf, sizeof buf, "POWER TUBES  %s  (all four)", name(P_POWER_TUBES));
      return buf;
    case CODE_IN_BIAS:
      std::snprintf(buf, sizeof buf, "BIAS  %+.1f V  (%s)", v[P_BIAS],
                    v[P_BIAS] > 0.05 ? "hotter" : v[P_BIAS] < -0.05 ? "colder" : "as set for the type");
      return buf;
    case CODE_IN_SAG:
      std::snprintf(buf, sizeof buf, "SAG  %.0f %% of the supply's resistance", v[P_SAG]);
      return buf;
    case CODE_IN_MAINS:
      std::snprintf(buf, sizeof buf, "MAINS  %.1f %% of the nominal voltage", v[P_MAINS]);
      return buf;
    default:
      break;
  }
  if (const Group* g = groupOf(code)) {
    static constexpr const char* TITLE[4] = {"RECTIFIER", "NEGATIVE FEEDBACK", "OUTPUT TAP", "SPEAKER LOAD"};
    std::snprintf(buf, sizeof buf, "%s  %s", TITLE[g - GROUPS], insideChoiceName(g->param, code - g->first));
    return buf;
  }
  return {};
}

int insideTipAt(double x, double y) {
  for (const InsideTipArea& a : INSIDE_TIP_AREAS)
    if (x >= a.x0 && x <= a.x1 && y >= a.y0 && y <= a.y1) return a.tip;
  switch (hitInside(Face::Inside, x, y)) {
    case CODE_IN_V1: return TIP_IN_V1;
    case CODE_IN_PREAMP: return TIP_IN_PREAMP;
    case CODE_IN_POWER: return TIP_IN_POWER;
    case CODE_IN_BIAS: return TIP_IN_BIAS;
    case CODE_IN_SAG: return TIP_IN_SAG;
    case CODE_IN_MAINS: return TIP_IN_MAINS;
    default: break;
  }
  const int c = hitInside(Face::Inside, x, y);
  if (c >= CODE_IN_RECT && c < CODE_IN_NFB) return TIP_IN_RECT;
  if (c >= CODE_IN_NFB && c < CODE_IN_TAP) return TIP_IN_NFB;
  if (c >= CODE_IN_TAP && c < CODE_IN_LOAD) return TIP_IN_TAP;
  if (c >= CODE_IN_LOAD && c < CODE_IN_END) return TIP_IN_LOAD;
  return -1;
}

}  // namespace zgui
