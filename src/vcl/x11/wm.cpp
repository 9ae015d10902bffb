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
  const long width = screenWidth_, height = screenHeight_;
  const long limits[4] = {width, width, height, height};
  for (int i = 0; i < 4; ++i)
    if (e[i] < 0 || e[i] > limits[i]) return std::nullopt;
  return FrameExtents{static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]),
                      static_cast<int>(e[3])};
}

// Sent at once, with anything Xlib has not sent yet: Xlib takes the connection back from XCB
// here, and only then do its request numbers (NextRequest, which the placement compares event
// serials with) count ours.
void X11Backend::SendQuestions() {
  xcb_flush(xcb_);
  XFlush(dpy_);
}

// Asked as soon as the atoms are known, before the first of Xft's own questions: the answers
// come back with Xft's (see the constructor). The check window's name is asked once the root's
// answer is in, see ContinueManagerCheck.
void X11Backend::AskQuestionsAtStart() {
  AskMonitors();
  AskManagerCheck();
  SendQuestions();
}

// EWMH: the root names a check window that names itself; a stale id means the manager died.
void X11Backend::AskManagerCheck() {
  if (managerAsked_) return;
  managerAsked_ = ManagerQuestion{
      xcb_get_property(xcb_, 0, root_, atoms_[kNetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1),
      std::nullopt};
}

// The root's answer read (it has come by the time a window is made at start), and the check
// window asked whether it names itself.
void X11Backend::ContinueManagerCheck() {
  if (!managerAsked_ || !managerAsked_->root) return;
  const ::Window check = TakeWindowAnswer(*managerAsked_->root);
  managerAsked_->root.reset();
  managerAsked_->checkWindow = check;
  if (check != 0)
    managerAsked_->check =
        xcb_get_property(xcb_, 0, check, atoms_[kNetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
}

// The window a WINDOW property names, 0 for none (or where the window is gone: the error is
// the answer's, and nobody else sees it).
::Window X11Backend::TakeWindowAnswer(xcb_get_property_cookie_t asked) {
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(xcb_, asked, &error);
  ::Window window = 0;
  if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 &&
      xcb_get_property_value_length(reply) >= 4)
    window = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  std::free(reply);
  std::free(error);
  return window;
}

// The answer to the question asked at start, once; after it each call asks afresh (a manager
// may start or end at any time).
bool X11Backend::WindowManagerPresent() {
  AskManagerCheck();
  ContinueManagerCheck();
  SendQuestions();
  const ManagerQuestion asked = *managerAsked_;
  managerAsked_.reset();
  return asked.check && TakeWindowAnswer(*asked.check) == asked.checkWindow;
}

const std::vector<Monitor>& X11Backend::Monitors() {
  if (monitors_.empty()) {
    monitors_ = ReadMonitors();
    monitorsCurrent_ = true;
  }
  return monitors_;
}

void X11Backend::WatchScreen() {
  // Every change of the screen's size, its outputs or its CRTCs is reported from now on, so that
  // the size and the monitors remembered stay true. Without RandR the screen never changes.
  int errorBase;
  if (!XRRQueryExtension(dpy_, &randrEventBase_, &errorBase)) {
    randrEventBase_ = -1;
    return;
  }
  XRRSelectInput(dpy_, root_,
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  // A change made before this was not reported: the screen is read once more, and what differs
  // from what the windows were placed on is acted on as a reported change is.
  ::Window root;
  int x, y;
  unsigned width, height, border, depth;
  if (XGetGeometry(dpy_, root_, &root, &x, &y, &width, &height, &border, &depth) &&
      (static_cast<int>(width) != screenWidth_ || static_cast<int>(height) != screenHeight_)) {
    screenWidth_ = static_cast<int>(width);
    screenHeight_ = static_cast<int>(height);
    screenChanged_ = true;
  }
  if (monitors_.empty()) return;  // nothing was placed on them yet
  const std::vector<Monitor> now = ReadMonitors();
  const auto same = [](const Monitor& a, const Monitor& b) {
    return a.bounds.x == b.bounds.x && a.bounds.y == b.bounds.y && a.bounds.w == b.bounds.w &&
           a.bounds.h == b.bounds.h && a.primary == b.primary;
  };
  if (!std::equal(now.begin(), now.end(), monitors_.begin(), monitors_.end(), same))
    screenChanged_ = true;
}

// RandR 1.5 monitors are what desktops call monitors, also where one output is split into
// several (xrandr --setmonitor). The version and the monitors are asked at once; a server
// older than 1.5 answers the second with an error, which the answer takes.
void X11Backend::AskMonitors() {
  if (monitorsAsked_) return;
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(xcb_, &xcb_randr_id);
  if (!randr || !randr->present) return;
  monitorsAsked_ = MonitorsQuestion{
      xcb_randr_query_version(xcb_, XCB_RANDR_MAJOR_VERSION, XCB_RANDR_MINOR_VERSION),
      xcb_randr_get_monitors(xcb_, root_, 1)};
}

std::vector<Monitor> X11Backend::ReadMonitors() {
  std::vector<Monitor> monitors;
  const Rect whole{0, 0, screenWidth_, screenHeight_};
  AskMonitors();
  SendQuestions();
  if (monitorsAsked_) {
    const MonitorsQuestion asked = *monitorsAsked_;
    monitorsAsked_.reset();
    xcb_randr_query_version_reply_t* version =
        xcb_randr_query_version_reply(xcb_, asked.version, nullptr);
    xcb_generic_error_t* error = nullptr;
    xcb_randr_get_monitors_reply_t* found =
        xcb_randr_get_monitors_reply(xcb_, asked.monitors, &error);
    const bool monitorsKnown =
        version && (version->major_version > 1 ||
                    (version->major_version == 1 && version->minor_version >= 5));
    if (monitorsKnown && found) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(found); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& m = *it.data;
        if (m.width > 0 && m.height > 0)
          monitors.push_back({Rect{m.x, m.y, m.width, m.height}, m.primary != 0});
      }
    }
    std::free(version);
    std::free(found);
    std::free(error);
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
  b_.ContinueManagerCheck();  // whether there is a manager to answer, asked with it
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
