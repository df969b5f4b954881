// X error trap for the editor's own X connections.
//
// Xlib has one error handler per process, shared with the host and every other
// plug-in. While a Guard is alive on a thread, errors on connections we opened
// are counted and swallowed; errors on anybody else's connection are passed on
// to whatever handler was installed before us.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

namespace qfx {

struct Reg {
  std::mutex mutex;
  std::set<Display*> displays;
  std::atomic<uint32_t> errors{0};
};

// Process-wide registry, built on first use (no global constructors).
Reg& reg();

// Nesting depth of Guards on the calling thread.
int& depth();

// The trap's handler; only ever installed by Guard.
int onError(Display* display, XErrorEvent* event);

class Guard {
 public:
  Guard();
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

// XOpenDisplay(nullptr) inside a guard, registered as ours on success.
// Returns null when the server cannot be reached.
Display* open();

// Flushes, unregisters and closes a connection made by open().
void close(Display* display);

}  // namespace qfx
