// The window-system back-end: the one interface between the class library and a platform.
//
// Everything above this header (components, forms, the application object) is portable; a build
// compiles exactly one implementation of it (x11/ or win32/). The interface is deliberately small:
// native windows (top-level, child, popup), painting through a Painter into an off-screen
// buffer, fonts, timers, the event wait, the screen, and opening a document.
//
// Conventions:
// - All sizes and positions are in physical screen pixels.
// - Callbacks into a WindowListener happen only from inside Backend::ProcessMessages, on the one
//   GUI thread. Listeners must not throw.
// - Colours are 0xRRGGBB.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/sysutils.h"

namespace vcl::backend {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
};

using Rgb = std::uint32_t;

// A picture with straight alpha; pixels are 0xAARRGGBB, row by row from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

// pixelSize is the em size in pixels (a form font Height of -11 at 96 ppi gives 11).
struct FontSpec {
  std::string face;
  double pixelSize = 11;
  bool bold = false;
  bool italic = false;
};

// ascent + descent is the font's text height (the height of "0" as forms measure it).
struct FontMetrics {
  int ascent = 0, descent = 0;
  int Height() const { return ascent + descent; }
};

using FontId = int;
using TimerId = int;

enum class MouseButton { kLeft, kMiddle, kRight };
enum class Key { kOther, kEnter, kSpace, kEscape, kTab };
enum class CursorShape { kArrow, kDrag };

class Painter {
 public:
  virtual ~Painter() = default;
  // Restricts drawing to r (client coordinates) within the area being repainted; an empty
  // rectangle draws nothing.
  virtual void SetClip(const Rect& r) = 0;
  virtual void FillRect(const Rect& r, Rgb color) = 0;
  // Draws text with the top-left of its cell at (x, y); the baseline is at y + ascent.
  virtual void DrawText(FontId font, int x, int y, std::string_view utf8, Rgb color) = 0;
  // Draws an image with its top-left at (x, y); pixels with alpha below 128 are left alone. By
  // default as runs of opaque pixels through FillRect (backend_support.cpp).
  virtual void DrawImage(const Image& image, int x, int y);
};

class WindowListener {
 public:
  virtual ~WindowListener() = default;
  // Repaint `dirty` (client coordinates). The painter's clip starts as `dirty`.
  virtual void OnPaint(Painter& painter, const Rect& dirty) = 0;
  virtual void OnMouseDown(MouseButton, int /*x*/, int /*y*/) {}
  // Delivered to the window that got the press, even when released outside it.
  virtual void OnMouseUp(MouseButton, int /*x*/, int /*y*/) {}
  virtual void OnMouseMove(int /*x*/, int /*y*/) {}
  virtual void OnMouseLeave() {}
  virtual void OnKeyDown(Key) {}
  virtual void OnKeyUp(Key) {}
  // The window manager asks the window to close (close button, Alt+F4, ...).
  virtual void OnCloseRequest() {}
  // The client area changed size (user resize, window manager).
  virtual void OnResize(int /*clientWidth*/, int /*clientHeight*/) {}
  // The outer frame's top-left moved, in screen coordinates.
  virtual void OnMove(int /*outerLeft*/, int /*outerTop*/) {}
  // Once shown, the window manager's frame turned out other than GetFrameExtents said before
  // (some managers cannot tell in advance). Told once, at the first showing.
  virtual void OnFrameChanged() {}
  virtual void OnActivate(bool /*active*/) {}
  // Any press in progress is off: the window was hidden or unmapped, lost the keyboard focus or
  // lost the mouse capture to someone else. Drop pressed looks and the capture.
  virtual void OnCancelMode() {}
  // The window now shows on a screen of `ppi` pixels per inch (it was moved to a monitor of
  // another scaling): lay it out again for them. `suggested` is the outer rectangle the window
  // system proposes for it, or empty when the window should keep its place.
  virtual void OnDpiChanged(int /*ppi*/, const Rect& /*suggested*/) {}
  // Another program destroyed this top-level window. The Window object stays valid but shows
  // nothing any more; the listener treats it as closed and makes a new one to show it again.
  virtual void OnDestroyed() {}
};

enum class WindowKind {
  kTopLevel,  // framed, managed by the window manager, owned by the application window
  kChild,     // inside the parent's client area, clipped by it
  kPopup,     // unmanaged, above everything, never takes focus (tool-tips)
};

// What a top-level window's frame should offer. Ignored for other kinds.
struct FrameStyle {
  bool sizeable = true;
  bool systemMenu = true;
  bool minimizeButton = false;
  bool maximizeButton = false;
  bool closeButton = true;
  bool stayOnTop = false;
  // A dialog: a secondary window of the application, never in front of its stay-on-top windows.
  bool dialog = false;
};

struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

class Window {
 public:
  virtual ~Window() = default;  // destroys the native window
  // Top-level: the outer frame's top-left on the screen. Child: relative to the parent's
  // client area. Popup: on the screen.
  virtual void SetPosition(int x, int y) = 0;
  // Client size. A child window of zero width or height is simply not shown.
  virtual void SetClientSize(int width, int height) = 0;
  // The frame the window manager puts around this top-level window, known before the window is
  // first shown where the window manager can tell. Zero for other kinds.
  virtual FrameExtents GetFrameExtents() = 0;
  // Screen coordinates of the client area's top-left, as far as the events handled so far tell:
  // pointer events need it, so it is no round trip to the window system once known.
  virtual void ClientOrigin(int* x, int* y) = 0;
  virtual void SetCaption(const std::string& utf8) = 0;
  virtual void SetIcon(const Image& icon) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Raise and give the keyboard focus (top-level windows); a minimised window is restored.
  virtual void Activate() = 0;
  // A disabled top-level window takes no input from the user: the window system is asked to
  // refuse it moving, sizing and closing where it can. Enabled again, it offers them again.
  virtual void SetEnabled(bool enabled) = 0;
  virtual void Invalidate(const Rect& r) = 0;
  virtual void SetCursor(CursorShape shape) = 0;
  // The native handle, as an integer (an X window id), for owners of shell calls and tests.
  virtual std::uintptr_t NativeHandle() const = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Connects to the window system. Throws vcl::EOutOfResources naming what failed.
  static std::unique_ptr<Backend> Create();

  // The hidden application window: the title that stands for the program (WM_CLASS, icon
  // name), its instance name and icon. Top-level windows created afterwards belong to it.
  virtual void SetApplication(const std::string& title, const std::string& instance,
                              const Image* icon) = 0;

  // The window starts with a client area of width x height: a window manager may take a new
  // window's size from its creation and keep it over any resize sent before the first map
  // (mutter 48 framed a box 1x1 that way now and then). A child needs its parent.
  std::unique_ptr<Window> CreateWindow(WindowKind kind, Window* parent, int width, int height,
                                       const FrameStyle& style, WindowListener* listener) {
    if (kind == WindowKind::kChild && !parent)
      throw EInvalidOperation("A child window needs a parent window");
    return MakeWindow(kind, parent, width, height, style, listener);
  }

  // The whole primary screen (not its work area), in screen coordinates.
  virtual Rect PrimaryScreen() = 0;
  virtual int PixelsPerInch() = 0;

  // Fonts are opened once and cached; a face that is not installed falls back to the closest
  // one the system offers. Never fails.
  virtual FontId OpenFont(const FontSpec& wanted) = 0;
  virtual FontMetrics GetFontMetrics(FontId font) = 0;
  virtual int TextWidth(FontId font, std::string_view utf8) = 0;
  // The family of the font actually used, e.g. "DejaVu Sans".
  virtual std::string FontFamily(FontId font) = 0;

  // Dispatches everything pending: window events, due timers, then repaints. With wait, first
  // blocks without using the processor until there is something to dispatch, and returns after
  // one window event, so that the caller's loop can end between two events (a modal display).
  virtual void ProcessMessages(bool wait) = 0;

  // One-shot timers, run from ProcessMessages.
  virtual TimerId StartTimer(int milliseconds, std::function<void()> callback) = 0;
  virtual void StopTimer(TimerId id) = 0;

  // Run from ProcessMessages when the session or the user asks the program to end (SIGTERM,
  // SIGHUP, SIGINT; on Windows the session's end or a quit message sent from outside). The
  // handler ends the run loop; the program then cleans up and ends with exit code 0.
  virtual void SetEndSessionHandler(std::function<void()> handler) = 0;

  // A modal display disables every visible, enabled top-level window of the program. The forms
  // disable their own; these two do it for the application window, where the back-end shows
  // one (on Windows it stands in the task bar, and minimising or restoring the program from
  // there must wait for the modal window too). Disable says whether it disabled it, so that
  // only then Enable enables it again.
  virtual bool DisableApplicationWindow() { return false; }
  virtual void EnableApplicationWindow() {}

  // Hands `address` to the desktop's opener as one argument and returns at once; the outcome
  // is not reported. `owner` is the window on whose behalf it is opened (may be null).
  virtual void OpenDocument(Window* owner, const std::string& address) = 0;

 protected:
  // CreateWindow's own part in each back-end: `parent` is set for a child.
  virtual std::unique_ptr<Window> MakeWindow(WindowKind kind, Window* parent, int width, int height,
                                             const FrameStyle& style, WindowListener* listener) = 0;
};

// The path of the running program's file.
std::string ProgramFilePath();

}  // namespace vcl::backend
