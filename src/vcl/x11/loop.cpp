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

// Xlib says only that it could not open a display. Where nothing listens, there is no server;
// where something on this machine takes a connection, the server closed ours (it refused us, or
// it was no X server). A display on another host is not probed: connecting can take long.
bool LocalServerListens(const std::string& name) {
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = name.substr(0, colon);
  if (!host.empty() && host != "unix") return false;
  char* end = nullptr;
  const long number = std::strtol(name.c_str() + colon + 1, &end, 10);
  if (end == name.c_str() + colon + 1 || number < 0 || (*end != '\0' && *end != '.')) return false;
  // Xlib tries the abstract socket first, then the one in the file system.
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  for (bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               path.size() + (abstract ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    close(fd);
    if (connected) return true;
  }
  return false;
}

X11Backend::X11Backend(Display* display)
    : dpy_(display),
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
  XInternAtoms(dpy_, const_cast<char**>(kAtomNames), kAtomCount, False, atoms_);
  // A key held down comes as repeated presses and one release when it really comes up. By
  // default the server sends a release before every repeat, which would click a button held
  // down by the space bar as soon as the key starts repeating.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(dpy_, True, &detectable);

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

  WatchScreen();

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
  TimerId id = nextTimerId_++;
  timers_.push_back(
      Timer{id, Clock::now() + std::chrono::milliseconds(milliseconds), std::move(callback)});
  return id;
}

void X11Backend::StopTimer(TimerId id) {
  timers_.erase(
      std::remove_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; }),
      timers_.end());
}

void X11Backend::RunDueTimers() {
  // Only timers that exist now and are due now run in this pass, so a callback that starts a
  // zero-length timer cannot keep this loop going forever.
  const Clock::time_point now = Clock::now();
  const TimerId newest = nextTimerId_ - 1;
  for (;;) {
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->id <= newest && it->due <= now && (due == timers_.end() || it->due < due->due))
        due = it;
    }
    if (due == timers_.end()) return;
    std::function<void()> callback = std::move(due->callback);
    timers_.erase(due);  // before the call, which may start or stop timers
    callback();
  }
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
  if (!timers_.empty()) {
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const Timer& a, const Timer& b) { return a.due < b.due; });
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(next->due - Clock::now()).count();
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
    XEvent event;
    XNextEvent(dpy_, &event);
    HandleEvent(event);
    if (wait) break;
  }
  RunDueTimers();
  RunEndSessionRequests();
  // More events already read: they are handled first, and the windows painted once after them.
  if (wait && XEventsQueued(dpy_, QueuedAlready) > 0) return;
  PaintDamaged();
  XFlush(dpy_);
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
  if (!display && x11::LocalServerListens(name)) {
    throw EOutOfResources(std::string("Cannot open display \"") + name +
                          "\": the X server closed the connection");
  }
  if (!display) throw EOutOfResources(std::string("Cannot open display \"") + name + "\"");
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
