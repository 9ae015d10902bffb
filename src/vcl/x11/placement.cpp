/*
 * Works out whether a window can be reached on the monitors and where to move it if not, and
 * records what the server and manager have said about it. The rectangle functions and both After
 * tables keep no state; a table answers nothing for a step that does not fit, and the holder then
 * stays as it was. Placement moves its frame answer only through Step, so the calls before the map
 * (FrameAsked, AwaitFrameAnswer, Told) count only in that order, and FrameChecked closes the
 * sequence.
 */
#include "vcl/x11/placement.h"

#include <algorithm>

#include "vcl/backend_support.h"

namespace vcl::backend::x11 {
namespace {

// The least width of title bar the user needs on a monitor to find the window and drag it.
constexpr int kGrip = 32;

// How far apart two rectangles are (0 where they overlap), squared.
long long DistanceSquared(const Rect& a, const Rect& b) {
  // At most one of the two gaps is positive: a spanning 0 to 100 and b starting at 130 give 30.
  // Touching edges give 0, like an overlap.
  const long long dx = std::max({0, b.x - (a.x + a.w), a.x - (b.x + b.w)});
  const long long dy = std::max({0, b.y - (a.y + a.h), a.y - (b.y + b.h)});
  return dx * dx + dy * dy;
}

}  // namespace

bool WithinReach(const Rect& outer, int titleHeight, const std::vector<Monitor>& monitors) {
  const Rect title{outer.x, outer.y, outer.w,
                   titleHeight > 0 ? titleHeight : std::min(outer.h, kGrip)};
  return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) {
    const Rect on = Intersect(title, m.bounds);
    // The height must fit on a single monitor, so a title bar split between two stacked monitors
    // counts on neither.
    return on.w >= std::min(title.w, kGrip) && on.h >= title.h;
  });
}

bool WhollyOnOne(const Rect& outer, const std::vector<Monitor>& monitors) {
  return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) {
    const Rect on = Intersect(outer, m.bounds);
    return on.w == outer.w && on.h == outer.h;
  });
}

const Monitor& Nearest(const Rect& outer, const std::vector<Monitor>& monitors) {
  return *std::min_element(
      monitors.begin(), monitors.end(), [&](const Monitor& a, const Monitor& b) {
        return DistanceSquared(outer, a.bounds) < DistanceSquared(outer, b.bounds);
      });
}

Point OntoArea(const Rect& outer, const Rect& area) {
  // The maximum comes last so that the top-left wins. On an area from 0 to 1920, a window 400 wide
  // at 1800 moves to 1520; one 2000 wide gets -80 from the minimum, then 0.
  return Point{std::max(area.x, std::min(outer.x, area.x + area.w - outer.w)),
               std::max(area.y, std::min(outer.y, area.y + area.h - outer.h))};
}

bool LostItsPlace(const Rect& outer, int titleHeight, const std::vector<Monitor>& before,
                  const std::vector<Monitor>& now) {
  return (WhollyOnOne(outer, before) && !WhollyOnOne(outer, now)) ||
         !WithinReach(outer, titleHeight, now);
}

std::optional<MapState> After(MapState state, MapEvent event) {
  using S = MapState;
  if (state == S::kGone) return std::nullopt;
  switch (event) {
    case MapEvent::kShow:
      // Shown again while hiding, the window counts as mapped although an unmap may be on its way;
      // that UnmapNotify then leads to iconic, where AwaitingMap holds.
      return state == S::kMapped || state == S::kHiding ? S::kMapped : S::kMapRequested;
    case MapEvent::kHide:
      return state == S::kMapped || state == S::kHiding ? S::kHiding : S::kWithdrawn;
    case MapEvent::kMapNotify:
      if (state == S::kMapped || state == S::kHiding) return std::nullopt;
      // A map that arrives after the hide leads to hiding, not mapped, so the window does not
      // count as shown.
      return state == S::kWithdrawn ? S::kHiding : S::kMapped;
    case MapEvent::kUnmapNotify:
      if (state == S::kMapped) return S::kIconic;
      if (state == S::kHiding) return S::kWithdrawn;
      return std::nullopt;
    case MapEvent::kDestroyNotify:
      return S::kGone;
  }
  return std::nullopt;
}

std::optional<FrameAnswer> After(FrameAnswer answer, FrameStep step) {
  using A = FrameAnswer;
  switch (step) {
    case FrameStep::kAsk:
      if (answer == A::kNotAsked) return A::kAsked;
      break;
    case FrameStep::kAwait:
      if (answer == A::kAsked) return A::kAwaited;
      break;
    case FrameStep::kTell:
      if (answer != A::kChecked) return A::kTold;
      break;
    case FrameStep::kCheck:
      if (answer == A::kTold) return A::kChecked;
      break;
  }
  return std::nullopt;
}

bool Placement::Step(FrameStep step) {
  const std::optional<FrameAnswer> next = After(answer_, step);
  if (next) answer_ = *next;
  return next.has_value();
}

void Placement::MoveAsked(int x, int y) {
  asked_ = Point{x, y};
  origin_.reset();
  // A position check still due from the latest map would find the window where it was before
  // this move, which the manager has not made yet.
  if (checks_ == Checks::kAll) checks_ = Checks::kFrame;
}

void Placement::FrameAsked(Clock::time_point when) {
  if (Step(FrameStep::kAsk)) frameAsked_ = when;
}

std::optional<Placement::Clock::time_point> Placement::AwaitFrameAnswer(bool mapped) {
  // The mapped test comes first, so a call on a mapped window does not use up the one wait.
  if (mapped || !Step(FrameStep::kAwait)) return std::nullopt;
  return frameAsked_;
}

void Placement::Told(const FrameExtents& frame, bool mapped) {
  if (!mapped && Step(FrameStep::kTell)) told_ = frame;
}

void Placement::Published(const FrameExtents& frame) {
  // The first frame seeds both records; later ones replace last but only widen widest. Tops of 30,
  // then 24, leave last at 24 and widest at 30.
  if (!published_) published_ = PublishedFrames{frame, frame};
  published_->last = frame;
  FrameExtents& w = published_->widest;
  w.left = std::max(w.left, frame.left);
  w.right = std::max(w.right, frame.right);
  w.top = std::max(w.top, frame.top);
  w.bottom = std::max(w.bottom, frame.bottom);
}

bool Placement::FrameChecked(const FrameExtents& real) {
  Published(real);
  // With nothing told this is an empty frame, so any real frame with a nonzero side counts as
  // different.
  const FrameExtents t = ToldFrame();
  Step(FrameStep::kCheck);
  return real.left != t.left || real.right != t.right || real.top != t.top ||
         real.bottom != t.bottom;
}

Placement::Checks Placement::TakeChecks() {
  const Checks checks = checks_;
  checks_ = Checks::kNone;
  return checks;
}

std::optional<Point> Placement::Arrived(int clientX, int clientY) {
  const FrameExtents frame = reframed_ && published_ ? published_->last : FrameExtents{};
  // With a border of 1 and a frame of 5 left and 30 top, a client area at (106, 131) gives the
  // corner (100, 100).
  const Point corner{clientX - border_ - frame.left, clientY - border_ - frame.top};
  if (reported_ && corner.x == reported_->x && corner.y == reported_->y) return std::nullopt;
  reported_ = corner;
  return corner;
}

Rect Placement::Outer(int left, int top, int width, int height) const {
  const FrameExtents f = published_ ? published_->widest : KnownFrame();
  return Rect{left, top, width + 2 * border_ + f.left + f.right,
              height + 2 * border_ + f.top + f.bottom};
}

}  // namespace vcl::backend::x11
