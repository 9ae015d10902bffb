// What the back-end as a whole has to do with the window manager and the screen: the program's
// identity, text properties, the frame extents a manager publishes, the monitors, the work area
// and the pixels per inch.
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

}  // namespace vcl::backend::x11
