#include "zgui/xtrap.h"

#include <vector>

namespace qfx {

namespace {
// The handler that was in place when the outermost Guard of this thread
// started; restored when it ends.
thread_local XErrorHandler previousHandler = nullptr;
}  // namespace

Reg& reg() {
  static Reg r;
  return r;
}

int& depth() {
  thread_local int d = 0;
  return d;
}

int onError(Display* display, XErrorEvent* event) {
  Reg& r = reg();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.displays.count(display) != 0) {
      r.errors.fetch_add(1, std::memory_order_relaxed);
      return 0;
    }
  }
  XErrorHandler prev = previousHandler;
  if (prev != nullptr && prev != &onError) return prev(display, event);
  return 0;
}

Guard::Guard() {
  if (depth()++ == 0) {
    XErrorHandler old = XSetErrorHandler(&onError);
    previousHandler = (old == &onError) ? nullptr : old;
  }
}

Guard::~Guard() {
  if (--depth() != 0) return;
  // Errors travel asynchronously: sync every connection of ours so that the
  // replies to requests made inside the guard arrive while we still listen.
  std::vector<Display*> copy;
  {
    Reg& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    copy.assign(r.displays.begin(), r.displays.end());
  }
  for (Display* d : copy) XSync(d, False);
  XErrorHandler h = XSetErrorHandler(previousHandler);
  // Someone replaced our handler while we were inside: leave theirs in place.
  if (h != &onError) XSetErrorHandler(h);
  previousHandler = nullptr;
}

Display* open() {
  Guard guard;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return nullptr;
  Reg& r = reg();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.displays.insert(d);
  return d;
}

void close(Display* display) {
  if (display == nullptr) return;
  Guard guard;
  XSync(display, False);
  {
    Reg& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.displays.erase(display);
  }
  XCloseDisplay(display);
}

}  // namespace qfx
