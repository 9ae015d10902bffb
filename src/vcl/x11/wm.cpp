// The dealings with the window manager and the screen: the back-end's as a whole (the program's
// identity, text properties, the frame extents a manager publishes, the monitors, the work area
// and the pixels per inch), then a window's conversation with the manager, in which the window
// asks and at times waits for the answer (its frame, its stay-on-top state, its activation,
// the server's time).
#include "vcl/unicode.h"
#include "vcl/x11/x11.h"

namespace vcl::backend::x11 {

std::vector<long> NetWmIconData(const Image& image) {
  std::vector<long> data{image.width, image.height};
  data.insert(data.end(), image.pixels.begin(), image.pixels.end());
  return data;
}

void X11Backend::SetIdentity(::Window w) {
  if (!appTitle_.empty()) {
    XClassHint hint{appInstance_.data(), appTitle_.data()};
    XSetClassHint(dpy_, w, &hint);
  }
  long pid = getpid();
  XChangeProperty(dpy_, w, atoms_[kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  XChangeProperty(dpy_, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<unsigned char*>(host), static_cast<int>(strlen(host)));
  if (!appIcon_.empty()) {
    XChangeProperty(dpy_, w, atoms_[kNetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(appIcon_.data()),
                    static_cast<int>(appIcon_.size()));
  }
}

void X11Backend::SetText(::Window w, ::Atom legacy, ::Atom net, const std::string& text) {
  const std::string utf8 = unicode::Valid(text);
  // The legacy property is Latin-1 by definition; plain ASCII is valid as such, anything else
  // goes as UTF8_STRING, which every current window manager reads. _NET_* is always UTF-8.
  bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; });
  auto* data = reinterpret_cast<const unsigned char*>(utf8.data());
  int length = static_cast<int>(utf8.size());
  XChangeProperty(dpy_, w, legacy, ascii ? XA_STRING : atoms_[kUtf8String], 8, PropModeReplace,
                  data, length);
  XChangeProperty(dpy_, w, net, atoms_[kUtf8String], 8, PropModeReplace, data, length);
}

void X11Backend::SetApplication(const std::string& title, const std::string& instance,
                                const Image* icon) {
  // Any file name must give valid properties. A name that the title rule leaves empty
  // (".hidden") stands for itself; WM_CLASS is Latin-1, whatever cannot be shown there is '?'.
  const std::string name = unicode::Valid(title.empty() ? instance : title);
  appTitle_ = unicode::ToLatin1(name);
  appInstance_ = unicode::ToLatin1(instance.empty() ? name : instance);
  appIcon_ = icon && icon->width > 0 ? NetWmIconData(*icon) : std::vector<long>{};
  SetIdentity(leader_);
  SetText(leader_, XA_WM_NAME, atoms_[kNetWmName], name);
  SetText(leader_, XA_WM_ICON_NAME, atoms_[kNetWmIconName], name);
  XWMHints* hints = XAllocWMHints();
  hints->flags = WindowGroupHint;
  hints->window_group = leader_;
  XSetWMHints(dpy_, leader_, hints);
  XFree(hints);
}

std::vector<long> X11Backend::GetLongs(::Window w, ::Atom property, ::Atom type) {
  ::Atom actualType;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::vector<long> result;
  if (XGetWindowProperty(dpy_, w, property, 0, 1 << 20, False, type, &actualType, &format, &count,
                         &remaining, &data) == Success &&
      data) {
    if (format == 32) {
      auto* items = reinterpret_cast<long*>(data);
      result.assign(items, items + count);
    }
    XFree(data);
  }
  return result;
}

std::optional<FrameExtents> X11Backend::ReadFrameExtents(::Window w) {
  // Any client may write this property on our window: a frame wider than the screen is no
  // frame a manager made, and adding it to a position would overflow.
  std::vector<long> e = GetLongs(w, atoms_[kNetFrameExtents], XA_CARDINAL);
  if (e.size() < 4) return std::nullopt;
  const long width = DisplayWidth(dpy_, screen_), height = DisplayHeight(dpy_, screen_);
  const long limits[4] = {width, width, height, height};
  for (int i = 0; i < 4; ++i)
    if (e[i] < 0 || e[i] > limits[i]) return std::nullopt;
  return FrameExtents{static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]),
                      static_cast<int>(e[3])};
}

