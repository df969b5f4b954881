// The preset bar under the plot: the current preset's name (with a mark once
// the sound differs from it), previous / next, the list of presets drawn
// over the plot, Save, Save as and Rename (a name typed in the bar), Delete
// with a confirmation, and the "with cabinet and gate" switch for saving.
// Coordinates are lower-area units; the bar starts at PB_Y.
#pragma once

#include <cairo/cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zgui {

// One preset of the list, in the order program changes count.
struct PresetItem {
  std::string name;
  std::string group;  // "" top of its folder, else the player's subfolder
  bool factory = false;
};

// The instance's presets as the editor shows them.
struct PresetView {
  std::vector<PresetItem> items;
  int current = -1;      // index in items; -1 none (or a file from elsewhere)
  std::string name;      // the preset loaded last, "" none
  bool own = false;      // it is the player's: Save, Rename and Delete act on it
  bool changed = false;  // the sound differs from what it set
  std::string message;   // what the last action said, "" fine
  bool messageIsError = false;
  int lastProgram = -1;  // the last program change received (0-based), -1 none
  int abActive = 0;      // 0 A plays, 1 B
  bool canUndo = false, canRedo = false;
  uint64_t generation = 0;  // changes whenever any field above changes
};

inline constexpr double PB_Y = 540;
inline constexpr double PB_H = 40;

// Control codes for hover (beside draw.h's and band.h's).
inline constexpr int CODE_PB_PREV = 60;
inline constexpr int CODE_PB_NEXT = 61;
inline constexpr int CODE_PB_NAME = 62;  // opens the list; the text field while naming
inline constexpr int CODE_PB_SAVE = 63;  // OK while naming, DELETE while confirming
inline constexpr int CODE_PB_SAVE_AS = 64;  // CANCEL / KEEP
inline constexpr int CODE_PB_RENAME = 65;
inline constexpr int CODE_PB_DELETE = 66;
inline constexpr int CODE_PB_RIG = 67;
inline constexpr int CODE_PB_A = 68;
inline constexpr int CODE_PB_B = 69;
inline constexpr int CODE_PB_COPY = 70;  // A to B
inline constexpr int CODE_PB_UNDO = 71;
inline constexpr int CODE_PB_REDO = 72;
inline constexpr int CODE_PB_TUNER = 73;

struct PbBox {
  int code;
  double x, y, w, h;  // bar units
};
inline constexpr PbBox PB_BOXES[14] = {
    {CODE_PB_PREV, 16, 8, 30, 24},     {CODE_PB_NEXT, 50, 8, 30, 24},
    {CODE_PB_NAME, 88, 6, 262, 28},    {CODE_PB_SAVE, 358, 8, 54, 24},
    {CODE_PB_SAVE_AS, 418, 8, 70, 24}, {CODE_PB_RENAME, 494, 8, 68, 24},
    {CODE_PB_DELETE, 568, 8, 62, 24},  {CODE_PB_RIG, 636, 8, 128, 24},
    {CODE_PB_A, 774, 8, 26, 24},       {CODE_PB_B, 802, 8, 26, 24},
    {CODE_PB_COPY, 832, 8, 42, 24},    {CODE_PB_UNDO, 884, 8, 28, 24},
    {CODE_PB_REDO, 916, 8, 28, 24},    {CODE_PB_TUNER, 954, 8, 60, 24}};

// What the bar is doing: showing, taking a name for Save as or Rename, or
// asking whether to delete.
enum class PbMode { Idle, SaveAs, Rename, ConfirmDelete };

struct PresetBar {
  PbMode mode = PbMode::Idle;
  std::string text;      // the name being typed (UTF-8)
  bool rig = false;      // save with cabinet and gate
  bool listOpen = false;
  int listTop = 0;       // first row of the list in view
  std::string note;      // the editor's own line (a refused action), "" none
  bool tunerOpen = false;  // the tuner is drawn over the plot
};

// The list drawn over the plot: group titles and presets.
inline constexpr double PL_X0 = 40, PL_X1 = 1160, PL_Y0 = 246, PL_Y1 = 534;
inline constexpr double PL_ROW_Y0 = 276, PL_ROW_H = 19;
inline constexpr int PL_ROWS = 12;
inline constexpr int PL_COLUMNS = 2;
inline constexpr double PL_COLUMN_W = (PL_X1 - PL_X0 - 40) / PL_COLUMNS;

struct ListRow {
  std::string text;
  int item = -1;  // preset index, -1 for a group title
};
// The list's rows: "FACTORY", its presets, "MY PRESETS" (and one title per
// subfolder), theirs.
std::vector<ListRow> listRows(const PresetView& v);

// The bar control under a point of the lower area, -1 none.
int hitPresetBar(double xd, double yd);
// The list row under a point (index into listRows), -1 none.
int hitPresetList(const PresetBar& b, size_t rows, double xd, double yd);
bool inPresetList(double xd, double yd);

// Appends typed text (Latin-1 bytes from the keyboard) as UTF-8; removes the
// last character.
void typeText(std::string& text, const char* latin1, int n);
void eraseLast(std::string& text);

// Draws the bar with its origin at the bar's top left, and the list.
void drawPresetBar(cairo_t* cr, const PresetBar& b, const PresetView& v, int hover, bool caretOn);
void drawPresetList(cairo_t* cr, const PresetBar& b, const PresetView& v);

}  // namespace zgui
