// Files dropped on the editor from a file manager, by the X drag-and-drop
// protocol (XDND, version 5): the editor's window says it takes drops, takes
// text/uri-list while a drag passes over it, asks for the data on the drop
// and hands the first local file to the caller.
#pragma once

#include <functional>
#include <string>

typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef XID Window;
typedef unsigned long Atom;
typedef union _XEvent XEvent;

namespace zgui {

inline constexpr int XDND_VERSION = 5;

struct DropState {
  // Atoms of the protocol, interned by advertiseDrop.
  Atom aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0,
       selection = 0, typeList = 0, actionCopy = 0, uriList = 0, property = 0;
  Window source = 0;       // the drag in progress, 0 none
  int version = 0;         // the source's protocol version
  bool offersFiles = false;  // it offers text/uri-list
  bool over = false;         // it is over the window (drawn as a highlight)
  bool awaiting = false;     // dropped: the data was asked for
};

// Marks `w` as a drop target (XdndAware) and interns the atoms.
void advertiseDrop(Display* d, Window w, DropState& st);

// Handles one event of the protocol for window `w` (client messages from the
// source, the selection data). `load` gets the dropped file's path and says
// whether it took it. False when the event was not a drop event.
bool dropEvent(Display* d, Window w, DropState& st, const XEvent& ev,
               const std::function<bool(const std::string&)>& load);

// The first local file of a text/uri-list, "" none.
std::string droppedFile(const std::string& uriList);

}  // namespace zgui
