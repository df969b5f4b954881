// Plain explanations of the inside face's controls and readouts: what a
// player hears when they change. A tip shows once the pointer rests on a
// control or its title (the front face keeps its tips for labels).
#pragma once

#include <string>

#include "zgui/tips.h"

namespace zgui {

// Tip ids of the inside face, after the front's (TipId).
enum InsideTipId {
  TIP_IN_V1 = 40,
  TIP_IN_PREAMP,
  TIP_IN_POWER,
  TIP_IN_BIAS,
  TIP_IN_IDLE,
  TIP_IN_RECT,
  TIP_IN_SAG,
  TIP_IN_BPLUS,
  TIP_IN_MAINS,
  TIP_IN_NFB,
  TIP_IN_TAP,
  TIP_IN_LOAD,
  TIP_IN_END
};
static_assert(int(TIP_IN_V1) >= int(TIP_COUNT), "the inside's tips follow the front's");

// Titles and readouts with a tip, in faceplate units.
struct InsideTipArea {
  int tip;
  double x0, y0, x1, y1;
};
inline constexpr InsideTipArea INSIDE_TIP_AREAS[] = {
    {TIP_IN_V1, 20, 220, 140, 252},      {TIP_IN_PREAMP, 150, 220, 330, 252},
    {TIP_IN_POWER, 370, 220, 620, 252},  {TIP_IN_BIAS, 680, 146, 744, 180},
    {TIP_IN_IDLE, 768, 42, 906, 188},    {TIP_IN_RECT, 928, 38, 1030, 56},
    {TIP_IN_BPLUS, 928, 90, 1154, 120},  {TIP_IN_SAG, 936, 200, 1008, 232},
    {TIP_IN_MAINS, 1062, 200, 1134, 232}, {TIP_IN_NFB, 1182, 38, 1340, 56},
    {TIP_IN_TAP, 1182, 104, 1280, 122},  {TIP_IN_LOAD, 1182, 170, 1296, 188},
    {TIP_IN_LOAD, 1182, 222, 1380, 244},  // the note: matched or not
};

// What an inside tip says; v holds the parameters 0..35.
TipText insideTipText(int tip, const double* v);

}  // namespace zgui
