// The X11 back-end's own declarations, shared by its parts and seen by nothing else:
//   draw.cpp    the painter, colours, fonts and cursors; every window paints into an off-screen
//               pixmap that is then copied to the screen (PaintDamaged, X11Window::Paint).
//   window.cpp  a window's making, hints, size, showing and hiding, and its own moves.
//   events.cpp  what a window makes of the server's events, and the input it hands on.
//   placement   where the manager put a window and whether it is on the screen, as the window
//               learns it, and the rules that keep a window within the user's reach; no X calls.
//   wm.cpp      the dealings with the manager and the screen: identity, text properties,
//               published frame extents, monitors, work area, pixels per inch; and a window's
//               conversation with the manager (frame, stay-on-top state, activation).
//   loop.cpp    the connection, the event loop and the dispatch of events to windows, timers,
//               signals and the opener.
#pragma once

// Our own headers come first: X.h defines macros (CursorShape among them) that would break them.
#include "vcl/backend.h"
#include "vcl/backend_support.h"
#include "vcl/sysutils.h"
#include "vcl/x11/placement.h"
// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xproto.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
// clang-format on

#undef CursorShape  // X.h's name for an XQueryBestSize class, which we never use

namespace vcl::backend::x11 {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC: immune to changes of the wall clock

enum AtomIndex {
  kWmProtocols,
  kWmDeleteWindow,
  kNetWmName,
  kNetWmIconName,
  kNetWmIcon,
  kNetWmPid,
  kNetWmState,
  kNetWmStateAbove,
  kNetWmWindowType,
  kNetWmWindowTypeNormal,
  kNetWmWindowTypeDialog,
  kNetWmWindowTypeTooltip,
  kNetFrameExtents,
  kNetRequestFrameExtents,
  kNetActiveWindow,
  kNetSupportingWmCheck,
  kNetWorkarea,
  kNetCurrentDesktop,
  kMotifWmHints,
  kUtf8String,
  kVclServerTime,  // a property of our own that only stamps the server's time
  kAtomCount
};

// Bits of _MOTIF_WM_HINTS, as Motif defined them; window managers still read them.
constexpr long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr long kMwmFuncResize = 2, kMwmFuncMove = 4, kMwmFuncMinimize = 8, kMwmFuncMaximize = 16,
               kMwmFuncClose = 32;
constexpr long kMwmDecorBorder = 2, kMwmDecorResizeH = 4, kMwmDecorTitle = 8, kMwmDecorMenu = 16,
               kMwmDecorMinimize = 32, kMwmDecorMaximize = 64;

class X11Window;

// _NET_WM_ICON wants width, height, then ARGB pixels, each as a 32-bit item (a long in Xlib).
std::vector<long> NetWmIconData(const Image& image);

// Why the display `name` could not be opened, as one sentence for the user.
std::string WhyDisplayCannotOpen(const std::string& name);

class X11Backend : public Backend {
 public:
  X11Backend(Display* display);
  ~X11Backend() override;

  void SetApplication(const std::string& title, const std::string& instance,
                      const Image* icon) override;
  Rect PrimaryScreen() override;
  int PixelsPerInch() override;
  FontId OpenFont(const FontSpec& wanted) override;
  FontMetrics GetFontMetrics(FontId font) override;
  int TextWidth(FontId font, std::string_view utf8) override;
  std::string FontFamily(FontId font) override;
  void ProcessMessages(bool wait) override;
  TimerId StartTimer(int milliseconds, std::function<void()> callback) override;
  void StopTimer(TimerId id) override;
  void SetEndSessionHandler(std::function<void()> handler) override;
  void OpenDocument(Window* owner, const std::string& address) override;

 private:
  friend class X11Window;
  friend class X11Painter;

  std::unique_ptr<Window> MakeWindow(WindowKind kind, Window* parent, int width, int height,
                                     const FrameStyle& style, WindowListener* listener) override;
  void HandleEvent(XEvent& event);
  // Runs `check` after `delay` unless a later activation's check replaces it or `w` goes first.
  void CheckFocusLater(::Window w, std::chrono::milliseconds delay, std::function<void()> check);
  // A window that goes away: no event or check reaches it any more.
  void Forget(::Window w);
  void RunEndSessionRequests();
  bool PaintDamaged();  // whether any window was painted
  void RunMapChecks();
  void RunScreenChange();
  bool EventsPending();
  void ForEachWindow(bool (X11Window::*test)() const, void (X11Window::*act)());
  bool HasDamage() const;
  void WaitForInput();

