// The GUI test harness: finding the windows of a process, their state and geometry, and helper
// windows of the test's own.
#include "harness.h"

// After the harness: Xlib's macros (None, Bool, Status, ...) must not reach its templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "internal.h"

namespace gui {

using detail::Seconds;

// ---------------------------------------------------------------------------------------------
// Finding windows.

namespace {

std::vector<WindowId> Children(Display& d, WindowId w) {
  ErrorTrap trap(d);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<WindowId> result;
  if (XQueryTree(d.raw(), w, &root, &parent, &children, &count) && !trap.Failed())
    result.assign(children, children + count);
  if (children) XFree(children);
  return result;
}

bool HasWmState(Display& d, WindowId w) {
  return GetProperty(d, w, "WM_STATE").has_value();
}

// The client inside a window manager frame: the first descendant carrying WM_STATE.
std::optional<WindowId> ClientInside(Display& d, WindowId frame) {
  for (WindowId child : Children(d, frame)) {
    if (HasWmState(d, child)) return child;
    if (auto inner = ClientInside(d, child)) return inner;
  }
  return std::nullopt;
}

std::string Describe(Display& d, WindowId w) {
  auto title = Title(d, w);
  auto pid = WmPid(d, w);
  return Str("0x", std::hex, w, std::dec, " \"", title.value_or(""), "\" pid ", pid ? *pid : 0,
             Viewable(d, w) ? " viewable" : " not viewable");
}

// Top-level client windows owned by `pid` (by _NET_WM_PID), bottom to top. Clients are found
// the ICCCM way: a child of the root with WM_STATE, or the WM_STATE window inside a window
// manager frame; a root child without any (not yet managed, or override-redirect) counts too.
std::vector<WindowId> ClientWindows(Display& d, pid_t pid) {
  std::vector<WindowId> clients;
  for (WindowId top : Children(d, d.root())) {
    WindowId client = top;
    if (!HasWmState(d, top)) client = ClientInside(d, top).value_or(top);
    if (pid == 0 || WmPid(d, client) == pid) clients.push_back(client);
  }
  return clients;
}

}  // namespace

std::vector<WindowId> FindWindows(Display& d, const WindowQuery& query) {
  std::vector<WindowId> found;
  for (WindowId w : ClientWindows(d, query.pid)) {
    if (query.pid == 0 && !WmPid(d, w)) continue;  // not a client of any process we know
    if (query.title && Title(d, w) != *query.title) continue;
    if (query.viewable && !Viewable(d, w)) continue;
    found.push_back(w);
  }
  return found;
}

Result<WindowId> WaitForWindow(Display& d, const WindowQuery& query, const Deadline& deadline) {
  std::vector<WindowId> found;
  WaitUntil(
      [&] {
        found = FindWindows(d, query);
        return found.size() == 1;
      },
      deadline, std::chrono::milliseconds(20));
  if (found.size() == 1) return found[0];
  std::string wanted = Str("pid ", query.pid, query.title ? " title \"" + *query.title + "\"" : "",
                           query.viewable ? " viewable" : "");
  std::string seen;
  for (WindowId w : ClientWindows(d, query.pid)) seen += "\n  " + Describe(d, w);
  if (seen.empty()) seen = " none";
  return Fail(Str(found.empty() ? "no window" : Str(found.size(), " windows"), " matching ", wanted,
                  " after ", Seconds(deadline.seconds()), "; windows of the pid:", seen));
}

bool Viewable(Display& d, WindowId w) {
  ErrorTrap trap(d);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d.raw(), w, &attributes) || trap.Failed()) return false;
  return attributes.map_state == IsViewable;
}

Outcome WaitViewable(Display& d, WindowId w, const Deadline& deadline) {
  return WaitFor(
      Str("window 0x", std::hex, w, " to become viewable"), [&] { return Viewable(d, w); },
      deadline);
}
Outcome WaitUnmapped(Display& d, WindowId w, const Deadline& deadline) {
  return WaitFor(
      Str("window 0x", std::hex, w, " to be unmapped or destroyed"),
      [&] { return !Viewable(d, w); }, deadline);
}

void UnmapClient(Display& d, WindowId w) {
  XUnmapWindow(d.raw(), w);
  d.Sync();
}

void MapClient(Display& d, WindowId w) {
  XMapWindow(d.raw(), w);
  d.Sync();
}

Outcome WaitUnmanaged(Display& d, WindowId w, const Deadline& deadline) {
  return WaitFor(
      Str("the window manager to let go of window 0x", std::hex, w),
      [&] {
        auto clients = GetCardinals(d, d.root(), "_NET_CLIENT_LIST");
        return std::find(clients.begin(), clients.end(), long(w)) == clients.end();
      },
      deadline);
}

// ---------------------------------------------------------------------------------------------
// Geometry.

