// The connection and the run-time: the event loop, event dispatch to windows, timers, the
// session's end signals and the document opener.
#include "vcl/x11/x11.h"

namespace vcl::backend::x11 {
namespace {

const char* kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "_NET_WM_NAME",
    "_NET_WM_ICON_NAME",
    "_NET_WM_ICON",
    "_NET_WM_PID",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_FRAME_EXTENTS",
    "_NET_REQUEST_FRAME_EXTENTS",
    "_NET_ACTIVE_WINDOW",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_WORKAREA",
    "_NET_CURRENT_DESKTOP",
    "_MOTIF_WM_HINTS",
    "UTF8_STRING",
    "_VCL_SERVER_TIME",
};

// Set once per process by Create; the X error handlers are process-wide as well.
std::string g_displayName;
// The write end of the self-pipe that wakes ProcessMessages; written by signal handlers.
volatile int g_wakeFd = -1;
// Set by the signal handlers before they write to the pipe: the loop reads the pipe only then,
// not at every turn.
volatile sig_atomic_t g_endRequested = 0;

int OnXError(Display* display, XErrorEvent* error) {
  // Windows vanish while requests about them are still on their way (a destroyed child, a
  // window manager's check window that is gone, focus given to a window being unmapped). Those
  // races are harmless; anything else is a bug worth a line on stderr, but not a crash.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  if (error->error_code == BadMatch && error->request_code == X_SetInputFocus) return 0;
  char text[160];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X error: %s (request %d.%d)\n", text, error->request_code,
               error->minor_code);
  return 0;
}

int OnXIOError(Display*) {
  // The server is gone: nothing can be shown any more, so end at once instead of hanging.
  std::fprintf(stderr, "Lost the connection to X display \"%s\"\n", g_displayName.c_str());
  _exit(1);
}

extern "C" void OnEndSessionSignal(int) {
  int saved = errno;
  g_endRequested = 1;
  char byte = 1;
  // A failed write means a full pipe, which already holds a wake-up: nothing is lost.
  ssize_t written = write(g_wakeFd, &byte, 1);
  (void)written;
  errno = saved;
}

}  // namespace

namespace {

// An X display's name taken apart: [protocol/][host]:number[.screen].
struct DisplayAddress {
  std::string protocol, host;
  int number = 0, screen = 0;
};

// Nothing where Xlib could not read the name.
std::optional<DisplayAddress> ParseDisplayName(const std::string& name) {
  // Xlib leaves the name to XCB, whose rule this is: [protocol/][host]:number[.screen], the
  // numbers read as strtoul reads them.
  DisplayAddress address;
  std::string rest = name;
  if (const size_t slash = rest.rfind('/'); slash != std::string::npos) {
    address.protocol = rest.substr(0, slash);
    rest.erase(0, slash + 1);
  }
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  address.host = rest.substr(0, colon);
  const char* number = rest.c_str() + colon + 1;
  char* end = nullptr;
  address.number = static_cast<int>(std::strtoul(number, &end, 10));
  if (end == number) return std::nullopt;
  if (*end == '.') {
    const char* screen = end + 1;
    address.screen = static_cast<int>(std::strtoul(screen, &end, 10));
    if (end == screen) return std::nullopt;
  }
  if (*end != '\0') return std::nullopt;
  return address;
}

// Xlib connects through the local socket for these, through TCP for the rest.
bool Local(const DisplayAddress& a) {
  return a.protocol == "unix" || (a.protocol.empty() && (a.host.empty() || a.host == "unix"));
}

enum class Probe { kListens, kNobody, kUnknownHost, kUnreachable, kUnknownProtocol };

// Whether something takes connections where Xlib would have connected for `a`: the local
// socket (the abstract one first, as Xlib tries it, then the one in the file system), or a TCP
// port of the host. `error` gets the reason a host cannot be reached.
Probe ProbeServer(const DisplayAddress& a, std::string* error) {
  const std::string& protocol = a.protocol;
  if (Local(a)) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(a.number);
    for (bool abstract : {true, false}) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
      std::memcpy(address.sun_path + offset, path.data(), path.size());
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                 path.size() + (abstract ? 0 : 1));
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return Probe::kNobody;
      const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
      close(fd);
      if (connected) return Probe::kListens;
    }
    return Probe::kNobody;
  }
  if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6")
    return Probe::kUnknownProtocol;
  addrinfo hints{};
  hints.ai_family = protocol == "inet" ? AF_INET : protocol == "inet6" ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string host = a.host.empty() ? "localhost" : a.host;
  const int looked =
      getaddrinfo(host.c_str(), std::to_string(6000 + a.number).c_str(), &hints, &found);
  if (looked != 0) {
    *error = gai_strerror(looked);
    return Probe::kUnknownHost;
  }
  Probe result = Probe::kUnreachable;
  *error = "no connection could be made";
  for (addrinfo* ai = found; ai && result != Probe::kListens; ai = ai->ai_next) {
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    // Xlib has just waited for this host as long as it takes; a few seconds more say why.
    timeval timeout{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      result = Probe::kListens;
    } else if (errno == ECONNREFUSED) {
      result = Probe::kNobody;
    } else if (result != Probe::kNobody) {
      *error = errno == EINPROGRESS || errno == EAGAIN ? "no answer within 3 s" : strerror(errno);
    }
    close(fd);
  }
  freeaddrinfo(found);
  return result;
}

}  // namespace