  // Marks w as one of this program's top-level windows, the way window managers group them.
  void SetIdentity(::Window w);
  void SetText(::Window w, ::Atom legacy, ::Atom net, const std::string& text);
  std::vector<long> GetLongs(::Window w, ::Atom property, ::Atom type);
  std::optional<FrameExtents> ReadFrameExtents(::Window w);
  // Questions whose answers are read when they are needed, not when they are asked (through
  // XCB, which keeps each answer until it is taken): at start they travel with the questions
  // Xft asks anyway, so that none of them costs a round trip of its own. SendQuestions sends
  // what was asked.
  void AskQuestionsAtStart();
  void SendQuestions();
  void AskManagerCheck();
  void ContinueManagerCheck();
  ::Window TakeWindowAnswer(xcb_get_property_cookie_t asked);
  bool WindowManagerPresent();
  // Has RandR report every change of the screen (see HandleEvent, RunScreenChange); asked once
  // the first window is painted, and the screen read again then.
  void WatchScreen();
  // The monitors as RandR last told them (asked once, then again after every change that RandR
  // reports); never empty.
  const std::vector<Monitor>& Monitors();
  void AskMonitors();
  std::vector<Monitor> ReadMonitors();
  // The part of `monitor` that the desktop leaves to windows (less its panels), as the manager
  // publishes it now; the whole monitor where it publishes nothing that overlaps it.
  Rect WorkArea(const Rect& monitor);
  Cursor DragCursor();
  XftColor Color(Rgb rgb);
  XftFont* Font(FontId id) { return fonts_.At(id); }

  Display* dpy_;
  xcb_connection_t* xcb_;  // the same connection, for questions answered later (see AskMonitors)
  int screen_;
  ::Window root_;
  ::Window leader_;  // the hidden application window, never mapped
  Visual* visual_;
  Colormap colormap_;
  bool ownColormap_ = false;  // colormap_ is ours, not the screen's default (see the constructor)
  int depth_;
  int screenWidth_, screenHeight_;  // the root's size as RandR last told it (see X11Window::Paint)
  GC copyGc_;
  ::Atom atoms_[kAtomCount];
  Cursor dragCursor_ = 0;  // made on first use, see DragCursor
  Time lastEventTime_ = CurrentTime;
  bool dpiWarned_ = false;

  std::string appTitle_, appInstance_;
  std::vector<long> appIcon_;
  std::unordered_map<::Window, X11Window*> windows_;

  // The questions asked and not yet answered: the monitors (RandR 1.5), and whether a window
  // manager runs, in two steps (the root names a check window, which must name itself).
  struct MonitorsQuestion {
    xcb_randr_query_version_cookie_t version;
    xcb_randr_get_monitors_cookie_t monitors;
  };
  std::optional<MonitorsQuestion> monitorsAsked_;
  struct ManagerQuestion {
    std::optional<xcb_get_property_cookie_t> root, check;
    ::Window checkWindow = 0;
  };
  std::optional<ManagerQuestion> managerAsked_;

  std::vector<Monitor> monitors_;  // empty until first asked for, see Monitors
  bool monitorsCurrent_ = false;   // monitors_ read since events were last read, see PrimaryScreen
  bool firstPaintDone_ = false;    // see ProcessMessages
  int randrEventBase_ = -1;        // RandR's first event code, once its events are selected
  bool screenChanged_ = false;     // RandR reported a change not yet acted on

  FontCache<XftFont*> fonts_;
  std::unordered_map<Rgb, XftColor> colors_;

  TimerQueue<Clock::time_point> timers_;
  // The check that the latest activation asked of the manager took place (see
  // X11Window::Activate): one at a time.
  LatestCheck<Clock::time_point, ::Window> focusCheck_{timers_};

  int wakePipe_[2] = {-1, -1};
  std::function<void()> endSessionHandler_;
};

// Paints into a window's off-screen pixmap, never outside the area being repainted.
class X11Painter : public Painter {
 public:
  X11Painter(X11Backend& backend, XftDraw* draw, const Rect& area)
      : b_(backend), draw_(draw), area_(area) {
    SetClip(area);
  }

  void SetClip(const Rect& r) override {
    clip_ = Intersect(area_, r);
    if (clip_.Empty()) return;  // Every drawing call checks clip_ first.
    XRectangle rect{static_cast<short>(clip_.x), static_cast<short>(clip_.y),
                    static_cast<unsigned short>(clip_.w), static_cast<unsigned short>(clip_.h)};
    XftDrawSetClipRectangles(draw_, 0, 0, &rect, 1);
  }

