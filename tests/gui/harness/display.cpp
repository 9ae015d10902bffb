// The GUI test harness: the connection to the X server, its error handler and error traps,
// colours as pixel values, and waiting for the window manager to be ready.
#include "harness.h"

// After the harness: Xlib's macros (None, Bool, Status, ...) must not reach its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "internal.h"

namespace gui {

using detail::FromColourMap;
using detail::HasColourMap;
using detail::Seconds;

namespace {

// Xlib's error handler is process-wide; tests are single-threaded on the X side.
std::atomic<unsigned long> g_error_count{0};
std::atomic<int> g_trap_depth{0};
std::mutex g_error_mutex;
std::string g_last_error;

int RecordError(::Display* dpy, XErrorEvent* event) {
  char text[256] = {0};
  XGetErrorText(dpy, event->error_code, text, sizeof text);
  std::string description =
      Str(text, " (request ", int(event->request_code), ".", int(event->minor_code),
          ", resource 0x", std::hex, event->resourceid, ")");
  {
    std::lock_guard<std::mutex> lock(g_error_mutex);
    g_last_error = description;
  }
  ++g_error_count;
  // Errors outside a trap are unexpected; say so, but never exit like Xlib's default does.
  if (g_trap_depth == 0) std::fprintf(stderr, "gui: X error: %s\n", description.c_str());
  return 0;
}

// Maps a small probe window once and waits until the window manager manages it (WM_STATE).
// The session has seen the manager manage a window of its own before any test runs, so a map
// request is never lost: a probe left unmanaged is the manager's fault to find. Done once per
// display and process.
Outcome WaitForWindowManager(Display& d, const Deadline& deadline = Deadline(20));

}  // namespace

Display::Display(bool wait_for_window_manager) : Display("", wait_for_window_manager) {}

Display::Display(const std::string& name, bool wait_for_window_manager) {
  const char* chosen = name.empty() ? std::getenv("DISPLAY") : name.c_str();
  if (!chosen || !*chosen) throw std::runtime_error("gui::Display: DISPLAY is not set");
  dpy_ = XOpenDisplay(chosen);
  if (!dpy_) throw std::runtime_error(Str("gui::Display: cannot open display ", chosen));
  XSetErrorHandler(RecordError);
  if (wait_for_window_manager) {
    Outcome ready = WaitForWindowManager(*this);
    if (!ready) {
      XCloseDisplay(dpy_);
      throw std::runtime_error("gui::Display: " + ready.error());
    }
  }
}

Display::~Display() {
  if (dpy_) XCloseDisplay(dpy_);
}

WindowId Display::root() const {
  return DefaultRootWindow(dpy_);
}
int Display::width() const {
  return DisplayWidth(dpy_, DefaultScreen(dpy_));
}
int Display::height() const {
  return DisplayHeight(dpy_, DefaultScreen(dpy_));
}

AtomId Display::Atom(const std::string& name) {
  auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  AtomId atom = XInternAtom(dpy_, name.c_str(), False);
  atoms_[name] = atom;
  names_[atom] = name;
  return atom;
}

std::string Display::AtomName(AtomId atom) {
  if (atom == 0) return "";
  auto found = names_.find(atom);
  if (found != names_.end()) return found->second;
  ErrorTrap trap(*this);
  char* name = XGetAtomName(dpy_, atom);
  std::string result = name ? name : "";
  if (name) XFree(name);
  if (trap.Failed()) return "";
  names_[atom] = result;
  atoms_[result] = atom;
  return result;
}

void Display::Sync() {
  XSync(dpy_, False);
}

namespace {

// Position and width of a visual's colour mask, to convert between pixels and 0xRRGGBB.
struct Channel {
  int shift = 0;
  int bits = 0;
};
Channel ChannelOf(unsigned long mask) {
  Channel c;
  if (!mask) return c;
  while (!(mask & 1)) {
    mask >>= 1;
    ++c.shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++c.bits;
  }
  return c;
}
unsigned long ToChannel(unsigned value8, Channel c) {
  unsigned long v = c.bits >= 8 ? (value8 << (c.bits - 8)) : (value8 >> (8 - c.bits));
  return v << c.shift;
}
unsigned FromChannel(unsigned long pixel, Channel c) {
  unsigned long v = (pixel >> c.shift) & ((1ul << c.bits) - 1);
  return c.bits >= 8 ? unsigned(v >> (c.bits - 8)) : unsigned((v * 255) / ((1ul << c.bits) - 1));
}

}  // namespace

bool detail::HasColourMap(_XDisplay* dpy) {
  const int c = DefaultVisual(dpy, DefaultScreen(dpy))->c_class;
  return c != TrueColor && c != DirectColor;
}

Rgb detail::FromColourMap(const XColor& c) {
  return (Rgb(c.red >> 8) << 16) | (Rgb(c.green >> 8) << 8) | Rgb(c.blue >> 8);
}

unsigned long Display::PixelFor(Rgb color) const {
  Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
  if (HasColourMap(dpy_)) {
    XColor c{};
    c.red = static_cast<unsigned short>(((color >> 16) & 0xFF) * 0x101);
    c.green = static_cast<unsigned short>(((color >> 8) & 0xFF) * 0x101);
    c.blue = static_cast<unsigned short>((color & 0xFF) * 0x101);
    XAllocColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &c);  // kept until we go
    return c.pixel;
  }
  return ToChannel((color >> 16) & 0xFF, ChannelOf(visual->red_mask)) |
         ToChannel((color >> 8) & 0xFF, ChannelOf(visual->green_mask)) |
         ToChannel(color & 0xFF, ChannelOf(visual->blue_mask));
}

