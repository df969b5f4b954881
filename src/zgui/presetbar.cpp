#include "zgui/presetbar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zgui/draw.h"

namespace zgui {

using namespace paint;

std::vector<ListRow> listRows(const PresetView& v) {
  std::vector<ListRow> rows;
  bool factoryTitle = false, ownTitle = false;
  std::string group = "\x01";
  for (size_t i = 0; i < v.items.size(); ++i) {
    const PresetItem& it = v.items[i];
    if (it.factory && !factoryTitle) {
      rows.push_back({"FACTORY", -1});
      factoryTitle = true;
    }
    if (!it.factory && (!ownTitle || it.group != group)) {
      rows.push_back({it.group.empty() ? std::string("MY PRESETS") : "MY PRESETS / " + it.group, -1});
      ownTitle = true;
      group = it.group;
    }
    rows.push_back({it.name, static_cast<int>(i)});
  }
  return rows;
}

int hitPresetBar(double xd, double yd) {
  const double y = yd - PB_Y;
  for (const PbBox& b : PB_BOXES)
    if (xd >= b.x && xd <= b.x + b.w && y >= b.y && y <= b.y + b.h) return b.code;
  return -1;
}

bool inPresetList(double xd, double yd) { return xd >= PL_X0 && xd <= PL_X1 && yd >= PL_Y0 && yd <= PL_Y1; }

int hitPresetList(const PresetBar& b, size_t rows, double xd, double yd) {
  if (!inPresetList(xd, yd) || yd < PL_ROW_Y0) return -1;
  const int r = static_cast<int>(std::floor((yd - PL_ROW_Y0) / PL_ROW_H));
  const int c = static_cast<int>(std::floor((xd - PL_X0 - 20) / PL_COLUMN_W));
  if (r < 0 || r >= PL_ROWS || c < 0 || c >= PL_COLUMNS) return -1;
  const int i = b.listTop + c * PL_ROWS + r;
  return i < static_cast<int>(rows) ? i : -1;
}

void typeText(std::string& text, const char* latin1, int n) {
  for (int i = 0; i < n && text.size() < 120; ++i) {
    const unsigned char c = static_cast<unsigned char>(latin1[i]);
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) continue;
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xc0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
}

void eraseLast(std::string& text) {
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((c & 0xc0) != 0x80) break;
  }
}

namespace {

void box(cairo_t* cr, const PbBox& b, const char* label, bool on, bool hot, bool enabled) {
  roundedRect(cr, b.x, b.y, b.w, b.h, 5);
  on ? rgb(cr, 92, 70, 24) : rgb(cr, 40, 43, 50);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, hot && enabled ? 2.5 : 1.2);
  if (hot && enabled)
    rgb(cr, 255, 211, 77);
  else
    on ? rgb(cr, 200, 150, 60) : rgb(cr, 78, 82, 92);
  cairo_stroke(cr);
  font(cr, 12, on);
  if (!enabled)
    rgb(cr, 120, 124, 132);
  else
    on ? rgb(cr, 255, 217, 138) : rgb(cr, TEXT_SECONDARY);
  centre(cr, b.x + b.w / 2, b.y + b.h / 2 + 4.5, label);
}

void arrow(cairo_t* cr, const PbBox& b, int dir, bool hot) {
  box(cr, b, "", false, hot, true);
  const double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
  cairo_move_to(cr, cx + 4 * dir, cy);
  cairo_line_to(cr, cx - 4 * dir, cy - 6);
  cairo_line_to(cr, cx - 4 * dir, cy + 6);
  cairo_close_path(cr);
  rgb(cr, TEXT_SECONDARY);
  cairo_fill(cr);
}

// The start of a text, cut at the right with an ellipsis to fit `width`.
std::string fitRight(cairo_t* cr, const std::string& text, double width) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  if (e.x_advance <= width) return text;
  std::string s = text;
  do {
    eraseLast(s);
    cairo_text_extents(cr, (s + "\u2026").c_str(), &e);
  } while (!s.empty() && e.x_advance > width);
  return s + "\u2026";
}

}  // namespace

