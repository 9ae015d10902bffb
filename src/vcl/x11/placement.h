// Where the window manager put a window, as far as the program knows it, and the rules that keep
// a top-level window where the user can reach it. No X calls: the window asks the server and
// the manager, and tells this what they said.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "vcl/backend.h"

namespace vcl::backend::x11 {

// A monitor (RandR), in screen coordinates.
struct Monitor {
  Rect bounds;
  bool primary = false;
};

struct Point {
  int x = 0, y = 0;
};

// A window the user can still reach: a piece of its title bar (its top strip without a frame)
// at least kGrip pixels wide, or as wide as the window, lies on a monitor, the title bar's whole
// height included. A corner of a few pixels is not enough to find and drag.
bool WithinReach(const Rect& outer, int titleHeight, const std::vector<Monitor>& monitors);
bool WhollyOnOne(const Rect& outer, const std::vector<Monitor>& monitors);
// The monitor closest to `outer` (the first of those it overlaps); `monitors` is never empty.
const Monitor& Nearest(const Rect& outer, const std::vector<Monitor>& monitors);
// The top-left that moves `outer` as little as it takes to lie wholly on `area`; one larger than
// the area keeps its top-left corner (and so its title bar) on it.
Point OntoArea(const Rect& outer, const Rect& area);
// After the screen or its monitors changed from `before` to `now`: whether a window at `outer`
// must come onto the nearest monitor. One that lay wholly on a monitor before and does not now
// must, as windows of a monitor that goes away do on Windows; one the user had left partly off
// stays there, unless no monitor shows it at all any more.
bool LostItsPlace(const Rect& outer, int titleHeight, const std::vector<Monitor>& before,
                  const std::vector<Monitor>& now);

// Whether a window is on the screen: what the program asked (Show, Hide) against what the
// server last said (MapNotify, UnmapNotify, DestroyNotify). The server's word comes later than
// the program's, so each pair of the two is a state of its own:
//
//   withdrawn      not shown, not mapped: never shown, or hidden and the unmap arrived.
//   map requested  shown, not mapped yet (a child without an area waits here until it has one).
//   mapped         shown and mapped.
//   hiding         hidden, still mapped: the unmap is on its way (or another program mapped the
//                  hidden window, and it stays hidden as far as we are concerned).
//   iconic         shown, but the server unmapped it: the manager minimised it (or a child lost
//                  its area, which X cannot show).
//   gone           another program destroyed the window: nothing leads out of it.
enum class MapState { kWithdrawn, kMapRequested, kMapped, kHiding, kIconic, kGone };
enum class MapEvent { kShow, kHide, kMapNotify, kUnmapNotify, kDestroyNotify };

// The state after `event`; nothing where the event cannot happen in `state` (the server maps
// only an unmapped window and unmaps only a mapped one, and a window gone stays gone).
std::optional<MapState> After(MapState state, MapEvent event);

class MapLife {
 public:
  MapState State() const { return state_; }
  // Takes the event where it can happen; whether it did.
  bool On(MapEvent event) {
    const std::optional<MapState> next = After(state_, event);
    if (next) state_ = *next;
    return next.has_value();
  }
  bool Shown() const {
    return state_ == MapState::kMapRequested || state_ == MapState::kMapped ||
           state_ == MapState::kIconic;
  }
  bool Mapped() const { return state_ == MapState::kMapped || state_ == MapState::kHiding; }
  // Shown and on the screen, as far as the server has told.
  bool Visible() const { return state_ == MapState::kMapped; }
  // Shown, but the server has not mapped it (yet, or again): mapping it asks for it once more.
  bool AwaitingMap() const {
    return state_ == MapState::kMapRequested || state_ == MapState::kIconic;
  }

 private:
  MapState state_ = MapState::kWithdrawn;
};

// What the program knows of the frame the manager gives a top-level window; each step only
// forward:
//
//   not asked      nothing.
//   asked          at creation the manager is asked what frame it would give the window
//                  (_NET_REQUEST_FRAME_EXTENTS); before the first map its answer may be awaited.
//   awaited        awaited once, briefly, or it came: never awaited again.
//   told           the frame the form was told before the map, kept to be compared with the
//                  real one (told again before the map: the latest).
//   checked        compared once with the frame the manager published for the mapped window.
enum class FrameAnswer { kNotAsked, kAsked, kAwaited, kTold, kChecked };
enum class FrameStep { kAsk, kAwait, kTell, kCheck };

// The answer's state after `step`; nothing where the step does not lead on from `answer`.
std::optional<FrameAnswer> After(FrameAnswer answer, FrameStep step);

// The placement of one window. A child's or a pop-up's is only the position asked for (nobody
// else moves them); a top-level window's goes through this life, beside its map state and the
// frame answer above:
//
//   created        nothing known; the manager chooses the position unless one is asked for
//                  (MoveAsked: from then on the manager must keep it).
//   mapped         MapNotify (Mapped) makes the checks after mapping due: the frame's, and the
//                  position's unless a move of ours outdated the event.
//   checked        the loop takes the due checks once the window is painted (TakeChecks).
//   moved, reframed, screen changed
//                  the server's and the manager's events (Configured, Reparented) forget the
//                  client area's origin, which is asked again when next needed; a new position
//                  of the frame is reported to the listener once (Arrived). A move of ours asked
//                  while a position check is due leaves only the frame's to check: the window is
//                  not there yet.
//   hidden         Unmapped: no check is due any more; the position stays for the next showing.
class Placement {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Checks { kNone, kFrame, kAll };

