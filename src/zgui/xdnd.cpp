#include "zgui/xdnd.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "zgui/uri.h"

namespace zgui {

namespace {

// A reply to the source: a client message on its window.
void tell(Display* d, Window source, Atom type, long l1, long l2, long l3, long l4, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = source;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(w);
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, source, False, NoEventMask, &e);
  XFlush(d);
}

// The whole of a property as bytes (format 8) or atoms (format 32).
bool readProperty(Display* d, Window w, Atom prop, Atom& type, int& format,
                  std::vector<unsigned char>& bytes, std::vector<Atom>& atoms) {
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 1 << 22, False, AnyPropertyType, &type, &format, &n,
                         &after, &data) != Success)
    return false;
  if (data != nullptr) {
    if (format == 8) bytes.assign(data, data + n);
    if (format == 32) {
      const auto* a = reinterpret_cast<const unsigned long*>(data);  // Xlib hands out longs
      atoms.assign(a, a + n);
    }
    XFree(data);
  }
  return true;
}

void forget(DropState& st) {
  st.source = 0;
  st.version = 0;
  st.offersFiles = false;
  st.over = false;
  st.awaiting = false;
}

}  // namespace

void advertiseDrop(Display* d, Window w, DropState& st) {
  const char* names[] = {"XdndAware",    "XdndEnter",       "XdndPosition",     "XdndStatus",
                         "XdndLeave",    "XdndDrop",        "XdndFinished",     "XdndSelection",
                         "XdndTypeList", "XdndActionCopy",  "text/uri-list",    "ZRV_DROPPED"};
  Atom a[12];
  XInternAtoms(d, const_cast<char**>(names), 12, False, a);
  st.aware = a[0];
  st.enter = a[1];
  st.position = a[2];
  st.status = a[3];
  st.leave = a[4];
  st.drop = a[5];
  st.finished = a[6];
  st.selection = a[7];
  st.typeList = a[8];
  st.actionCopy = a[9];
  st.uriList = a[10];
  st.property = a[11];
  const unsigned long version = XDND_VERSION;
  XChangeProperty(d, w, st.aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
}

std::string droppedFile(const std::string& uriList) {
  const std::string host = localHostName();
  for (const std::string& uri : uriLines(uriList))
    if (auto path = fileFromUri(uri, host)) return *path;
  return {};
}

bool dropEvent(Display* d, Window w, DropState& st, const XEvent& ev,
               const std::function<bool(const std::string&)>& load) {
  if (st.aware == 0) return false;
  if (ev.type == SelectionNotify) {
    const XSelectionEvent& s = ev.xselection;
    if (s.requestor != w || s.selection != st.selection || !st.awaiting) return false;
    bool taken = false;
    if (s.property != None) {
      Atom type = None;
      int format = 0;
      std::vector<unsigned char> bytes;
      std::vector<Atom> atoms;
      readProperty(d, w, s.property, type, format, bytes, atoms);
      XDeleteProperty(d, w, s.property);
      const std::string path = droppedFile(std::string(bytes.begin(), bytes.end()));
      if (!path.empty()) taken = load(path);
    }
    const Window source = st.source;
    forget(st);
    if (source != 0) tell(d, source, st.finished, taken ? 1 : 0, taken ? static_cast<long>(st.actionCopy) : 0, 0, 0, w);
    return true;
  }
  if (ev.type != ClientMessage || ev.xclient.window != w || ev.xclient.format != 32) return false;
  const XClientMessageEvent& m = ev.xclient;
  const Atom type = m.message_type;
  const Window from = static_cast<Window>(m.data.l[0]);
  if (type == st.enter) {
    forget(st);
    st.source = from;
    st.version = static_cast<int>((static_cast<unsigned long>(m.data.l[1]) >> 24) & 0xff);
    std::vector<Atom> types;
    if (m.data.l[1] & 1) {
      // More than three types: the source lists them on its window.
      Atom t = None;
      int format = 0;
      std::vector<unsigned char> bytes;
      readProperty(d, from, st.typeList, t, format, bytes, types);
    } else {
      for (int i = 2; i < 5; ++i)
        if (m.data.l[i] != 0) types.push_back(static_cast<Atom>(m.data.l[i]));
    }
    // A source speaks the version the target announced or an older one.
    for (Atom t : types)
      if (t == st.uriList && st.version <= XDND_VERSION) st.offersFiles = true;
    return true;
  }
  if (from != st.source || st.source == 0) return type == st.position || type == st.leave || type == st.drop;
  if (type == st.position) {
    st.over = st.offersFiles;
    // Accept (bit 0) for a copy; an empty box asks for a position message
    // on every move (bit 1), which costs nothing here.
    tell(d, from, st.status, st.offersFiles ? 3 : 2, 0, 0,
         st.offersFiles ? static_cast<long>(st.actionCopy) : 0, w);
    return true;
  }
  if (type == st.leave) {
    forget(st);
    return true;
  }
  if (type == st.drop) {
    st.over = false;
    if (!st.offersFiles) {
      tell(d, from, st.finished, 0, 0, 0, 0, w);
      forget(st);
      return true;
    }
    st.awaiting = true;
    const Time when = st.version >= 1 ? static_cast<Time>(m.data.l[2]) : CurrentTime;
    XConvertSelection(d, st.selection, st.uriList, st.property, w, when);
    XFlush(d);
    return true;
  }
  return false;
}

}  // namespace zgui
