#include "zgui/gui.h"

#include <cairo/cairo-xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "zgui/input.h"
#include "zgui/xtrap.h"

namespace zgui {

// Generated at build time from assets/faceplate.jpg.
extern const unsigned char ZRVPANEL_JPG[];
extern const std::size_t ZRVPANEL_JPG_SIZE;

double heightFor(double width) { return (FACE_H + LOW_H * FACE_W / LOW_W) * width / FACE_W; }

void adjustSize(uint32_t& width, uint32_t& height) {
  if (width > MAX_WIDTH - 1)
    width = static_cast<uint32_t>(MAX_WIDTH);
  else if (width <= MIN_WIDTH)
    width = static_cast<uint32_t>(MIN_WIDTH);
  height = static_cast<uint32_t>(std::lround(heightFor(width)));
}

double Gui::now() const {
  if (clock) return clock();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Gui::~Gui() {
  detach();
  if (faceplate != nullptr) cairo_surface_destroy(faceplate);
  faceplate = nullptr;
}

void Gui::detach() {
  if (surface != nullptr) cairo_surface_destroy(surface);
  surface = nullptr;
  if (panelCache != nullptr) cairo_surface_destroy(panelCache);
  panelCache = nullptr;
  panelCacheScale = 0;
  if (backbuffer != nullptr) cairo_surface_destroy(backbuffer);
  backbuffer = nullptr;
  if (window != 0 && display != nullptr) XDestroyWindow(display, window);
  window = 0;
}

bool Gui::attach(Display* d, Window parent, int w, int h) {
  detach();
  if (d == nullptr) return false;
  display = d;
  const int screen = DefaultScreen(d);
  parentWindow = parent != 0 ? parent : RootWindow(d, screen);
  width = w;
  height = h;

  XSetWindowAttributes attr{};
  // No background: the server never clears the window, so nothing flickers
  // between an expose and our frame.
  attr.background_pixmap = None;
  attr.event_mask = EDITOR_EVENTS;
  window = XCreateWindow(d, parentWindow, 0, 0, static_cast<unsigned>(std::max(w, 1)),
                         static_cast<unsigned>(std::max(h, 1)), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWBackPixmap | CWEventMask, &attr);
  if (window == 0) return false;
  // The window copies its parent's visual, which need not be the screen's
  // default one (hosts with composited windows use 32-bit visuals); cairo
  // must render for the visual the window really has.
  Visual* visual = DefaultVisual(d, screen);
  XWindowAttributes wa;
  if (XGetWindowAttributes(d, window, &wa) != 0 && wa.visual != nullptr) visual = wa.visual;
  surface = cairo_xlib_surface_create(d, window, visual, width, height);
  // File managers that look for drop targets below the host's top-level
  // window find the editor by this mark.
  drop = DropState{};
  advertiseDrop(d, window, drop);
  if (faceplate == nullptr) loadFaceplate();
  return true;
}

void Gui::show() {
  if (window == 0 || surface == nullptr) return;
  XMapWindow(display, window);
  XFlush(display);
  redraw();
}

void Gui::hide() {
  if (window == 0) return;
  XUnmapWindow(display, window);
  XFlush(display);
}

void Gui::resize(int w, int h) {
  if (window == 0) return;
  width = w;
  height = h;
  if (surface == nullptr) return;
  XResizeWindow(display, window, static_cast<unsigned>(std::max(w, 1)),
                static_cast<unsigned>(std::max(h, 1)));
  cairo_xlib_surface_set_size(surface, w, h);
  redraw();
}

void Gui::redraw() {
  if (surface == nullptr) return;
  // The frame is composed off-screen and copied to the window in one
  // operation, so the window never shows a half-drawn panel. It is composed
  // in client memory rather than in a group on the Xlib surface: text drawn
  // through XRender makes cairo keep per-connection glyph caches alive for
  // the life of the process, and the pixels stay identical to offline
  // renderings of the editor.
  if (backbuffer != nullptr && (cairo_image_surface_get_width(backbuffer) != width ||
                                cairo_image_surface_get_height(backbuffer) != height)) {
    cairo_surface_destroy(backbuffer);
    backbuffer = nullptr;
  }
  if (backbuffer == nullptr)
    backbuffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1),
                                            std::max(height, 1));
  cairo_t* bc = cairo_create(backbuffer);
  drawTo(bc);
  cairo_destroy(bc);
  cairo_surface_flush(backbuffer);

  cairo_t* cr = cairo_create(surface);
  cairo_set_source_surface(cr, backbuffer, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  XFlush(display);
  ++frames;
}

bool Gui::loadFaceplate() {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load_from_memory(ZRVPANEL_JPG, static_cast<int>(ZRVPANEL_JPG_SIZE), &w,
                                            &h, &n, 3);
  if (px == nullptr) return false;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    stbi_image_free(px);
    return false;
  }
  cairo_surface_flush(img);
  unsigned char* dst = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  for (int y = 0; y < h; ++y) {
    const unsigned char* s = px + static_cast<std::size_t>(y) * w * 3;
    unsigned char* o = dst + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < w; ++x, s += 3, o += 4) {
      // RGB24 is native-endian 32-bit: bytes B, G, R, unused on x86.
      o[0] = s[2];
      o[1] = s[1];
      o[2] = s[0];
      o[3] = 255;
    }
  }
  cairo_surface_mark_dirty(img);
  stbi_image_free(px);
  if (faceplate != nullptr) cairo_surface_destroy(faceplate);
  faceplate = img;
  return true;
}

}  // namespace zgui