bool X11Backend::WindowManagerPresent() {
  // EWMH: the root names a check window that names itself; a stale id means the manager died.
  std::vector<long> check = GetLongs(root_, atoms_[kNetSupportingWmCheck], XA_WINDOW);
  if (check.empty()) return false;
  std::vector<long> self = GetLongs(check[0], atoms_[kNetSupportingWmCheck], XA_WINDOW);
  return !self.empty() && self[0] == check[0];
}

const std::vector<Monitor>& X11Backend::Monitors() {
  if (monitors_.empty()) {
    monitors_ = ReadMonitors();
    monitorsCurrent_ = true;
  }
  return monitors_;
}

void X11Backend::WatchScreen() {
  // Every change of the screen's size, its outputs or its CRTCs is reported from the start, so
  // that the size and the monitors remembered stay true. Without RandR the screen never changes.
  int errorBase;
  if (XRRQueryExtension(dpy_, &randrEventBase_, &errorBase))
    XRRSelectInput(dpy_, root_,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  else
    randrEventBase_ = -1;
}

std::vector<Monitor> X11Backend::ReadMonitors() {
  std::vector<Monitor> monitors;
  const Rect whole{0, 0, DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
  int errorBase, major = 0, minor = 0;
  int eventBase;
  if (XRRQueryExtension(dpy_, &eventBase, &errorBase) && XRRQueryVersion(dpy_, &major, &minor)) {
    // RandR 1.5 monitors are what desktops call monitors, also where one output is split into
    // several (xrandr --setmonitor).
    if (major > 1 || (major == 1 && minor >= 5)) {
      int count = 0;
      if (XRRMonitorInfo* found = XRRGetMonitors(dpy_, root_, True, &count)) {
        for (int i = 0; i < count; ++i) {
          if (found[i].width > 0 && found[i].height > 0)
            monitors.push_back({Rect{found[i].x, found[i].y, found[i].width, found[i].height},
                                found[i].primary != 0});
        }
        XRRFreeMonitors(found);
      }
    }
    // Older servers: the connected outputs' pictures.
    if (monitors.empty()) {
      if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy_, root_)) {
        const RROutput primary = XRRGetOutputPrimary(dpy_, root_);
        for (int i = 0; i < res->noutput; ++i) {
          XRROutputInfo* info = XRRGetOutputInfo(dpy_, res, res->outputs[i]);
          if (!info) continue;
          RRCrtc crtc = info->connection == RR_Connected ? info->crtc : 0;
          XRRFreeOutputInfo(info);
          XRRCrtcInfo* crtcInfo = crtc ? XRRGetCrtcInfo(dpy_, res, crtc) : nullptr;
          if (!crtcInfo) continue;
          if (crtcInfo->width > 0 && crtcInfo->height > 0)
            monitors.push_back({Rect{crtcInfo->x, crtcInfo->y, static_cast<int>(crtcInfo->width),
                                     static_cast<int>(crtcInfo->height)},
                                res->outputs[i] == primary});
          XRRFreeCrtcInfo(crtcInfo);
        }
        XRRFreeScreenResources(res);
      }
    }
  }
  if (monitors.empty()) monitors.push_back({whole, true});
  return monitors;
}

Rect X11Backend::WorkArea(const Rect& monitor) {
  // One rectangle per desktop (EWMH), the current desktop's counts.
  std::vector<long> areas = GetLongs(root_, atoms_[kNetWorkarea], XA_CARDINAL);
  std::vector<long> current = GetLongs(root_, atoms_[kNetCurrentDesktop], XA_CARDINAL);
  size_t desktop = current.empty() || current[0] < 0 ? 0 : static_cast<size_t>(current[0]);
  if (areas.size() < 4 * (desktop + 1)) desktop = 0;
  if (areas.size() < 4) return monitor;
  const long* a = &areas[4 * desktop];
  // Clamped before the conversion: any client may write these.
  auto item = [](long v) { return static_cast<int>(std::clamp<long>(v, -(1L << 20), 1L << 20)); };
  const Rect work = Intersect(monitor, Rect{item(a[0]), item(a[1]), item(a[2]), item(a[3])});
  return work.Empty() ? monitor : work;
}

