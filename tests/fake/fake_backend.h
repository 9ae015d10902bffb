// A window system in memory, for tests that need no display: windows are records, painting
// goes into a pixel buffer per window, and text is recorded as drawn. Fonts have fixed metrics:
// 6 pixels a character, ascent = the pixel size, descent = 2/11 of it (so 11 px gives 13 high).
//
// Its loop runs as a real one does, on a clock of its own: a test queues window events (as the
// window system would report them) and runs the loop, or lets the clock run on; timers fire at
// their time on that clock, and windows invalidated since the last turn are painted at the end
// of each. Waiting with nothing queued moves the clock on to the next timer at once, so a test
// of timing runs in no time. A test may also drive a window's listener directly, then paint
// and read the pixels back.
//
// It plays the window manager and the server too, as far as the programs can tell them apart:
// what they report comes as queued events. A window hidden or minimised, or losing the focus,
// is told to cancel any press (cancel-mode); a manager's frame can turn out other than it said
// before the first showing; the user moves, minimises and restores windows, and another
// program destroys them. Cursors set on windows and documents handed to the opener are
// recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vcl/backend.h"
#include "vcl/backend_support.h"

namespace fake {

using vcl::backend::Rect;
using vcl::backend::Rgb;

struct TextRun {
  int x, y;
  std::string text;
  Rgb color;
};

// A window's client area as last painted: 0xRRGGBB pixels, row by row.
struct Pixels {
  int width = 0, height = 0;
  std::vector<Rgb> rgb;
  Rgb At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

class FakeBackend;

class FakeWindow : public vcl::backend::Window {
 public:
  FakeWindow(FakeBackend& backend, vcl::backend::WindowKind kind, FakeWindow* parent,
             vcl::backend::WindowListener* listener);
  ~FakeWindow() override;

  void SetPosition(int x, int y) override {
    x_ = x, y_ = y;
    ++positionsSet;
  }
  void SetClientSize(int width, int height) override;
  vcl::backend::FrameExtents GetFrameExtents() override;
  void ClientOrigin(int* x, int* y) override;
  void SetCaption(const std::string& utf8) override { caption = utf8; }
  void SetIcon(const vcl::backend::Image&) override {}
  void Show() override;
  void Hide() override;
  void Activate() override;
  void SetEnabled(bool enabled) override { this->enabled = enabled; }
  void Invalidate(const Rect& r) override;
  void SetCursor(vcl::backend::CursorShape shape) override { cursor = shape; }
  std::uintptr_t NativeHandle() const override { return reinterpret_cast<std::uintptr_t>(this); }

  // Shown, not minimised nor destroyed, and so are all its parents.
  bool Visible() const;
  // Repaints the whole client area of this window and of its children.
  void PaintAll();
  // The client area as the screen shows it: this window's pixels with its shown children's on
  // top, each clipped by its parent.
  Pixels Composite() const;

  const vcl::backend::WindowKind kind;
  vcl::backend::WindowListener* const listener;
  FakeWindow* const parent;
  std::string caption;
  // Shown as the program asked; a shown window may still be minimised, or gone.
  bool shown = false;
  bool minimised = false;
  bool destroyed = false;  // by another program: it shows nothing and takes nothing any more
  bool enabled = true;
  vcl::backend::CursorShape cursor = vcl::backend::CursorShape::kArrow;
  // Told apart where windows are made anew: no two windows of one back-end share it.
  const int serial;
  int Left() const { return x_; }
  int Top() const { return y_; }
  int Width() const { return pixels_.width; }
  int Height() const { return pixels_.height; }
  // The text drawn by the last painting, in client coordinates.
  std::vector<TextRun> texts;
  // Every area invalidated, in order, as far as it lies inside the window; tests clear it.
  std::vector<Rect> invalidated;
  // How often the window was told a place and a size.
  int positionsSet = 0, sizesSet = 0;