  // The position last asked for: a top-level frame's top-left or a pop-up's on the screen, a
  // child's in its parent's client area.
  Point Asked() const { return asked_.value_or(Point{}); }
  bool Positioned() const { return asked_.has_value(); }
  // Top-level windows: the listener already knows (or asked for) the frame at (left, top).
  void Known(int left, int top) { reported_ = Point{left, top}; }
  // What the listener last heard of the frame's position; nothing before the first report.
  const std::optional<Point>& Reported() const { return reported_; }
  void MoveAsked(int x, int y);

  // Our latest move or resize went out as request `serial`: events the server sent before it
  // tell an outdated geometry.
  void RequestSent(unsigned long serial) { ownRequest_ = serial; }
  bool Outdated(unsigned long serial) const { return serial < ownRequest_; }

  FrameAnswer Answer() const { return answer_; }
  void FrameAsked(Clock::time_point when);
  // When the question was asked, if the answer is to be awaited now: only before the window is
  // first mapped, and once.
  std::optional<Clock::time_point> AwaitFrameAnswer(bool mapped);
  // The manager published the window's frame: there is no answer left to await.
  void FrameAnswered() { Step(FrameStep::kAwait); }
  void Told(const FrameExtents& frame, bool mapped);
  bool FrameCheckDue() const { return answer_ == FrameAnswer::kTold; }
  // The manager published `real` for the mapped window; whether it differs from what was told.
  bool FrameChecked(const FrameExtents& real);
  void Published(const FrameExtents& frame);

  void Mapped(bool outdated) { checks_ = outdated ? Checks::kFrame : Checks::kAll; }
  void Unmapped() { checks_ = Checks::kNone; }
  bool ChecksDue() const { return checks_ != Checks::kNone; }
  Checks TakeChecks();

  void Reparented(bool framed) {
    reframed_ = framed;
    origin_.reset();
  }
  bool Reframed() const { return reframed_; }
  // A ConfigureNotify: the X border the manager gave the window (bspwm gives one), and that the
  // window may have moved.
  void Configured(int border) {
    border_ = border;
    origin_.reset();
  }

  // The client area's top-left on the screen as the server last told it; nothing once the
  // window may have moved since.
  const std::optional<Point>& Origin() const { return origin_; }
  void RememberOrigin(int x, int y) { origin_ = Point{x, y}; }
  void ForgetOrigin() { origin_.reset(); }

  // The server put the client area at (clientX, clientY): the frame's new top-left, where it
  // differs from what the listener last heard. In a frame of the manager's own, the frame is
  // the one last published; straight on the root there is none, whatever an old
  // _NET_FRAME_EXTENTS says.
  std::optional<Point> Arrived(int clientX, int clientY);

  // The outer rectangle of a client area of width by height with the frame's top-left at
  // (left, top), with the X border and the frame: on each side the widest the manager has
  // published for the window (or, before it published any, what it said the frame would be).
  // A manager may thin a frame for a while and give it back later: openbox takes the sizing
  // handle off a window that cannot be resized (as a window disabled under its modal box cannot)
  // and gives it back at the window's next move or resize, not when it can be resized again. A
  // window fitted onto a monitor by its thinner frame would then reach past the monitor's edge.
  Rect Outer(int left, int top, int width, int height) const;
  int TitleHeight() const { return KnownFrame().top; }

 private:
  // The frames the manager published for the window.
  struct PublishedFrames {
    FrameExtents last;
    FrameExtents widest;  // each side's widest, see Outer
  };

  bool Step(FrameStep step);
  FrameExtents ToldFrame() const { return answer_ >= FrameAnswer::kTold ? told_ : FrameExtents{}; }
  FrameExtents KnownFrame() const { return published_ ? published_->last : ToldFrame(); }

  std::optional<Point> asked_;     // nothing until a position is asked for
  std::optional<Point> reported_;  // nothing until the listener hears of one
  unsigned long ownRequest_ = 0;
  FrameAnswer answer_ = FrameAnswer::kNotAsked;
  Clock::time_point frameAsked_;  // from kAsked on
  FrameExtents told_;             // from kTold on
  std::optional<PublishedFrames> published_;
  Checks checks_ = Checks::kNone;
  bool reframed_ = false;  // a window manager put the window into a frame of its own
  int border_ = 0;         // the X border width the manager gave the window
  std::optional<Point> origin_;
};

}  // namespace vcl::backend::x11
