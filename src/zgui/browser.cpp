#include "zgui/browser.h"

#include <algorithm>
#include <cmath>

#include "zgui/draw.h"
#include "zgui/irfiles.h"

namespace zgui {

using namespace paint;

std::string& lastBrowsedFolder() {
  // The editor's thread only: every editor of the process runs on the host's
  // main thread.
  static std::string folder;
  return folder;
}

void browseFolder(Browser& b, const std::string& dir, const std::string& select) {
  b.dir = dir;
  b.entries.clear();
  b.selected = 0;
  b.top = 0;
  b.lastClickRow = -1;
  if (dir != "/") b.entries.push_back({"..", true});
  const Listing l = listFolder(dir);
  b.error = l.error;
  for (const std::string& f : l.folders) b.entries.push_back({f, true});
  for (const std::string& f : l.files) b.entries.push_back({f, false});
  for (size_t i = 0; i < b.entries.size(); ++i)
    if (!select.empty() && b.entries[i].name == select) b.selected = static_cast<int>(i);
  moveSelection(b, 0);
  if (l.error.empty()) lastBrowsedFolder() = dir;
}

std::string startFolder(const std::string& currentFile) {
  if (!currentFile.empty()) {
    const std::string dir = folderOf(currentFile);
    if (isFolder(dir)) return dir;
  }
  if (isFolder(lastBrowsedFolder())) return lastBrowsedFolder();
  return homeFolder();
}

void moveSelection(Browser& b, int delta) {
  const int n = static_cast<int>(b.entries.size());
  b.selected = n == 0 ? 0 : std::clamp(b.selected + delta, 0, n - 1);
  if (b.selected < b.top) b.top = b.selected;
  if (b.selected >= b.top + BR_ROWS) b.top = b.selected - BR_ROWS + 1;
  b.top = std::clamp(b.top, 0, std::max(n - BR_ROWS, 0));
}

void scrollBrowser(Browser& b, int delta) {
  const int n = static_cast<int>(b.entries.size());
  b.top = std::clamp(b.top + delta, 0, std::max(n - BR_ROWS, 0));
}

void toParent(Browser& b) {
  if (b.dir == "/" || b.dir.empty()) return;
  const std::string from = nameOf(b.dir);
  browseFolder(b, folderOf(b.dir), from);
}

std::string activate(Browser& b) {
  if (b.selected < 0 || b.selected >= static_cast<int>(b.entries.size())) return {};
  const BrowserEntry e = b.entries[static_cast<size_t>(b.selected)];
  if (e.name == "..") {
    toParent(b);
    return {};
  }
  if (e.folder) {
    browseFolder(b, joinPath(b.dir, e.name));
    return {};
  }
  return joinPath(b.dir, e.name);
}

bool inBrowser(double xd, double yd) { return xd >= BR_X0 && xd <= BR_X1 && yd >= BR_Y0 && yd <= BR_Y1; }

bool onBrowserClose(double xd, double yd) {
  return xd >= BR_CLOSE_X0 && xd <= BR_CLOSE_X0 + BR_CLOSE_W && yd >= BR_CLOSE_Y0 &&
         yd <= BR_CLOSE_Y0 + BR_CLOSE_H;
}

int browserRow(const Browser& b, double xd, double yd) {
  if (xd < BR_X0 + 8 || xd > BR_X1 - 20 || yd < BR_ROW_Y0) return -1;
  const int r = static_cast<int>(std::floor((yd - BR_ROW_Y0) / BR_ROW_H));
  if (r >= BR_ROWS) return -1;
  const int i = b.top + r;
  return i < static_cast<int>(b.entries.size()) ? i : -1;
}

namespace {

// The end of a long text, cut at the left with an ellipsis to fit `width`.
std::string fitLeft(cairo_t* cr, const std::string& text, double width) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  if (e.x_advance <= width) return text;
  size_t from = 0;
  std::string s;
  do {
    ++from;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    s = "\u2026" + text.substr(from);
    cairo_text_extents(cr, s.c_str(), &e);
  } while (e.x_advance > width && from < text.size());
  return s;
}

}  // namespace