 private:
  friend class FakePainter;
  friend class FakeBackend;
  void Paint(Rect area);  // by value: it is often dirty_, which painting clears
  void CompositeInto(Pixels& out, int ox, int oy, const Rect& clip) const;
  FakeBackend& b_;
  int x_ = 0, y_ = 0;
  Pixels pixels_;
  Rect dirty_;  // invalidated since the last painting: painted at the end of the loop's turn
  std::vector<FakeWindow*> children_;
  bool shownOnce_ = false;
};

class FakeBackend : public vcl::backend::Backend {
 public:
  int ppi = 96;
  Rect screen{0, 0, 1280, 1024};
  // The frame of every top-level window.
  vcl::backend::FrameExtents frame;
  // A manager that cannot tell its frame in advance: `frame` is what it says before a window is
  // first shown, and this what it then gives it, reported to the window as a frame change.
  std::optional<vcl::backend::FrameExtents> frameOnShowing;
  // Pixels that every font measures taller than its size says (a stand-in font of another
  // height than the one a form was designed with).
  int extraTextHeight = 0;
  // Text cannot be drawn: every painting of text throws (a font lost after it was opened).
  bool textFails = false;
  // The window system refuses to make windows: CreateWindow throws.
  bool refuseWindows = false;
  // Every font asked for, cached or not, and how many were opened (each distinct one once).
  std::vector<vcl::backend::FontSpec> fontRequests;
  int fontOpens = 0;
  std::vector<FakeWindow*> windows;  // alive, in order of creation
  // The window that has the keyboard focus, as the last activation taken set it.
  FakeWindow* active = nullptr;
  // The caption of every top-level window shown, in order.
  std::vector<std::string> shows;
  // Every document handed to the opener, in order.
  struct Opened {
    const vcl::backend::Window* owner;
    std::string address;
  };
  std::vector<Opened> opened;

  // The loop's clock, in milliseconds.
  std::int64_t Now() const { return now_; }
  // Queues a window event: `deliver` is run by the loop's turn that takes it.
  void Post(std::function<void()> deliver) { events_.push_back(std::move(deliver)); }
  // Queues an event for `window`'s listener; dropped if the window is gone by then.
  void PostToWindow(FakeWindow& window, std::function<void(vcl::backend::WindowListener&)> deliver);
  // Queues what the window system reports for a left click at (x, y) of `window`: the press,
  // the release.
  void PostClick(FakeWindow& window, int x, int y);
  // Queues a key's press and release, for the window active when each is taken.
  void PostKey(vcl::backend::Key key);
  // Queues the activation of `window`, as a window manager reports it: the active window is
  // told it is no longer (and to cancel any press), then `window` that it is. A minimised
  // window is restored first.
  void PostActivate(FakeWindow& window);
  // What the user does through the manager: moves the window's outer frame to (x, y);
  // minimises it (it is unmapped and loses the focus to none).
  void PostMove(FakeWindow& window, int x, int y);
  void PostMinimise(FakeWindow& window);
  // Another program destroys the top-level `window`: with its children it shows nothing any
  // more, takes no events, and is told so.
  void PostDestroy(FakeWindow& window);
  std::size_t Pending() const { return events_.size(); }
  // Lets `milliseconds` pass: every timer due in them fires at its time, and the loop takes
  // what is queued as it would, not waiting.
  void RunFor(int milliseconds);

  // The window whose listener is `listener` (a form or a windowed control), or null.
  FakeWindow* WindowOf(const vcl::backend::WindowListener* listener) const;

  void SetApplication(const std::string&, const std::string&, const vcl::backend::Image*) override {
  }
  Rect PrimaryScreen() override { return screen; }
  int PixelsPerInch() override { return ppi; }
  vcl::backend::FontId OpenFont(const vcl::backend::FontSpec& wanted) override;
  vcl::backend::FontMetrics GetFontMetrics(vcl::backend::FontId id) override;
  int TextWidth(vcl::backend::FontId, std::string_view text) override {
    return 6 * static_cast<int>(text.size());
  }
  std::string FontFamily(vcl::backend::FontId) override { return "Fake"; }
  // Takes the queued events (with wait: one, first letting the clock run on to the next timer
  // while nothing is queued), then fires the timers that are due and paints what was
  // invalidated. Throws std::logic_error where a wait could never end: nothing queued, due or
  // to paint, and no timer.
  void ProcessMessages(bool wait) override;
  vcl::backend::TimerId StartTimer(int milliseconds, std::function<void()> callback) override;
  void StopTimer(vcl::backend::TimerId id) override { timers_.Stop(id); }
  void SetEndSessionHandler(std::function<void()>) override {}
  void OpenDocument(vcl::backend::Window* owner, const std::string& address) override {
    opened.push_back({owner, address});
  }

 private:
  std::unique_ptr<vcl::backend::Window> MakeWindow(vcl::backend::WindowKind kind,
                                                   vcl::backend::Window* parent, int width,
                                                   int height, const vcl::backend::FrameStyle&,
                                                   vcl::backend::WindowListener* listener) override;
  friend class FakeWindow;
  bool Alive(const FakeWindow* window) const;
  // The window active before loses the focus: told to cancel any press, then that it is not
  // active.
  void Deactivate();
  bool AnythingToDo() const;
  void PaintInvalidated();

  std::int64_t now_ = 0;
  int serials_ = 0;
  std::deque<std::function<void()>> events_;
  vcl::backend::TimerQueue<std::int64_t> timers_;
  vcl::backend::FontCache<vcl::backend::FontSpec> fonts_;
};

}  // namespace fake
