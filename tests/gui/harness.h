// GUI test harness: drives real programs on a real X server (Xvfb + openbox) and checks what
// the user would see. Start with Display (the connection), Process (the program under test),
// WaitForWindow (its windows), then the input functions (XTest) and Capture/RunLength (pixels
// read back from the root window). Every function that waits takes a Deadline and polls.
//
// This header deliberately does not include <X11/Xlib.h>: Xlib defines macros such as Status,
// None, Bool and True that would leak into every test. Window and atom ids are plain XIDs here;
// tests that need raw Xlib include it themselves and use Display::raw().
//
// The implementation is in harness/, one file per part of this header; harness/internal.h holds
// the few helpers those files share.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace gui {

using WindowId = unsigned long;  // Xlib's Window (an XID)
using AtomId = unsigned long;    // Xlib's Atom
using Rgb = std::uint32_t;       // 0xRRGGBB

constexpr Rgb kBlack = 0x000000;
constexpr Rgb kWhite = 0xFFFFFF;

// ---------------------------------------------------------------------------------------------
// Results with readable failures.

// Concatenates anything streamable: Str("pixel at ", x, ",", y).
template <typename... Args>
std::string Str(const Args&... args) {
  std::ostringstream out;
  (out << ... << args);
  return out.str();
}
// "0x1a2b3c", for colours in messages.
std::string Hex(Rgb color);

// What a failed operation returns; converts to Outcome and to any Result<T>.
struct Failure {
  std::string message;
};
inline Failure Fail(std::string message) {
  return Failure{std::move(message)};
}

// Success or a failure message. Use as ASSERT_TRUE(outcome) << outcome.error();
class Outcome {
 public:
  Outcome() = default;  // success
  Outcome(Failure failure) : ok_(false), error_(std::move(failure.message)) {}
  explicit operator bool() const { return ok_; }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};

// A value or a failure message. value(), * and -> throw std::logic_error carrying the message
// when there is no value, so a test that forgot to assert still fails with the reason.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : error_(std::move(failure.message)) {}
  explicit operator bool() const { return value_.has_value(); }
  bool ok() const { return value_.has_value(); }
  const std::string& error() const { return error_; }
  T& value() {
    Check();
    return *value_;
  }
  const T& value() const {
    Check();
    return *value_;
  }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  void Check() const {
    if (!value_) throw std::logic_error("gui::Result has no value: " + error_);
  }
  std::optional<T> value_;
  std::string error_;
};

// For gtest (expanded where used, so this header needs no gtest): fail with the message of an
// Outcome or a Result. GUI_ASSERT_OK(w.Show()); auto found = ...; GUI_ASSERT_OK(found);
#define GUI_ASSERT_OK(expr)                                   \
  do {                                                        \
    const auto& gui_ok_ = (expr);                             \
    ASSERT_TRUE(gui_ok_) << #expr << ": " << gui_ok_.error(); \
  } while (0)
#define GUI_EXPECT_OK(expr)                                   \
  do {                                                        \
    const auto& gui_ok_ = (expr);                             \
    EXPECT_TRUE(gui_ok_) << #expr << ": " << gui_ok_.error(); \
  } while (0)

// ---------------------------------------------------------------------------------------------
// Time.

// A point in time by which something must have happened. The default is generous because the
// machines running these tests are shared and noisy: with both cores kept busy by other work, a
// compositing manager (KWin painting through a software renderer) was seen to take over 10 s to
// show a newly mapped window. Only a failing wait lasts that long. Every duration is multiplied by
// the environment variable GUI_TEST_TIME_SCALE (default 1) so a slow machine can stretch them all.
class Deadline {
 public:
  static constexpr double kDefaultSeconds = 30.0;
  explicit Deadline(double seconds = kDefaultSeconds);
  bool Expired() const;
  std::chrono::milliseconds Remaining() const;  // zero once expired
  double seconds() const { return seconds_; }   // the scaled length, for messages

 private:
  std::chrono::steady_clock::time_point end_;
  double seconds_;
};

// Polls `done` (first at once, then every `poll`) until it returns true or the deadline
// expires. Returns the last answer of `done`, which is checked once more at expiry.
bool WaitUntil(const std::function<bool()>& done, const Deadline& deadline,
               std::chrono::milliseconds poll = std::chrono::milliseconds(10));