void drawBrowser(cairo_t* cr, const Browser& b, const std::string& loaded) {
  floatingBox(cr, BR_X0, BR_Y0, BR_X1, BR_Y1, "IMPULSE RESPONSES");
  font(cr, 12.5);
  rgb(cr, 232, 234, 238);
  left(cr, BR_X0 + 200, BR_Y0 + 20, fitLeft(cr, b.dir, BR_CLOSE_X0 - BR_X0 - 220).c_str());

  // Close box.
  roundedRect(cr, BR_CLOSE_X0, BR_CLOSE_Y0, BR_CLOSE_W, BR_CLOSE_H, 4);
  rgb(cr, 52, 56, 64);
  cairo_fill(cr);
  cairo_set_line_width(cr, 2);
  rgb(cr, 220, 222, 226);
  const double cx = BR_CLOSE_X0 + BR_CLOSE_W / 2, cy = BR_CLOSE_Y0 + BR_CLOSE_H / 2;
  cairo_move_to(cr, cx - 5, cy - 5);
  cairo_line_to(cr, cx + 5, cy + 5);
  cairo_move_to(cr, cx + 5, cy - 5);
  cairo_line_to(cr, cx - 5, cy + 5);
  cairo_stroke(cr);

  const int n = static_cast<int>(b.entries.size());
  const std::string loadedName = folderOf(loaded) == b.dir ? nameOf(loaded) : std::string();
  for (int r = 0; r < BR_ROWS && b.top + r < n; ++r) {
    const int i = b.top + r;
    const BrowserEntry& e = b.entries[static_cast<size_t>(i)];
    const double y = BR_ROW_Y0 + BR_ROW_H * r;
    if (i == b.selected) {
      cairo_rectangle(cr, BR_X0 + 8, y, BR_X1 - BR_X0 - 28, BR_ROW_H);
      rgb(cr, 58, 74, 104);
      cairo_fill(cr);
    }
    const bool current = !e.folder && e.name == loadedName;
    font(cr, 12.5, current);
    if (e.folder)
      rgb(cr, 150, 200, 255);
    else if (current)
      rgb(cr, 255, 217, 138);
    else
      rgb(cr, 232, 234, 238);
    std::string text = e.name == ".." ? "\u2190 parent folder" : e.name;
    if (e.folder && e.name != "..") text += "/";
    left(cr, BR_X0 + 18, y + 15, fitLeft(cr, text, BR_X1 - BR_X0 - 60).c_str());
  }
  if (n > BR_ROWS) {
    const double track = BR_ROWS * BR_ROW_H;
    const double h = std::max(track * BR_ROWS / n, 12.0);
    const double y = BR_ROW_Y0 + (track - h) * b.top / double(n - BR_ROWS);
    roundedRect(cr, BR_X1 - 14, y, 6, h, 3);
    rgb(cr, 110, 114, 124);
    cairo_fill(cr);
  }

  font(cr, 12);
  if (!b.error.empty()) {
    rgb(cr, WARNING);
    left(cr, BR_X0 + 18, BR_ROW_Y0 + BR_ROW_H * (n > 0 ? 1 : 0) + 15,
         ("This folder cannot be read: " + b.error).c_str());
  } else if (n <= 1) {
    rgb(cr, TEXT_SECONDARY);
    left(cr, BR_X0 + 18, BR_ROW_Y0 + BR_ROW_H * n + 15, "No folders or audio files here.");
  }
  rgb(cr, TEXT_SECONDARY);
  left(cr, BR_X0 + 14, BR_Y1 - 10,
       "Click a folder to open it, a file to choose it, double-click to load \u00b7 keys: "
       "\u2191 \u2193, Enter opens or loads, Backspace goes up, Esc closes");
}

}  // namespace zgui
