// Mouse handling constants shared by the event pump and its tests.
#pragma once

#include <X11/X.h>

namespace zgui {

// What the editor's window listens to. No keys: while the pointer is over
// the editor the host's shortcuts (space for the transport, ctrl+s) must
// reach the host; the open browser and a name being typed add KeyPressMask,
// and so does the host giving the editor's window the keyboard (focus in),
// for undo and redo (Ctrl+Z, Ctrl+Shift+Z).
inline constexpr long EDITOR_EVENTS = ButtonPressMask | ButtonReleaseMask | LeaveWindowMask | PointerMotionMask |
                                      ExposureMask | StructureNotifyMask | FocusChangeMask;

// Position (0..10) a double click puts a knob back to.
double knobDefault(int code);

// Two presses on the same knob closer than this (seconds) are a double click.
inline constexpr double DOUBLE_CLICK_S = 0.35;

// Knob travel per pixel of vertical drag: a faceplate knob spans its range
// over 250 faceplate units, the strip knobs over 200 lower-area units.
double dragFactor(int code, int width);

// Wheel step in knob positions.
inline constexpr double WHEEL_STEP = 0.2;

}  // namespace zgui