// The same, with a message naming `what` and the time waited on expiry.
Outcome WaitFor(const std::string& what, const std::function<bool()>& done,
                const Deadline& deadline,
                std::chrono::milliseconds poll = std::chrono::milliseconds(10));

// Aborts the whole test program with a message if it is still alive `seconds` after
// construction (scaled like Deadline). Guards against calls that block with no deadline of
// their own, so a hung test fails with a reason instead of running into the ctest time-out.
class ScopedWatchdog {
 public:
  explicit ScopedWatchdog(double seconds, std::string what = "test");
  ~ScopedWatchdog();
  ScopedWatchdog(const ScopedWatchdog&) = delete;
  ScopedWatchdog& operator=(const ScopedWatchdog&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// ---------------------------------------------------------------------------------------------
// Geometry.

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }
  friend bool operator!=(Point a, Point b) { return !(a == b); }
};
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int right() const { return x + width; }    // one past the last column
  int bottom() const { return y + height; }  // one past the last row
  bool Contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
  bool Contains(const Rect& r) const {
    return r.x >= x && r.y >= y && r.right() <= right() && r.bottom() <= bottom();
  }
  friend bool operator==(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  }
  friend bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }
};
std::ostream& operator<<(std::ostream& out, Point p);
std::ostream& operator<<(std::ostream& out, const Rect& r);

// ---------------------------------------------------------------------------------------------
// The connection.

// A connection to the X server named by $DISPLAY. Installs a process-wide X error handler that
// records errors instead of exiting, because polling a window that just went away is routine.
//
// Unless told otherwise, the first connection to a display in a process also waits (once) for
// the window manager to manage windows: openbox announces itself before it is done starting,
// and a window mapped in that gap is silently never shown (seen in about one session in four).
class Display {
 public:
  // $DISPLAY; throws std::runtime_error if it cannot be opened or no window manager answers.
  explicit Display(bool wait_for_window_manager = true);
  explicit Display(const std::string& name, bool wait_for_window_manager = true);  // ":5"
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  _XDisplay* raw() const { return dpy_; }  // for direct Xlib calls
  WindowId root() const;
  int width() const;  // of the default screen, in pixels
  int height() const;

  AtomId Atom(const std::string& name);  // interned and cached
  std::string AtomName(AtomId atom);     // cached; "" for an unknown atom

  void Sync();  // XSync: every request so far has been handled by the server

  unsigned long PixelFor(Rgb color) const;  // a colour as a pixel value of the default visual
  Rgb ColorOf(unsigned long pixel) const;   // and back

 private:
  _XDisplay* dpy_ = nullptr;
  std::map<std::string, AtomId> atoms_;
  std::map<AtomId, std::string> names_;
};

// Catches the X errors raised by requests made during its lifetime.
//   ErrorTrap trap(d); XGetWindowAttributes(...); if (trap.Failed()) ...
class ErrorTrap {
 public:
  explicit ErrorTrap(Display& d);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool Failed();            // syncs, then tells whether any error arrived since construction
  std::string LastError();  // description of the latest error, "" if none

 private:
  Display& d_;
  unsigned long first_;
};

// ---------------------------------------------------------------------------------------------
// Processes.

struct ProcessOptions {
  std::vector<std::string> args;                         // without argv[0]
  std::vector<std::pair<std::string, std::string>> env;  // set or overridden; rest inherited
  std::vector<std::string> unset_env;                    // removed from the inherited ones
  std::optional<std::string> argv0;                      // default: the path as given
  // Run a copy of the executable under this file name (a fresh temporary directory), for
  // programs whose behaviour depends on their own file name.
  std::optional<std::string> copy_as;
  std::optional<std::string> working_dir;
};

// A child process started with posix_spawn, its stdout and stderr captured to temporary
// files. Killed (SIGKILL) and reaped on destruction if still running.
class Process {
 public:
  static Result<Process> Start(const std::string& path, ProcessOptions options = {});
  static Result<Process> Start(const std::string& path, std::vector<std::string> args);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  pid_t pid() const { return pid_; }
  const std::string& executable() const { return executable_; }  // the copy, with copy_as

  // Exit status once the process has ended: its exit code, or 128 + signal number if a
  // signal ended it. Empty while it is still running at the deadline.
  std::optional<int> WaitExit(const Deadline& deadline = Deadline());
  std::optional<int> ExitCode();  // the same without waiting
  bool Running() { return !ExitCode(); }
  bool Signal(int sig);  // false if it has already been reaped
  void Kill();           // SIGKILL and reap