  void FillRect(const Rect& r, Rgb color) override {
    if (clip_.Empty() || r.Empty()) return;
    XftColor c = b_.Color(color);
    XftDrawRect(draw_, &c, r.x, r.y, r.w, r.h);
  }

  void DrawText(FontId font, int x, int y, std::string_view utf8, Rgb color) override {
    if (clip_.Empty() || utf8.empty()) return;
    XftFont* f = b_.Font(font);
    XftColor c = b_.Color(color);
    XftDrawStringUtf8(draw_, &c, f, x, y + f->ascent, reinterpret_cast<const FcChar8*>(utf8.data()),
                      static_cast<int>(utf8.size()));
  }

 private:
  X11Backend& b_;
  XftDraw* draw_;
  Rect area_, clip_;
};

class X11Window : public Window {
 public:
  X11Window(X11Backend& backend, WindowKind kind, X11Window* parent, int width, int height,
            const FrameStyle& style, WindowListener* listener);
  ~X11Window() override;

  void SetPosition(int x, int y) override;
  void SetClientSize(int width, int height) override;
  FrameExtents GetFrameExtents() override;
  void ClientOrigin(int* x, int* y) override;
  void SetCaption(const std::string& utf8) override;
  void SetIcon(const Image& icon) override;
  void Show() override;
  void Hide() override;
  void Activate() override;
  void SetEnabled(bool enabled) override;
  void Invalidate(const Rect& r) override;
  void SetCursor(CursorShape shape) override;
  std::uintptr_t NativeHandle() const override { return win_; }

  void HandleEvent(XEvent& event);
  bool Damaged() const { return !damage_.Empty(); }
  long long DamagedArea() const { return damage_.Area(); }
  void Exposed(const XExposeEvent& e);
  void Paint();
  bool MapChecksPending() const { return placement_.ChecksDue(); }
  void RunMapChecks();
  void FollowScreenChange(const std::vector<Monitor>& before);

 private:
  Display* dpy() const { return b_.dpy_; }
  void InitTopLevel();
  void UpdateSizeHints();
  void UpdateMotifHints();
  void SetAboveState();
  void AssertAboveState();
  void AddDamage(const Rect& r);
  void CheckMoved();
  bool PressedWhileDisabled(Time pressed) const;
  void MoveTo(int x, int y);
  Rect OuterRect(Point corner) const {
    return placement_.Outer(corner.x, corner.y, width_, height_);
  }
  void KeepWithinReach();
  void MoveOntoNearestMonitor(const Rect& outer);
  void RequestFrameExtents();
  void AskManager(::Atom type, std::initializer_list<long> data);
  bool WaitForPropertyChange(::Atom property, Clock::time_point deadline, XEvent* event);
  FrameExtents QueryFrameExtents();
  void FocusIfRefused();
  void CheckFrame();
  Time ServerTime();

  X11Backend& b_;
  const WindowKind kind_;
  const FrameStyle style_;
  WindowListener* const listener_;
  const ::Window parent_;  // a child's parent, looked up by id: it may go first
  ::Window win_;

  int width_ = 0, height_ = 0;  // the client size as X last told us (or as we asked)
  // A child's size as last asked is not empty. X has no empty windows: an empty child is one
  // pixel large and unmapped, and the server then tells that pixel as its size.
  bool hasArea_ = false;
  bool enabled_ = true;  // the user may move, size and close it
  // The time of the latest input handled when the window was last enabled (see
  // PressedWhileDisabled).
  Time enabledAt_ = CurrentTime;
  MapLife map_;          // shown or hidden, as asked and as the server says
  Placement placement_;  // where it was asked to be and where the manager put it
  bool active_ = false;  // what the listener was last told of the keyboard focus

  // The size the listener was last told (or asked for itself), so only real changes are
  // reported; its position is the placement's.
  int reportedWidth_ = 0, reportedHeight_ = 0;

  DamageList damage_;
  // The copies from the off-screen buffer to the window of the latest painting: each request's
  // serial and the area it copied (see Exposed).
  std::vector<std::pair<unsigned long, Rect>> copies_;
  Pixmap pixmap_ = 0;
  int pixmapWidth_ = 0, pixmapHeight_ = 0;
  XftDraw* draw_ = nullptr;
};

}  // namespace vcl::backend::x11
