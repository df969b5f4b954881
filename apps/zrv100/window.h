// The program's top-level X11 window: the plug-in's editor embedded through
// its GUI extension, and below it a status line the program draws itself
// with cairo (server, rate, buffer, latency, xruns, DSP load, the take,
// the metronome, the mute switch and MIDI learn). Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "clap/ext.h"
#include "port_menu.h"

// Kept out of this header so that X11's macros stay in window.cpp.
struct _XDisplay;
struct _cairo_surface;

namespace zrv100 {

struct StatusInfo {
    std::string server;
    uint32_t rate = 0, frames = 0;
    double latencyMs = 0;
    uint32_t xruns = 0;
    float load = 0;
    bool mute = false;
    bool learning = false;
    std::string midi;  // the mappings, or what learn waits for
    bool recording = false, metronome = false;
    std::string practice;  // the take and the metronome (practice.h)
    std::string warning;   // what keeps the program from working as it should
    // The foot-switch mappings in `midi`: where each one's text is (bytes)
    // and which mapping it shows; a click on one switches its mode.
    struct Item {
        size_t at = 0, length = 0;
        int mapping = 0;
    };
    std::vector<Item> switches;
};

// Rec: a take starts or stops; Metronome: on/off (its button's right click:
// beats a bar, its wheel: tempo, with Shift: level); Buffer: the frames
// figure clicked or scrolled (up: larger); Ports: the server's name clicked
// (the port list opens or closes); PortChosen: a port picked in the list;
// SwitchMode: a foot switch's mapping clicked (EditorWindow::clickedMapping).
enum class Click { Nothing, Mute, Learn, Clear, Record, Metronome, MetronomeBeats, TempoUp, TempoDown, LevelUp,
                   LevelDown, BufferUp, BufferDown, Ports, PortChosen, SwitchMode };

struct EditorWindow {
    _XDisplay *dpy = nullptr;
    unsigned long top = 0, status = 0;  // X11 window ids
    unsigned long wmDelete = 0;         // the WM_DELETE_WINDOW atom
    const clap_plugin_t *plugin = nullptr;
    const clap_plugin_gui_t *gui = nullptr;
    bool editor = false;    // the plug-in's editor was created
    bool closed = false;    // the player closed the window
    uint32_t editorW = 0, editorH = 0;
    uint32_t width = 0, height = 0;  // the top-level window's, as the window manager gave it
    bool laidOut = false;
    std::chrono::steady_clock::time_point refitAt{};  // set while an editor's resize request is unanswered
    _cairo_surface *surface = nullptr;
    StatusInfo shown;
    double framesX0 = 0, framesX1 = 0;  // where the status line last drew the buffer size
    double serverX1 = 0;                // and the server's name (from x = 10; 0: not drawn)
    PortMenu ports;
    std::vector<std::pair<double, double>> switchX;  // shown.switches' extents as drawn
    int clickedMapping = -1;  // with Click::SwitchMode
};

constexpr uint32_t kStatusHeight = 46;

// False (after a warning) when there is no display or the plug-in offers no
// X11 editor: the program then runs headless.
bool openWindow(EditorWindow &w, const clap_plugin_t *plugin, const clap_plugin_gui_t *gui, const char *title);
void closeWindow(EditorWindow &w);

// Handles what the X server sent; returns the status line's button the
// player clicked, if any (one per call).
Click pumpWindow(EditorWindow &w);

void drawStatus(EditorWindow &w, const StatusInfo &s);

// The plug-in asks for another editor size (host GUI extension).
bool editorRequestsResize(void *window, uint32_t width, uint32_t height);

}  // namespace zrv100