// Asked afresh unless they were read since the loop last read events: it is asked rarely
// (centring, tool-tips), and the answer must not wait for RandR's notice of a change. Centring
// at start, right after the monitors were first read, then waits for no second answer.
Rect X11Backend::PrimaryScreen() {
  const std::vector<Monitor> monitors = monitorsCurrent_ ? monitors_ : ReadMonitors();
  if (monitors_.empty()) {
    monitors_ = monitors;
    monitorsCurrent_ = true;
  }
  for (const Monitor& m : monitors)
    if (m.primary) return m.bounds;
  return monitors.front().bounds;
}

int X11Backend::PixelsPerInch() {
  // The desktop's chosen resolution (Xft.dpi) wins over the monitor's physical one. Values no
  // screen has (a typo, a stray unit) would give windows of one pixel or of thousands: those
  // count as the usual 96, said once on stderr.
  constexpr double kLowest = 24, kHighest = 960, kDefault = 96;
  double dpi = 0;
  const char* source = "Xft.dpi";
  if (const char* resources = XResourceManagerString(dpy_)) {
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
      dpi = std::atof(value.addr);
    if (db) XrmDestroyDatabase(db);
  }
  if (!(dpi > 0)) {
    source = "the screen's size in millimetres";
    int widthMm = DisplayWidthMM(dpy_, screen_);
    dpi = widthMm > 0 ? DisplayWidth(dpy_, screen_) * 25.4 / widthMm : kDefault;
  }
  if (dpi < kLowest || dpi > kHighest) {
    if (!dpiWarned_) {
      dpiWarned_ = true;
      std::fprintf(stderr, "%g pixels per inch from %s is out of range: using %g\n", dpi, source,
                   kDefault);
    }
    dpi = kDefault;
  }
  return static_cast<int>(std::lround(dpi));
}

namespace {

// How long a manager has to give a window the focus it was asked for before we take it
// ourselves: managers that agree do so within milliseconds; this leaves room for a loaded machine.
constexpr std::chrono::milliseconds kFocusCheck{300};

}  // namespace

void X11Window::AssertAboveState() {
  // Another program may withdraw the window and map it again behind our back; the manager has
  // then dropped the state. Ask for it again on the mapped window (EWMH: 1 adds, source 1 is an
  // application). Asking for a state the window already has changes nothing.
  std::vector<long> state = b_.GetLongs(win_, b_.atoms_[kNetWmState], XA_ATOM);
  const long above = static_cast<long>(b_.atoms_[kNetWmStateAbove]);
  if (std::find(state.begin(), state.end(), above) != state.end()) return;
  if (!b_.WindowManagerPresent()) {
    SetAboveState();
    return;
  }
  AskManager(b_.atoms_[kNetWmState], {1, above, 0, 1});
}

FrameExtents X11Window::GetFrameExtents() {
  if (kind_ != WindowKind::kTopLevel) return {};
  FrameExtents extents = QueryFrameExtents();
  placement_.Told(extents, map_.Mapped());
  return extents;
}

void X11Window::CheckFrame() {
  // Some managers (fluxbox) never answer _NET_REQUEST_FRAME_EXTENTS, or answer with other
  // extents than they then give the window: compare once, when the real ones are published.
  if (!placement_.FrameCheckDue() || !map_.Mapped()) return;
  std::optional<FrameExtents> real = b_.ReadFrameExtents(win_);
  if (real && placement_.FrameChecked(*real) && listener_) listener_->OnFrameChanged();
}

// EWMH _NET_REQUEST_FRAME_EXTENTS: the manager publishes the frame it would give the window as
// _NET_FRAME_EXTENTS before mapping it. Asked once the hints that decide the frame are set; with
// no manager nobody answers, which costs nothing.
void X11Window::RequestFrameExtents() {
  AskManager(b_.atoms_[kNetRequestFrameExtents], {});
  XFlush(dpy());
  placement_.FrameAsked(Clock::now());
}

FrameExtents X11Window::QueryFrameExtents() {
  // Before the first map only the manager's answer writes the property, and its PropertyNotify
  // says when: until then there is nothing to read, so the answer is awaited (briefly, once, if
  // there is a manager to give one) rather than asked for first.
  if (const std::optional<Clock::time_point> asked = placement_.AwaitFrameAnswer(map_.Mapped())) {
    XEvent answer;
    if (!b_.WindowManagerPresent() ||
        !WaitForPropertyChange(b_.atoms_[kNetFrameExtents], *asked + std::chrono::milliseconds(200),
                               &answer))
      return {};
  }
  return b_.ReadFrameExtents(win_).value_or(FrameExtents{});
}

