#include "vcl/x11/placement.h"

#include <algorithm>

#include "vcl/backend_support.h"

namespace vcl::backend::x11 {
namespace {

// The least width of title bar the user needs on a monitor to find the window and drag it.
constexpr int kGrip = 32;

// How far apart two rectangles are (0 where they overlap), squared.
long long DistanceSquared(const Rect& a, const Rect& b) {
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
  return Point{std::max(area.x, std::min(outer.x, area.x + area.w - outer.w)),
               std::max(area.y, std::min(outer.y, area.y + area.h - outer.h))};
}

bool LostItsPlace(const Rect& outer, int titleHeight, const std::vector<Monitor>& before,
                  const std::vector<Monitor>& now) {
  return (WhollyOnOne(outer, before) && !WhollyOnOne(outer, now)) ||
         !WithinReach(outer, titleHeight, now);
}

void Placement::MoveAsked(int x, int y) {
  asked_ = Point{x, y};
  positioned_ = true;
  origin_.reset();
  // A position check still due from the latest map would find the window where it was before
  // this move, which the manager has not made yet.
  if (checks_ == Checks::kAll) checks_ = Checks::kFrame;
}

std::optional<Placement::Clock::time_point> Placement::AwaitFrameAnswer(bool mapped) {
  if (mapped || !frameAsked_ || frameAwaited_) return std::nullopt;
  frameAwaited_ = true;
  return frameAsked_;
}

void Placement::Told(const FrameExtents& frame, bool mapped) {
  if (!frameChecked_ && !mapped) told_ = frame;
}

void Placement::Published(const FrameExtents& frame) {
  frame_ = frame;
  if (!widest_) widest_ = frame;
  widest_->left = std::max(widest_->left, frame.left);
  widest_->right = std::max(widest_->right, frame.right);
  widest_->top = std::max(widest_->top, frame.top);
  widest_->bottom = std::max(widest_->bottom, frame.bottom);
}

bool Placement::FrameChecked(const FrameExtents& real) {
  Published(real);
  frameChecked_ = true;
  const FrameExtents& t = told_.value_or(FrameExtents{});
  return real.left != t.left || real.right != t.right || real.top != t.top ||
         real.bottom != t.bottom;
}

Placement::Checks Placement::TakeChecks() {
  const Checks checks = checks_;
  checks_ = Checks::kNone;
  return checks;
}

std::optional<Point> Placement::Arrived(int clientX, int clientY) {
  const FrameExtents frame = reframed_ ? frame_.value_or(FrameExtents{}) : FrameExtents{};
  const Point corner{clientX - border_ - frame.left, clientY - border_ - frame.top};
  if (corner.x == reported_.x && corner.y == reported_.y) return std::nullopt;
  reported_ = corner;
  return corner;
}

Rect Placement::Outer(int left, int top, int width, int height) const {
  const FrameExtents f = widest_ ? *widest_ : KnownFrame();
  return Rect{left, top, width + 2 * border_ + f.left + f.right,
              height + 2 * border_ + f.top + f.bottom};
}

}  // namespace vcl::backend::x11