// Xlib says only that it could not open the display, whatever the reason; the user needs to know
// which it was to do anything about it.
std::string WhyDisplayCannotOpen(const std::string& name) {
  const std::optional<DisplayAddress> a = ParseDisplayName(name);
  if (!a) return "this is no display name: one reads [host]:number[.screen], as \":0\" does";
  std::string error;
  const std::string host = a->host.empty() ? "localhost" : a->host;
  switch (ProbeServer(*a, &error)) {
    case Probe::kListens:
      break;
    case Probe::kNobody:
      return Local(*a) ? "no X server is running as display " + std::to_string(a->number) +
                             " on this machine"
                       : "no X server takes connections on host \"" + host + "\" at port " +
                             std::to_string(6000 + a->number);
    case Probe::kUnknownHost:
      return "the host \"" + host + "\" cannot be found (" + error + ")";
    case Probe::kUnreachable:
      return "the host \"" + host + "\" cannot be reached (" + error + ")";
    case Probe::kUnknownProtocol:
      return "\"" + a->protocol + "\" is no way to reach an X server (unix, tcp, inet, inet6)";
  }
  // A server is there. Asked for a screen other than the first, the first tells how many it has.
  if (a->screen > 0) {
    std::string first = name.substr(0, name.rfind(':') + 1) + std::to_string(a->number);
    if (Display* display = XOpenDisplay(first.c_str())) {
      const int count = ScreenCount(display);
      XCloseDisplay(display);
      if (a->screen >= count) {
        return "the X server has no screen " + std::to_string(a->screen) +
               (count == 1 ? " (its only screen is 0)"
                           : " (its screens are 0 to " + std::to_string(count - 1) + ")");
      }
    }
  }
  // It took the connection and then turned it down: the reason it gave, if any (most often that
  // we are not authorised), Xlib has already written to the standard error.
  return "the X server refused the connection";
}

X11Backend::X11Backend(Display* display)
    : dpy_(display),
      xcb_(XGetXCBConnection(display)),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, screen_)),
      visual_(DefaultVisual(display, screen_)),
      colormap_(DefaultColormap(display, screen_)),
      depth_(DefaultDepth(display, screen_)),
      screenWidth_(DisplayWidth(display, screen_)),
      screenHeight_(DisplayHeight(display, screen_)) {
  if (pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    XCloseDisplay(dpy_);
    throw EOutOfResources("Cannot create the event loop's wake-up pipe");
  }
  // Children started by OpenDocument must not inherit our connection.
  fcntl(ConnectionNumber(dpy_), F_SETFD, FD_CLOEXEC);
  // Every question asked before the window is painted costs a round trip, which over a remote
  // link is what start-up takes: each is sent where a question has to be answered anyway, and
  // its answer read when needed. The atoms and whether RandR is there go with the first of
  // Xft's questions, asked here (Xft asks it again from its cache when it opens the first font).
  xcb_intern_atom_cookie_t atoms[kAtomCount];
  for (int i = 0; i < kAtomCount; ++i)
    atoms[i] = xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                               kAtomNames[i]);
  xcb_prefetch_extension_data(xcb_, &xcb_randr_id);
  SendQuestions();
  int renderEvents, renderErrors;
  XRenderQueryExtension(dpy_, &renderEvents, &renderErrors);
  for (int i = 0; i < kAtomCount; ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(xcb_, atoms[i], nullptr);
    atoms_[i] = reply ? reply->atom : None;
    std::free(reply);
  }
  // The monitors and the window manager's check window go with Xft's second question, the
  // server's picture formats (see AskQuestionsAtStart).
  AskQuestionsAtStart();
  // Xft draws through RENDER, which computes the pixels of a DirectColor visual as if it were
  // TrueColor and never looks at its colour map: through the screen's default map those pixels
  // show wrong colours. A TrueColor visual of the same depth, with a (read-only) map of its own,
  // shows them as meant. (Not PseudoColor at 8 bits: RENDER would draw through a map of its own
  // making for such a visual, not ours.) The depth stays, and with it every pixmap and graphics
  // context made for the root.
  XVisualInfo trueColor;
  if (visual_->c_class == DirectColor &&
      XMatchVisualInfo(dpy_, screen_, depth_, TrueColor, &trueColor)) {
    visual_ = trueColor.visual;
    colormap_ = XCreateColormap(dpy_, root_, visual_, AllocNone);
    ownColormap_ = true;
  }

  leader_ = XCreateSimpleWindow(dpy_, root_, 0, 0, 1, 1, 0, 0, 0);
  SetIdentity(leader_);

  XGCValues values;
  values.graphics_exposures = False;  // Copies come from pixmaps, which are never obscured.
  copyGc_ = XCreateGC(dpy_, root_, GCGraphicsExposures, &values);
}