void drawPresetBar(cairo_t* cr, const PresetBar& b, const PresetView& v, int hover, bool caretOn) {
  cairo_rectangle(cr, 0, 0, 1200, PB_H);
  rgb(cr, STRIP_BG);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 0, 1200, 1);
  rgb(cr, 42, 45, 51);
  cairo_fill(cr);

  arrow(cr, PB_BOXES[0], -1, hover == CODE_PB_PREV);
  arrow(cr, PB_BOXES[1], 1, hover == CODE_PB_NEXT);

  const PbBox& f = PB_BOXES[2];
  const bool naming = b.mode == PbMode::SaveAs || b.mode == PbMode::Rename;
  roundedRect(cr, f.x, f.y, f.w, f.h, 4);
  naming ? rgb(cr, 12, 13, 16) : rgb(cr, 16, 17, 20);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, naming || b.listOpen || hover == CODE_PB_NAME ? 2 : 1);
  naming || b.listOpen || hover == CODE_PB_NAME ? rgb(cr, 255, 211, 77) : rgb(cr, 70, 74, 84);
  cairo_stroke(cr);
  font(cr, 13.5, true);
  if (naming) {
    rgb(cr, 240, 242, 246);
    const std::string shown = fitRight(cr, b.text + (caretOn ? "|" : " "), f.w - 20);
    left(cr, f.x + 10, f.y + 19, shown.c_str());
  } else {
    std::string name = v.name.empty() ? std::string("(no preset)") : v.name;
    v.name.empty() ? rgb(cr, TEXT_SECONDARY) : rgb(cr, 255, 217, 138);
    const std::string mark = v.changed ? "   \u2022 changed" : "";
    const std::string shown = fitRight(cr, name, f.w - 120);
    left(cr, f.x + 10, f.y + 19, shown.c_str());
    cairo_text_extents_t e;
    cairo_text_extents(cr, shown.c_str(), &e);
    if (v.changed) {
      font(cr, 12);
      rgb(cr, WARNING);
      left(cr, f.x + 10 + e.x_advance, f.y + 19, mark.c_str());
    }
    // The list's opener.
    const double cx = f.x + f.w - 16, cy = f.y + f.h / 2;
    cairo_move_to(cr, cx - 5, cy - (b.listOpen ? -3 : 3));
    cairo_line_to(cr, cx + 5, cy - (b.listOpen ? -3 : 3));
    cairo_line_to(cr, cx, cy + (b.listOpen ? -3 : 3));
    cairo_close_path(cr);
    rgb(cr, TEXT_SECONDARY);
    cairo_fill(cr);
  }

  if (b.mode == PbMode::Idle) {
    box(cr, PB_BOXES[3], "SAVE", false, hover == CODE_PB_SAVE, true);
    box(cr, PB_BOXES[4], "SAVE AS", false, hover == CODE_PB_SAVE_AS, true);
    box(cr, PB_BOXES[5], "RENAME", false, hover == CODE_PB_RENAME, v.own);
    box(cr, PB_BOXES[6], "DELETE", false, hover == CODE_PB_DELETE, v.own);
  } else {
    const bool del = b.mode == PbMode::ConfirmDelete;
    box(cr, PB_BOXES[3], del ? "DELETE" : "OK", true, hover == CODE_PB_SAVE, true);
    box(cr, PB_BOXES[4], del ? "KEEP" : "CANCEL", false, hover == CODE_PB_SAVE_AS, true);
  }
  box(cr, PB_BOXES[8], "A", v.abActive == 0, hover == CODE_PB_A, true);
  box(cr, PB_BOXES[9], "B", v.abActive == 1, hover == CODE_PB_B, true);
  box(cr, PB_BOXES[10], "A\u2192B", false, hover == CODE_PB_COPY, true);
  box(cr, PB_BOXES[11], "\u21b6", false, hover == CODE_PB_UNDO, v.canUndo);
  box(cr, PB_BOXES[12], "\u21b7", false, hover == CODE_PB_REDO, v.canRedo);
  box(cr, PB_BOXES[13], "TUNER", b.tunerOpen, hover == CODE_PB_TUNER, true);
  {
    const PbBox& r = PB_BOXES[7];
    box(cr, r, "", b.rig, hover == CODE_PB_RIG, true);
    // A check box and its caption, so that the switch reads as one.
    roundedRect(cr, r.x + 7, r.y + 6, 12, 12, 2);
    b.rig ? rgb(cr, 255, 211, 77) : rgb(cr, 24, 26, 30);
    cairo_fill(cr);
    font(cr, 10.5, b.rig);
    b.rig ? rgb(cr, 255, 217, 138) : rgb(cr, TEXT_SECONDARY);
    left(cr, r.x + 24, r.y + 16, "WITH CAB + GATE");
  }

  // What the last action said, the hint while naming or confirming, and the
  // last program change.
  std::string line;
  bool warn = false;
  if (b.mode == PbMode::SaveAs || b.mode == PbMode::Rename)
    line = b.mode == PbMode::SaveAs ? "Enter saves, Esc cancels; folder/name: a group"
                                    : "Enter renames, Esc cancels";
  else if (b.mode == PbMode::ConfirmDelete)
    line = "Delete \u201c" + v.name + "\u201d from your presets?";
  else if (!b.note.empty())
    line = b.note, warn = true;
  else if (!v.message.empty())
    line = v.message, warn = v.messageIsError;
  font(cr, 11.5);
  const double x0 = PB_BOXES[13].x + PB_BOXES[13].w + 10;
  double x1 = 1184;
  if (v.lastProgram >= 0) {
    char pc[32];
    std::snprintf(pc, sizeof pc, "PC %d", v.lastProgram);
    rgb(cr, TEXT_SECONDARY);
    right(cr, x1, 25, pc);
    x1 -= 52;
  }
  if (!line.empty()) {
    warn ? rgb(cr, WARNING) : rgb(cr, TEXT_SECONDARY);
    // Two lines where one does not hold it.
    cairo_text_extents_t e;
    cairo_text_extents(cr, line.c_str(), &e);
    if (e.x_advance <= x1 - x0) {
      left(cr, x0, 25, line.c_str());
    } else {
      size_t cut = line.size() / 2;
      const size_t sp = line.rfind(' ', cut);
      if (sp != std::string::npos && sp > 0) cut = sp;
      left(cr, x0, 17, fitRight(cr, line.substr(0, cut), x1 - x0).c_str());
      left(cr, x0, 32, fitRight(cr, line.substr(cut + (sp != std::string::npos ? 1 : 0)), x1 - x0).c_str());
    }
  }
}