Rgb Display::ColorOf(unsigned long pixel) const {
  Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
  if (HasColourMap(dpy_)) {
    XColor c{};
    c.pixel = pixel;
    XQueryColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &c);
    return FromColourMap(c);
  }
  return (FromChannel(pixel, ChannelOf(visual->red_mask)) << 16) |
         (FromChannel(pixel, ChannelOf(visual->green_mask)) << 8) |
         FromChannel(pixel, ChannelOf(visual->blue_mask));
}

namespace {

Outcome WaitForWindowManager(Display& d, const Deadline& deadline) {
  static std::set<std::string> ready;  // display names
  std::string name = DisplayString(d.raw());
  if (ready.count(name)) return {};
  // The session starts its manager, if any, before the programs: without a check window on the
  // root there is none to wait for.
  if (WindowManagerName(d).empty()) return {};
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(d.raw(), DefaultScreen(d.raw()));
  ::Window probe = XCreateWindow(d.raw(), d.root(), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel, &attributes);
  XMapWindow(d.raw(), probe);
  d.Sync();
  const bool managed =
      WaitUntil([&] { return GetProperty(d, probe, "WM_STATE").has_value(); }, deadline);
  XDestroyWindow(d.raw(), probe);
  d.Sync();
  if (managed) {
    ready.insert(name);
    // The first synthetic key switches the server to the XTest keyboard, and mutter loses the
    // first key combination it sees after that (its Alt+F4 went unnoticed): tap a harmless key
    // now, before any test presses one.
    KeyCode shift = XKeysymToKeycode(d.raw(), XK_Shift_L);
    XTestFakeKeyEvent(d.raw(), shift, True, CurrentTime);
    XTestFakeKeyEvent(d.raw(), shift, False, CurrentTime);
    d.Sync();
    return {};
  }
  return Fail(Str("no window manager managed a probe window on ", name, " within ",
                  Seconds(deadline.seconds())));
}

}  // namespace

ErrorTrap::ErrorTrap(Display& d) : d_(d) {
  // Errors of earlier requests must not be counted against this trap.
  d_.Sync();
  first_ = g_error_count;
  ++g_trap_depth;
}

ErrorTrap::~ErrorTrap() {
  d_.Sync();  // errors of our requests arrive while we still claim them
  --g_trap_depth;
}

bool ErrorTrap::Failed() {
  d_.Sync();
  return g_error_count != first_;
}

std::string ErrorTrap::LastError() {
  if (!Failed()) return "";
  std::lock_guard<std::mutex> lock(g_error_mutex);
  return g_last_error;
}

}  // namespace gui