X11Backend::~X11Backend() {
  if (endSessionHandler_ && g_wakeFd == wakePipe_[1]) {
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGINT, SIG_DFL);
  }
  if (g_wakeFd == wakePipe_[1]) g_wakeFd = -1;
  close(wakePipe_[0]);
  close(wakePipe_[1]);
  for (XftFont* font : fonts_.All()) XftFontClose(dpy_, font);
  for (auto& entry : colors_) XftColorFree(dpy_, visual_, colormap_, &entry.second);
  if (ownColormap_) XFreeColormap(dpy_, colormap_);
  if (dragCursor_ != 0) XFreeCursor(dpy_, dragCursor_);
  XFreeGC(dpy_, copyGc_);
  XDestroyWindow(dpy_, leader_);
  XCloseDisplay(dpy_);
}

TimerId X11Backend::StartTimer(int milliseconds, std::function<void()> callback) {
  return timers_.Start(Clock::now() + std::chrono::milliseconds(milliseconds), std::move(callback));
}

void X11Backend::StopTimer(TimerId id) {
  timers_.Stop(id);
}

void X11Backend::CheckFocusLater(::Window w, std::chrono::milliseconds delay,
                                 std::function<void()> check) {
  focusCheck_.Start(w, Clock::now() + delay, std::move(check));
}

void X11Backend::Forget(::Window w) {
  focusCheck_.Forget(w);
  windows_.erase(w);
}

void X11Backend::SetEndSessionHandler(std::function<void()> handler) {
  endSessionHandler_ = std::move(handler);
  g_wakeFd = wakePipe_[1];
  struct sigaction action {};
  action.sa_handler = OnEndSessionSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);  // Ctrl+C in the terminal that started us
}

void X11Backend::RunEndSessionRequests() {
  if (!g_endRequested || g_wakeFd != wakePipe_[1]) return;
  g_endRequested = 0;
  char buffer[64];
  bool requested = false;
  while (read(wakePipe_[0], buffer, sizeof buffer) > 0) requested = true;
  if (requested && endSessionHandler_) endSessionHandler_();
}