void drawPresetList(cairo_t* cr, const PresetBar& b, const PresetView& v) {
  floatingBox(cr, PL_X0, PL_Y0, PL_X1, PL_Y1, "PRESETS");
  rgb(cr, TEXT_SECONDARY);
  right(cr, PL_X1 - 14, PL_Y0 + 20, "Click a preset to load it \u00b7 the wheel scrolls \u00b7 click the name to close");

  const std::vector<ListRow> rows = listRows(v);
  for (int c = 0; c < PL_COLUMNS; ++c) {
    for (int r = 0; r < PL_ROWS; ++r) {
      const int i = b.listTop + c * PL_ROWS + r;
      if (i >= static_cast<int>(rows.size())) break;
      const ListRow& row = rows[static_cast<size_t>(i)];
      const double x = PL_X0 + 20 + c * PL_COLUMN_W, y = PL_ROW_Y0 + PL_ROW_H * r;
      const bool current = row.item >= 0 && row.item == v.current;
      if (current) {
        cairo_rectangle(cr, x - 6, y, PL_COLUMN_W - 12, PL_ROW_H);
        rgb(cr, 58, 74, 104);
        cairo_fill(cr);
      }
      if (row.item < 0) {
        font(cr, 11.5, true);
        rgb(cr, 150, 200, 255);
      } else {
        font(cr, 12.5, current);
        current ? rgb(cr, 255, 217, 138) : rgb(cr, 232, 234, 238);
      }
      char num[16] = "";
      if (row.item >= 0) std::snprintf(num, sizeof num, "%d", row.item);
      if (row.item >= 0) {
        font(cr, 11);
        rgb(cr, TEXT_SECONDARY);
        right(cr, x + 22, y + 14, num);
        font(cr, 12.5, current);
        current ? rgb(cr, 255, 217, 138) : rgb(cr, 232, 234, 238);
      }
      left(cr, x + (row.item >= 0 ? 30 : 0), y + 14, fitRight(cr, row.text, PL_COLUMN_W - 50).c_str());
    }
  }
  if (rows.size() == 0) {
    rgb(cr, TEXT_SECONDARY);
    left(cr, PL_X0 + 20, PL_ROW_Y0 + 14, "No presets found.");
  }
}

}  // namespace zgui