  std::string Stdout() const;  // everything captured so far
  std::string Stderr() const;
  // A sanitizer's report in what the process wrote to its stderr, from its first line on;
  // empty if there is none. A process's end adds a test failure holding it.
  std::string SanitizerReport() const;

 private:
  Process() = default;
  void Release();
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string executable_;
  std::string stdout_path_;
  std::string stderr_path_;
  std::string temp_dir_;  // holds the captures and any copy of the executable
};

// AddressSanitizer's and LeakSanitizer's errors and UndefinedBehaviorSanitizer's "runtime
// error:" lines in a program's error output, from the first one on (at most 60 lines); empty if
// there are none.
std::string FindSanitizerReport(const std::string& errorOutput);

// ---------------------------------------------------------------------------------------------
// Properties. Reading never fails hard: a missing property or a window that went away gives
// an empty optional (or an empty list).

struct Property {
  std::string type;                  // atom name of the property type, e.g. "UTF8_STRING"
  int format = 0;                    // 8, 16 or 32
  std::vector<unsigned char> bytes;  // format 8
  std::vector<long> items;           // format 16 and 32 (Xlib hands 32-bit items as long)
};
std::optional<Property> GetProperty(Display& d, WindowId w, const std::string& name);
std::vector<long> GetCardinals(Display& d, WindowId w, const std::string& name);
std::vector<std::string> GetAtomNames(Display& d, WindowId w, const std::string& name);
// A text property; STRING (Latin-1) is converted to UTF-8, UTF8_STRING is returned as it is.
std::optional<std::string> GetText(Display& d, WindowId w, const std::string& name);

std::vector<std::string> NetWmState(Display& d, WindowId w);   // e.g. "_NET_WM_STATE_ABOVE"
std::vector<std::string> WmProtocols(Display& d, WindowId w);  // e.g. "WM_DELETE_WINDOW"
std::optional<std::array<long, 5>> MotifWmHints(Display& d, WindowId w);
struct WmClassHint {
  std::string instance;
  std::string klass;
};
std::optional<WmClassHint> WmClass(Display& d, WindowId w);
std::optional<std::string> NetWmName(Display& d, WindowId w);   // _NET_WM_NAME
std::optional<std::string> WmName(Display& d, WindowId w);      // WM_NAME
std::optional<std::string> Title(Display& d, WindowId w);       // _NET_WM_NAME, else WM_NAME
std::optional<std::string> WmIconName(Display& d, WindowId w);  // WM_ICON_NAME
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;  // row by row, 0xAARRGGBB
};
std::vector<Icon> NetWmIcon(Display& d, WindowId w);  // every size the window offers
std::optional<WindowId> TransientFor(Display& d, WindowId w);
std::optional<WindowId> WindowGroup(Display& d, WindowId w);  // WM_HINTS window_group
std::optional<pid_t> WmPid(Display& d, WindowId w);           // _NET_WM_PID
std::optional<WindowId> ActiveWindow(Display& d);             // _NET_ACTIVE_WINDOW on the root
std::vector<WindowId> ClientListStacking(Display& d);         // bottom to top
// The running window manager's _NET_WM_NAME ("Openbox", "Mutter", ...); empty without one.
std::string WindowManagerName(Display& d);
// The primary RandR monitor (else the first one; else the whole screen).
Rect PrimaryMonitor(Display& d);

// ---------------------------------------------------------------------------------------------
// Finding windows.

struct WindowQuery {
  WindowQuery(pid_t pid = 0, std::optional<std::string> title = std::nullopt, bool viewable = true)
      : pid(pid), title(std::move(title)), viewable(viewable) {}
  pid_t pid;                         // 0: any process
  std::optional<std::string> title;  // exact _NET_WM_NAME or WM_NAME
  bool viewable;                     // only windows currently shown (map state IsViewable)
};
std::vector<WindowId> FindWindows(Display& d, const WindowQuery& query);
// Waits until exactly one window matches and returns it; several matches or none at the
// deadline is a failure that lists what was seen.
Result<WindowId> WaitForWindow(Display& d, const WindowQuery& query,
                               const Deadline& deadline = Deadline());