void X11Backend::OpenDocument(Window*, const std::string& address) {
  // Everything the child needs is prepared before fork: between fork and exec only
  // async-signal-safe calls are allowed.
  std::string program = "xdg-open", copy = address;
  char* argv[] = {program.data(), copy.data(), nullptr};
  pid_t child = fork();
  if (child == 0) {
    // The opener runs in a grandchild that init adopts: it may wait for the browser as long as
    // it likes, and nobody has to reap it.
    if (fork() == 0) {
      setsid();
      execvp(argv[0], argv);
      _exit(127);
    }
    _exit(0);
  }
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void X11Backend::WaitForInput() {
  int timeout = -1;  // no timer: sleep until the server or a signal wakes us
  if (const std::optional<Clock::time_point> next = timers_.NextDue()) {
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(*next - Clock::now()).count();
    // Rounded up: waking a fraction early would find the timer not yet due and spin.
    timeout =
        micros <= 0 ? 0 : static_cast<int>(std::min<long long>((micros + 999) / 1000, INT_MAX));
  }
  // Flushing may itself read events off the socket into Xlib's queue, where poll cannot see
  // them: it would then sleep on an event that has already arrived, until the next one comes.
  XFlush(dpy_);
  if (XEventsQueued(dpy_, QueuedAlready) > 0) return;
  pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  poll(fds, 2, timeout);
}

// Events Xlib has already read off the socket first (no system call); XPending then flushes
// and reads what else has arrived.
bool X11Backend::EventsPending() {
  return XEventsQueued(dpy_, QueuedAlready) > 0 || XPending(dpy_) > 0;
}

void X11Backend::ProcessMessages(bool wait) {
  // Xlib's queue is invisible to poll: only with nothing queued may the loop sleep.
  if (wait && !EventsPending() && !HasDamage()) WaitForInput();
  // A waiting caller gets one event at a time, so that its loop can stop between two events: the
  // click that follows the event ending a modal display belongs to the windows enabled again.
  while (EventsPending()) {
    monitorsCurrent_ = false;  // a change of the monitors may be among these events
    XEvent event;
    XNextEvent(dpy_, &event);
    HandleEvent(event);
    if (wait) break;
  }
  timers_.RunDue(Clock::now());
  RunEndSessionRequests();
  // More events already read: they are handled first, and the windows painted once after them.
  if (wait && XEventsQueued(dpy_, QueuedAlready) > 0) return;
  const bool painted = PaintDamaged();
  XFlush(dpy_);
  // Asked once the first paint has gone out: these questions wait for their answers, which
  // nothing on the screen needs. A key held down comes as repeated presses and one release when
  // it really comes up. By default the server sends a release before every repeat, which would
  // click a button held down by the space bar as soon as the key starts repeating. And the
  // changes of the screen are reported from then on.
  if (painted && !firstPaintDone_) {
    firstPaintDone_ = true;
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(dpy_, True, &detectable);
    WatchScreen();
  }
  RunMapChecks();
  if (screenChanged_) RunScreenChange();
}

void X11Backend::RunMapChecks() {
  ForEachWindow(&X11Window::MapChecksPending, &X11Window::RunMapChecks);
}

// The screen or its monitors changed: asked again, and each window told what they were before.
void X11Backend::RunScreenChange() {
  screenChanged_ = false;
  const std::vector<Monitor> before = Monitors();
  monitors_ = ReadMonitors();
  monitorsCurrent_ = true;
  std::vector<::Window> ids;
  for (const auto& entry : windows_) ids.push_back(entry.first);
  for (::Window id : ids) {
    auto it = windows_.find(id);
    if (it != windows_.end()) it->second->FollowScreenChange(before);
  }
}

// `act` on every window for which `test` holds. Ids, not pointers: a listener called for one
// window (painting it, telling it of a move) may destroy another.
void X11Backend::ForEachWindow(bool (X11Window::*test)() const, void (X11Window::*act)()) {
  std::vector<::Window> chosen;
  for (const auto& [id, window] : windows_)
    if ((window->*test)()) chosen.push_back(id);
  for (::Window id : chosen) {
    auto it = windows_.find(id);
    if (it != windows_.end()) (it->second->*act)();
  }
}

void X11Backend::HandleEvent(XEvent& event) {
  // Only the server's own events tell its time: another program's (XSendEvent) carry whatever
  // time it wrote, and a wrong one would make every later press look older than it is.
  switch (event.xany.send_event ? 0 : event.type) {
    case ButtonPress:
    case ButtonRelease:
      lastEventTime_ = event.xbutton.time;
      break;
    case KeyPress:
    case KeyRelease:
      lastEventTime_ = event.xkey.time;
      break;
    case PropertyNotify:
      lastEventTime_ = event.xproperty.time;
      break;
  }
  // A change of the screen or its monitors comes as several events (screen, CRTC, output): it
  // is acted on once, after all of them, see RunScreenChange.
  if (randrEventBase_ >= 0 && (event.type == randrEventBase_ + RRScreenChangeNotify ||
                               event.type == randrEventBase_ + RRNotify)) {
    XRRUpdateConfiguration(&event);
    // Taken at once, not with the monitors after the last of these events: a window painted
    // in between would have its buffer cut to the old size.
    screenWidth_ = DisplayWidth(dpy_, screen_);
    screenHeight_ = DisplayHeight(dpy_, screen_);
    screenChanged_ = true;
    return;
  }
  auto it = windows_.find(event.xany.window);
  if (it != windows_.end()) it->second->HandleEvent(event);
}

}  // namespace vcl::backend::x11

namespace vcl::backend {

std::unique_ptr<Backend> Backend::Create() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) throw EOutOfResources("Cannot open display: DISPLAY is not set");
  Display* display = XOpenDisplay(name);
  if (!display) {
    throw EOutOfResources(std::string("Cannot open display \"") + name +
                          "\": " + x11::WhyDisplayCannotOpen(name));
  }
  x11::g_displayName = name;
  XSetErrorHandler(x11::OnXError);
  XSetIOErrorHandler(x11::OnXIOError);
  return std::make_unique<x11::X11Backend>(display);
}

std::string ProgramFilePath() {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace vcl::backend