// Sends the window manager a request about this window (EWMH: a ClientMessage to the root).
void X11Window::AskManager(::Atom type, std::initializer_list<long> data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = win_;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  std::copy(data.begin(), data.end(), e.xclient.data.l);
  XSendEvent(dpy(), b_.root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// Takes the PropertyNotify for `property` of this window out of the queue, waiting for it
// without using the processor until `deadline`. Other events stay queued, in order.
bool X11Window::WaitForPropertyChange(::Atom property, Clock::time_point deadline, XEvent* event) {
  struct Match {
    ::Window window;
    ::Atom property;
  } match{win_, property};
  auto matches = [](Display*, XEvent* e, XPointer arg) -> Bool {
    auto* m = reinterpret_cast<Match*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == m->window &&
           e->xproperty.atom == m->property;
  };
  while (!XCheckIfEvent(dpy(), event, matches, reinterpret_cast<XPointer>(&match))) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(dpy()), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
  return true;
}

Time X11Window::ServerTime() {
  // The time of the request itself, not of the last input we saw: a manager that has changed
  // anything about the window since (xfwm4, after its hints changed) refuses an older one. A
  // zero-length append to a property of our own has the server stamp the time (ICCCM 2.1).
  XChangeProperty(dpy(), win_, b_.atoms_[kVclServerTime], XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(dpy());
  XEvent stamp;
  if (!WaitForPropertyChange(b_.atoms_[kVclServerTime],
                             Clock::now() + std::chrono::milliseconds(200), &stamp))
    return b_.lastEventTime_;
  return stamp.xproperty.time;
}

void X11Window::Activate() {
  if (kind_ != WindowKind::kTopLevel) return;
  // Shown but not mapped is minimised (or not yet mapped, where mapping again is harmless):
  // mapping an iconic window asks the manager to restore it (ICCCM 4.1.4).
  if (map_.AwaitingMap()) {
    map_.On(MapEvent::kShow);
    XMapWindow(dpy(), win_);
  }
  if (b_.WindowManagerPresent()) {
    // EWMH: a manager decides about focus itself; source 1 says an application asks.
    AskManager(b_.atoms_[kNetActiveWindow], {1, static_cast<long>(ServerTime())});
    XRaiseWindow(dpy(), win_);
    // A manager may refuse the request (herbstluftwm's focus-stealing prevention does, for a
    // program's own box after its other window was activated): see FocusIfRefused. Only the
    // latest activation is checked: an earlier window's check, still pending, would take the
    // focus back from this one once the manager had given it (a box opened right after its
    // owner was activated again would lose the keys typed into it).
    b_.CheckFocusLater(win_, kFocusCheck, [this] { FocusIfRefused(); });
  } else {
    // Nobody else keeps the stay-on-top windows in front: raise them again over this one.
    XRaiseWindow(dpy(), win_);
    for (const auto& [id, window] : b_.windows_) {
      if (window != this && window->kind_ == WindowKind::kTopLevel && window->style_.stayOnTop &&
          window->map_.Mapped())
        XRaiseWindow(dpy(), id);
    }
    XSetInputFocus(dpy(), win_, RevertToParent, CurrentTime);
  }
  XFlush(dpy());
}

// When the activation asked of the manager has not given this window the focus, the keys would
// go on to a window that cannot take them (the ruler disabled under its box): the focus is set
// here directly. Only while the focus is still with one of our windows, or with none: a window
// of another program that the user chose meanwhile keeps it.
void X11Window::FocusIfRefused() {
  if (!map_.Visible()) return;
  ::Window focus;
  int revert;
  XGetInputFocus(dpy(), &focus, &revert);
  if (focus == win_) return;
  const bool ours =
      focus == None || focus == PointerRoot || focus == b_.root_ || b_.windows_.count(focus) > 0;
  if (!ours) return;
  XSetInputFocus(dpy(), win_, RevertToParent, ServerTime());
  XFlush(dpy());
}

// Once a top-level window is mapped: the stay-on-top state kept, the position and the frame it
// really got.
void X11Window::RunMapChecks() {
  const Placement::Checks checks = placement_.TakeChecks();
  if (checks == Placement::Checks::kNone || !map_.Mapped()) return;
  if (style_.stayOnTop) AssertAboveState();
  if (checks == Placement::Checks::kAll) CheckMoved();
  CheckFrame();
}

}  // namespace vcl::backend::x11
