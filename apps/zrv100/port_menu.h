// The status line's port chooser: a list of the server's capture and
// playback ports, drawn over the editor when the server's name is clicked;
// a click on a port picks it for the program's input or one of its
// outputs. Main thread only; the window (window.cpp) hands it its events.
#pragma once

#include <string>
#include <vector>

struct _XDisplay;
struct _cairo_surface;
union _XEvent;

namespace zrv100 {

enum class PortRole { Input, Left, Right };

struct PortRow {
    bool header = false;
    PortRole role = PortRole::Input;
    std::string text;  // a header's title, or the port's full name
    bool used = false; // connected to the program now
};

struct PortMenu {
    unsigned long win = 0;  // 0 while closed
    _cairo_surface *surface = nullptr;
    std::vector<PortRow> rows;
    int chosen = -1;  // the row picked, until the program takes it
};

constexpr int kPortRowHeight = 18;
constexpr int kPortMenuWidth = 360;

// Rows for the three roles: what may feed the input (audio outputs of the
// server's other clients, the sound card's capture first) and where each
// output may go.
std::vector<PortRow> portRows(const std::vector<std::string> &capture, const std::vector<std::string> &playback,
                              const std::string &in, const std::string &left, const std::string &right);

// Opens the list at (x, bottom - its height) in `parent`.
void openPortMenu(PortMenu &m, _XDisplay *dpy, unsigned long parent, int x, int bottom, std::vector<PortRow> rows);
void closePortMenu(PortMenu &m, _XDisplay *dpy);

// True when the event was the menu's (drawn, or a port picked: `chosen`).
bool portMenuEvent(PortMenu &m, _XDisplay *dpy, const _XEvent &e);

}  // namespace zrv100
