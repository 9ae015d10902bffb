// What every back-end shares, above the window systems: rectangle arithmetic, the drag
// cursor's picture, the cache that opens each font request once, the timer queue and the one
// pending check it runs for the latest window.
// Back-ends only.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vcl/backend.h"

namespace vcl::backend {

// The overlap of two rectangles; empty where they do not meet.
Rect Intersect(const Rect& a, const Rect& b);

// What a window must paint again, as a few separate rectangles. One bounding box would take in
// everything between two small changes far apart (a button's face and a line of text below
// it), and all of that would be painted and copied to the screen again. Overlapping
// rectangles are merged into their bounding box; past kMost rectangles, all of them are.
class DamageList {
 public:
  static constexpr size_t kMost = 8;

  void Add(const Rect& r);
  bool Empty() const { return areas_.empty(); }
  // How many pixels the rectangles cover (overlapping ones are merged, so none counts twice).
  long long Area() const;
  // The rectangles, which are then forgotten.
  std::vector<Rect> Take();

 private:
  std::vector<Rect> areas_;
};

// A window's off-screen buffer, width by height; 0 by 0 where it has none.
struct BufferSize {
  int w = 0, h = 0;
};

// The size a window's off-screen buffer must have to paint `needed` of the window, where it has
// `have`: the same where the buffer may stay. It is made as large as needed when first needed;
// when the window outgrows it, made again with room to grow further on the side that grew (a
// bar lengthened by a pixel at every click must not cost a new buffer at every click), but
// not past `limit` (the screen); once far larger than needed (the window has shrunk for good),
// as large as needed again.
BufferSize GrowBuffer(BufferSize have, BufferSize needed, BufferSize limit);

// The drag cursor, 16 x 16: an arrow with a small box below it. 'X' is black, 'o' white, '.'
// transparent; the hot spot is the arrow's tip at (0, 0).
extern const char* const kDragCursorPicture[16];

// Fonts by request: each distinct request is opened once and keeps its id for the whole run.
// Handle is the window system's font (an XftFont*, an HFONT).
template <class Handle>
class FontCache {
 public:
  std::optional<FontId> Find(const FontSpec& wanted) const {
    auto it = ids_.find(Key(wanted));
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }
  FontId Add(const FontSpec& wanted, Handle font) {
    fonts_.push_back(font);
    const auto id = static_cast<FontId>(fonts_.size() - 1);
    ids_.emplace(Key(wanted), id);
    return id;
  }
  Handle At(FontId id) const { return fonts_.at(static_cast<size_t>(id)); }
  const std::vector<Handle>& All() const { return fonts_; }

 private:
  using KeyType = std::tuple<std::string, double, bool, bool>;
  static KeyType Key(const FontSpec& f) { return {f.face, f.pixelSize, f.bold, f.italic}; }
  std::map<KeyType, FontId> ids_;
  std::vector<Handle> fonts_;
};

// One-shot timers on a back-end's clock: `Time` is its time point (a steady clock's, or a count
// of milliseconds). The back-end's loop says what time it is, runs what is due and sleeps
// until the next one falls due.
template <class Time>
class TimerQueue {
 public:
  TimerId Start(Time due, std::function<void()> callback) {
    const TimerId id = nextId_++;
    timers_.push_back(Timer{id, due, std::move(callback)});
    return id;
  }
  // Stopping a timer that has run or was stopped already does nothing.
  void Stop(TimerId id) {
    timers_.erase(
        std::remove_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; }),
        timers_.end());
  }
  bool Empty() const { return timers_.empty(); }
  // When the earliest timer falls due; none while no timer runs.
  std::optional<Time> NextDue() const {
    std::optional<Time> next;
    for (const Timer& t : timers_) {
      if (!next || t.due < *next) next = t.due;
    }
    return next;
  }
  // Runs the timers due at `now`, the earliest first (of equal ones, the first started), each
  // taken out before its call, which may start or stop timers. Only timers that exist when
  // this is called run: a callback that starts a zero-length timer cannot keep the loop here
  // for ever, the new one runs at the next pass.
  void RunDue(Time now) {
    const TimerId newest = nextId_ - 1;
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->id <= newest && it->due <= now && (due == timers_.end() || it->due < due->due))
          due = it;
      }
      if (due == timers_.end()) return;
      std::function<void()> callback = std::move(due->callback);
      timers_.erase(due);
      callback();
    }
  }

 private:
  struct Timer {
    TimerId id;
    Time due;
    std::function<void()> callback;
  };
  std::vector<Timer> timers_;
  TimerId nextId_ = 1;
};

// A check that only the latest of its kind may make, for one window at a time (the X11
// back-end's check that an activation it asked of the window manager took place): starting one
// stops the one before, whichever window's it was, and a window that goes away takes its own
// with it.
template <class Time, class WindowId>
class LatestCheck {
 public:
  explicit LatestCheck(TimerQueue<Time>& timers) : timers_(timers) {}
  LatestCheck(const LatestCheck&) = delete;
  LatestCheck& operator=(const LatestCheck&) = delete;

  void Start(WindowId window, Time due, std::function<void()> check) {
    timers_.Stop(timer_);
    window_ = window;
    timer_ = timers_.Start(due, [this, check = std::move(check)] {
      timer_ = 0;
      check();
    });
  }
  void Forget(WindowId window) {
    if (timer_ == 0 || window_ != window) return;
    timers_.Stop(timer_);
    timer_ = 0;
  }

 private:
  TimerQueue<Time>& timers_;
  TimerId timer_ = 0;  // none pending
  WindowId window_{};
};

}  // namespace vcl::backend