bool Viewable(Display& d, WindowId w);
Outcome WaitViewable(Display& d, WindowId w, const Deadline& deadline = Deadline());
Outcome WaitUnmapped(Display& d, WindowId w, const Deadline& deadline = Deadline());
// Unmaps or maps a client window the way another program does (xdotool windowunmap, windowmap).
void UnmapClient(Display& d, WindowId w);
void MapClient(Display& d, WindowId w);
// Until `w` has left _NET_CLIENT_LIST, i.e. the window manager has finished with it. Wait for
// this before the next test when a program's window closes: the X server hands the same window
// ids to the next connection, and openbox mistakes a new window for an old one it has not yet
// let go of.
Outcome WaitUnmanaged(Display& d, WindowId w, const Deadline& deadline = Deadline());

// ---------------------------------------------------------------------------------------------
// Geometry of windows, in root coordinates.

struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};
std::optional<Rect> ClientRect(Display& d, WindowId w);  // inside of the window, on the root
std::optional<FrameExtents> GetFrameExtents(Display& d, WindowId w);  // _NET_FRAME_EXTENTS
std::optional<Rect> FrameRect(Display& d, WindowId w);  // client rect grown by the extents
// The window manager's frame around `w` (its ancestor that is a child of the root), or `w`
// itself if it is not reparented.
std::optional<WindowId> TopLevelAncestor(Display& d, WindowId w);
// Waits until `done` holds for the window's client rect.
Outcome WaitForClientRect(Display& d, WindowId w, const std::function<bool(const Rect&)>& done,
                          const Deadline& deadline = Deadline());
// What keeps part of the window off the screen (itself or an ancestor not viewable, or an
// ancestor smaller than it where it lies); nothing when the whole window is shown.
std::optional<std::string> NotShownWhole(Display& d, WindowId w);
// Waits until the window is shown whole and its client rect has stayed the same for `quiet`:
// some managers (kwin) show a new frame at 0,0 before they size it and move it to its place.
Outcome WaitForSettled(Display& d, WindowId w, const Deadline& deadline = Deadline(),
                       std::chrono::milliseconds quiet = std::chrono::milliseconds(250));

// ---------------------------------------------------------------------------------------------
// Input, through XTest only; each call flushes and syncs so the server has the events.

void MovePointer(Display& d, Point root_point);
// The pointer's shape as the server shows it (XFixes): its serial, 0 if none can be read, and
// its hot spot.
struct CursorSeen {
  unsigned long serial = 0;
  int xhot = 0, yhot = 0;
};
CursorSeen CurrentCursor(Display& d);
Outcome WaitForPointerFree(Display& d, const Deadline& deadline = Deadline());
void PressButton(Display& d, int button = 1);
void ReleaseButton(Display& d, int button = 1);
// Moves there, presses and releases. Waits first (at most 2 s) until no client holds the
// pointer grabbed, because openbox passes each press on to the client only after a moment and
// a press made before that is lost; PressButton/ReleaseButton never wait.
void Click(Display& d, Point root_point, int button = 1);
// Two clicks; the second waits for the window manager to have passed the first on, which
// takes milliseconds, well within any double-click time.
void DoubleClick(Display& d, Point root_point, int button = 1);
// Keys by keysym name ("Return", "space", "Escape", "Tab", "F4", "a", "Alt_L").
Outcome PressKey(Display& d, const std::string& keysym);
Outcome ReleaseKey(Display& d, const std::string& keysym);
// Presses the modifiers in order, taps the key, releases the modifiers in reverse order.
Outcome TapKey(Display& d, const std::string& keysym,
               const std::vector<std::string>& modifiers = {});

// ---------------------------------------------------------------------------------------------
// Pixels, read from the root window: what the user sees, stacking and frames included.

// A captured rectangle of the screen. Coordinates given to its methods are root coordinates.
class Image {
 public:
  Image() = default;
  Image(Rect area, std::vector<Rgb> pixels);
  const Rect& area() const { return area_; }
  Rgb At(Point p) const;  // throws std::out_of_range outside area()
  Rgb At(int x, int y) const { return At(Point{x, y}); }
  const std::vector<Rgb>& pixels() const { return pixels_; }

 private:
  Rect area_;
  std::vector<Rgb> pixels_;
};

// Fails for a rectangle that is empty or not fully on the screen.
Result<Image> Capture(Display& d, const Rect& area);
Image CaptureScreen(Display& d);
Rgb ReadPixel(Display& d, Point p);