std::optional<Rect> ClientRect(Display& d, WindowId w) {
  ErrorTrap trap(d);
  XWindowAttributes attributes;
  int x = 0, y = 0;
  ::Window child = 0;
  if (!XGetWindowAttributes(d.raw(), w, &attributes) ||
      !XTranslateCoordinates(d.raw(), w, d.root(), 0, 0, &x, &y, &child) || trap.Failed())
    return std::nullopt;
  return Rect{x, y, attributes.width, attributes.height};
}

std::optional<FrameExtents> GetFrameExtents(Display& d, WindowId w) {
  auto items = GetCardinals(d, w, "_NET_FRAME_EXTENTS");
  if (items.size() < 4) return std::nullopt;
  return FrameExtents{int(items[0]), int(items[1]), int(items[2]), int(items[3])};
}

std::optional<Rect> FrameRect(Display& d, WindowId w) {
  auto client = ClientRect(d, w);
  if (!client) return std::nullopt;
  FrameExtents e = GetFrameExtents(d, w).value_or(FrameExtents{});
  return Rect{client->x - e.left, client->y - e.top, client->width + e.left + e.right,
              client->height + e.top + e.bottom};
}

std::optional<WindowId> TopLevelAncestor(Display& d, WindowId w) {
  for (;;) {
    ErrorTrap trap(d);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool ok = XQueryTree(d.raw(), w, &root, &parent, &children, &count) && !trap.Failed();
    if (children) XFree(children);
    if (!ok) return std::nullopt;
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

std::optional<std::string> NotShownWhole(Display& d, WindowId w) {
  const std::optional<Rect> client = ClientRect(d, w);
  if (!client) return "no such window";
  for (WindowId a = w;;) {
    ErrorTrap trap(d);
    XWindowAttributes attributes;
    ::Window root = 0, parent = 0, *children = nullptr, child = 0;
    unsigned count = 0;
    int x = 0, y = 0;
    bool ok = XGetWindowAttributes(d.raw(), a, &attributes) &&
              XTranslateCoordinates(d.raw(), a, d.root(), 0, 0, &x, &y, &child) &&
              XQueryTree(d.raw(), a, &root, &parent, &children, &count) && !trap.Failed();
    if (children) XFree(children);
    if (!ok) return Str("window 0x", std::hex, a, " gone");
    const Rect r{x, y, attributes.width, attributes.height};
    if (attributes.map_state != IsViewable)
      return Str(a == w ? "" : "its ancestor ", "0x", std::hex, a, std::dec, " (", r,
                 ") not viewable");
    if (client->x < r.x || client->y < r.y || client->x + client->width > r.x + r.width ||
        client->y + client->height > r.y + r.height)
      return Str("its ancestor 0x", std::hex, a, std::dec, " (", r, ") cuts off part of ", *client);
    if (parent == root || parent == 0) return std::nullopt;
    a = parent;
  }
}

Outcome WaitForSettled(Display& d, WindowId w, const Deadline& deadline,
                       std::chrono::milliseconds quiet) {
  std::optional<Rect> last;
  auto since = std::chrono::steady_clock::now();
  auto same = [](const std::optional<Rect>& a, const std::optional<Rect>& b) {
    return a && b && a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
  };
  // A window of fixed size (the same least and greatest size in WM_NORMAL_HINTS) has not
  // settled before it has that size, however long a busy window manager leaves it otherwise.
  std::optional<std::pair<long, long>> fixed;
  const std::vector<long> hints = GetCardinals(d, w, "WM_NORMAL_HINTS");
  constexpr long kMinSize = 1L << 4, kMaxSize = 1L << 5;  // PMinSize, PMaxSize
  if (hints.size() >= 9 && (hints[0] & kMinSize) && (hints[0] & kMaxSize) && hints[5] == hints[7] &&
      hints[6] == hints[8])
    fixed = std::make_pair(hints[5], hints[6]);
  std::optional<std::string> hidden;
  Outcome settled = WaitFor(
      Str("window 0x", std::hex, w, " to be shown whole and stay in one place"),
      [&] {
        auto now = std::chrono::steady_clock::now();
        auto rect = ClientRect(d, w);
        if (rect && fixed && (rect->width != fixed->first || rect->height != fixed->second))
          rect.reset();
        // Not settled while the manager's frame still cuts the window off (kwin maps a new
        // frame at 0,0 with the client in a 1x1 wrapper, and sizes and moves it after).
        hidden = rect ? NotShownWhole(d, w) : std::nullopt;
        if (hidden) rect.reset();
        if (!same(rect, last)) {
          last = rect;
          since = now;
        }
        return rect && now - since >= quiet;
      },
      deadline);
  if (settled || !hidden) return settled;
  return Fail(Str(settled.error(), ": ", *hidden));
}

Outcome WaitForClientRect(Display& d, WindowId w, const std::function<bool(const Rect&)>& done,
                          const Deadline& deadline) {
  std::optional<Rect> last;
  if (WaitUntil(
          [&] {
            last = ClientRect(d, w);
            return last && done(*last);
          },
          deadline))
    return {};
  return Fail(Str("timed out after ", Seconds(deadline.seconds()),
                  " waiting for the client rect of 0x", std::hex, w, std::dec, "; last seen ",
                  last ? Str(*last) : "no window"));
}

// ---------------------------------------------------------------------------------------------
// Helper windows.

HelperWindow::HelperWindow(Display& d, const Rect& client, Rgb color, const std::string& title)
    : d_(d), client_(client), color_(color) {
  ::Display* dpy = d.raw();
  XSetWindowAttributes attributes{};
  attributes.background_pixel = d.PixelFor(color);
  attributes.event_mask = StructureNotifyMask;
  id_ = XCreateWindow(dpy, d.root(), client.x, client.y, unsigned(client.width),
                      unsigned(client.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWEventMask, &attributes);

  // A program-specified position with static gravity puts the client area itself at `client`.
  XSizeHints* size = XAllocSizeHints();
  size->flags = USPosition | PPosition | USSize | PSize | PWinGravity;
  size->x = client.x;
  size->y = client.y;
  size->width = client.width;
  size->height = client.height;
  size->win_gravity = StaticGravity;
  XSetWMNormalHints(dpy, id_, size);
  XFree(size);

  XStoreName(dpy, id_, title.c_str());
  XChangeProperty(dpy, id_, d.Atom("_NET_WM_NAME"), d.Atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
  XClassHint class_hint{const_cast<char*>("gui-harness"), const_cast<char*>("GuiHarness")};
  XSetClassHint(dpy, id_, &class_hint);
  // Without WM_DELETE_WINDOW a close request makes the window manager kill the client, which
  // here is the test process's own connection.
  ::Atom protocols[] = {d.Atom("WM_DELETE_WINDOW")};
  XSetWMProtocols(dpy, id_, protocols, 1);
  long pid = long(getpid());
  XChangeProperty(dpy, id_, d.Atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  d.Sync();
}

HelperWindow::~HelperWindow() {
  Destroy();
}

Outcome HelperWindow::Show(const Deadline& deadline) {
  XMapWindow(d_.raw(), id_);
  d_.Sync();
  if (auto shown = WaitViewable(d_, id_, deadline); !shown) return shown;
  // Viewable is not yet visible: wait until the window manager has placed it and its
  // background shows at its centre. The centre is looked up anew each time: a loaded kwin
  // frames a new window at 0,0 first and moves it to its place in a second frame.
  std::optional<Point> centre;
  Rgb seen = 0;
  if (WaitUntil(
          [&] {
            const std::optional<Rect> rect = ClientRect(d_, id_);
            if (!rect) return false;
            centre = Point{rect->x + rect->width / 2, rect->y + rect->height / 2};
            if (!Rect{0, 0, d_.width(), d_.height()}.Contains(*centre)) return true;
            seen = ReadPixel(d_, *centre);
            return seen == color_;
          },
          deadline))
    return {};
  if (!centre) return Fail("helper window vanished");
  return Fail(Str("pixel ", *centre, " is ", Hex(seen), ", expected ", Hex(color_), " (waited ",
                  Seconds(deadline.seconds()), ")"));
}

Outcome HelperWindow::Raise(const Deadline& deadline) {
  return Activate(d_, id_, deadline);
}

void HelperWindow::FillRect(const Rect& local, Rgb color) {
  GC gc = XCreateGC(d_.raw(), id_, 0, nullptr);
  XSetForeground(d_.raw(), gc, d_.PixelFor(color));
  XFillRectangle(d_.raw(), id_, gc, local.x, local.y, unsigned(local.width),
                 unsigned(local.height));
  XFreeGC(d_.raw(), gc);
  d_.Sync();
}

void HelperWindow::Destroy() {
  if (!id_) return;
  WindowId id = std::exchange(id_, 0);
  auto managed = [&] {
    auto clients = GetCardinals(d_, d_.root(), "_NET_CLIENT_LIST");
    return std::find(clients.begin(), clients.end(), long(id)) != clients.end();
  };
  bool was_managed = managed();
  {
    ErrorTrap trap(d_);
    XDestroyWindow(d_.raw(), id);
  }
  // A later connection gets the same window ids; openbox must have let go of this one first,
  // or it takes the next window with this id for the old one (seen: old place and size). For
  // the same reason a test that maps a window waits until it is shown before destroying it:
  // a map the manager has not handled yet would be handled for the next window of that id.
  if (was_managed) WaitUnmanaged(d_, id);
}

}  // namespace gui
