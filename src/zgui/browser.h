// The impulse-response browser drawn over the plot: one folder's sub-folders
// and audio files, walked with the mouse or the keyboard. Listing happens on
// the editor's thread when a folder is entered.
#pragma once

#include <cairo/cairo.h>

#include <string>
#include <vector>

namespace zgui {

struct BrowserEntry {
  std::string name;  // ".." for the parent folder
  bool folder = false;
};

struct Browser {
  bool open = false;
  std::string dir;                    // folder shown, absolute
  std::vector<BrowserEntry> entries;  // "..", folders, then audio files
  std::string error;                  // why `dir` could not be read, "" fine
  int selected = 0;                   // row index into entries
  int top = 0;                        // first row in view
  // Double click on a row: time (s) and row of the previous press.
  double lastClickTime = -1e30;
  int lastClickRow = -1;
};

// Overlay geometry in lower-area units (the plot spans y 240..540).
inline constexpr double BR_X0 = 40, BR_X1 = 1160, BR_Y0 = 246, BR_Y1 = 534;
inline constexpr double BR_ROW_Y0 = 282, BR_ROW_H = 20;
inline constexpr int BR_ROWS = 11;
inline constexpr double BR_CLOSE_X0 = 1126, BR_CLOSE_Y0 = 250, BR_CLOSE_W = 28, BR_CLOSE_H = 24;

// Shows `dir` (listing it now), with the row named `select` chosen if there
// is one, else the first. The last folder shown is remembered for the next
// browser that has no better place to start.
void browseFolder(Browser& b, const std::string& dir, const std::string& select = "");

// Where a browser starts: the folder of the current file if it exists, else
// the folder last shown, else $HOME.
std::string startFolder(const std::string& currentFile);
// The folder last shown in this process ("" none); settable for tests.
std::string& lastBrowsedFolder();

// Moves the selection by `delta` rows (clamped) and scrolls it into view.
void moveSelection(Browser& b, int delta);
// Scrolls the view by `delta` rows without moving the selection.
void scrollBrowser(Browser& b, int delta);

// What activating (Enter, double click) the selected row asks for: a folder
// is entered here; a file's absolute path is returned for loading ("" none).
std::string activate(Browser& b);
// To the parent folder, its row for where we came from selected.
void toParent(Browser& b);

// The row under a point of the lower area, -1 none.
int browserRow(const Browser& b, double xd, double yd);
bool inBrowser(double xd, double yd);
bool onBrowserClose(double xd, double yd);

// Draws the overlay (lower-area units); `loaded` is the file now chosen,
// marked in the list.
void drawBrowser(cairo_t* cr, const Browser& b, const std::string& loaded);

}  // namespace zgui