enum class Direction { kRight, kDown, kLeft, kUp };
// Number of consecutive pixels of `color` from `start` (included) towards `direction`, up to
// the edge of the image; 0 when `start` itself has another colour.
int RunLength(const Image& image, Point start, Direction direction, Rgb color);
// The same on the live screen, up to the screen's edge.
int RunLength(Display& d, Point start, Direction direction, Rgb color);
int CountPixels(const Image& image, Rgb color);
// Smallest rectangle holding every pixel of `color`; empty optional if there is none.
std::optional<Rect> BoundingBox(const Image& image, Rgb color);

Outcome WaitForPixel(Display& d, Point p, Rgb color, const Deadline& deadline = Deadline());
// Waits until `done` holds for a capture of `area`; the failure message carries a path to a
// PNG of the last capture.
Outcome WaitForImage(Display& d, const Rect& area, const std::function<bool(const Image&)>& done,
                     const std::string& what, const Deadline& deadline = Deadline());

// Writes an 8-bit RGB PNG.
Outcome SavePng(const Image& image, const std::string& path);
// Saves the whole screen under $GUI_TEST_ARTIFACTS (default: the temporary directory) as
// <name>.png, for a failed test to point at. Returns the path, "" if writing failed.
std::string SaveScreenshot(Display& d, const std::string& name);

// ---------------------------------------------------------------------------------------------
// Window manager requests (EWMH client messages to the root, as a pager would send them).

// Asks for `w` to be focused and raised, and waits until it is the active window and on top of
// its stacking layer (a normal window cannot rise above one kept "above", like an always-on-top
// ruler; its own dialogs stay above it too). A window with a modal dialog open never becomes
// active: openbox focuses the dialog instead.
Outcome Activate(Display& d, WindowId w, const Deadline& deadline = Deadline());
void RequestClose(Display& d, WindowId w);  // _NET_CLOSE_WINDOW, like the title bar's close
// The close message itself (ICCCM WM_DELETE_WINDOW), as a window manager sends it to the client.
void SendDeleteWindow(Display& d, WindowId w);
// Alt+F4 via XTest keys; it acts on whatever window is active.
Outcome PressAltF4(Display& d);
// _NET_MOVERESIZE_WINDOW with static gravity, so `client` is where the client area goes.
void RequestMoveResize(Display& d, WindowId w, const Rect& client);
void MoveResizeClient(Display& d, WindowId w, const Rect& r);  // plain XMoveResizeWindow

// ---------------------------------------------------------------------------------------------
// The server's own account of events, on its own clock.

// What the X server did from construction on, stamped with its time (milliseconds, as in X
// events; RECORD extension): the pointer's motions, and windows mapped and unmapped by any
// client. Timing checks measure with it from what a program was given and what it did, not
// from when the test got to look, which on a busy machine can be much later.
class ServerLog {
 public:
  struct Entry {
    enum class Kind { kMotion, kMap, kUnmap };
    Kind kind;
    unsigned long time;  // the server's milliseconds
    WindowId window;     // the window mapped or unmapped; 0 for a motion
    Point pointer;       // a motion's new place on the root
  };
  explicit ServerLog(Display& d);  // throws std::runtime_error if the server cannot record
  ~ServerLog();
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;
  // Everything recorded so far, oldest first: whatever the server had done when this was called
  // is in. Fails if the recording does not catch up within the deadline.
  Result<std::vector<Entry>> Entries(const Deadline& deadline = Deadline());

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// "map 0x1a00003 at 1234", for messages.
std::ostream& operator<<(std::ostream& out, const ServerLog::Entry& e);

// ---------------------------------------------------------------------------------------------
// Helper windows created by the test process itself, e.g. to cover or to rise above the
// program under test. Normal managed top-level windows with _NET_WM_PID = getpid(), static
// gravity (so `client` is where the client area ends up) and a solid background.
class HelperWindow {
 public:
  HelperWindow(Display& d, const Rect& client, Rgb color, const std::string& title = "helper");
  ~HelperWindow();  // destroys the window and waits until the window manager has let go of it
  HelperWindow(const HelperWindow&) = delete;
  HelperWindow& operator=(const HelperWindow&) = delete;

  WindowId id() const { return id_; }
  Outcome Show(const Deadline& deadline = Deadline());   // map, wait until viewable and painted
  Outcome Raise(const Deadline& deadline = Deadline());  // activate through the WM, wait for it
  void FillRect(const Rect& local, Rgb color);           // in window coordinates
  void Destroy();

 private:
  Display& d_;
  WindowId id_ = 0;
  Rect client_;
  Rgb color_;
};

}  // namespace gui
