/*
 * Simulates a windowing system in memory, with a clock that moves only when the message loop moves
 * it. Requests such as clicks, activation, minimising and destruction go into one event queue as
 * closures, and window listeners hear of them when ProcessMessages runs. Each pass delivers
 * events, then runs due timers, then repaints visible windows that have a dirty area, so tests
 * must pump the loop before they see results. Windows write pixels and text runs into their own
 * buffers, and Composite joins those into one picture. The backend lists windows by plain pointer,
 * so queued work checks Alive before it touches one.
 */
#include "fake_backend.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "vcl/sysutils.h"

namespace fake {

using vcl::backend::FontId;
using vcl::backend::Intersect;

// Paints into a window's own buffer, within the repainted area and the current clip.
class FakePainter : public vcl::backend::Painter {
 public:
  FakePainter(FakeWindow& window, const Rect& area) : w_(window), area_(area), clip_(area) {}
  // Each call replaces the clip before it, but no clip can reach outside the area being repainted.
  void SetClip(const Rect& r) override { clip_ = Intersect(area_, r); }
  void FillRect(const Rect& r, Rgb color) override {
    // The intersection also bounds the index below, which has no check of its own. Only the low 24
    // bits of the colour are stored.
    const Rect a = Intersect(clip_, r);
    for (int y = a.y; y < a.y + a.h; ++y)
      for (int x = a.x; x < a.x + a.w; ++x)
        w_.pixels_.rgb[static_cast<size_t>(y) * w_.pixels_.width + x] = color & 0xFFFFFF;
  }
  // Text leaves no pixels: the run is recorded with its position and colour, and only an empty
  // clip drops it.
  void DrawText(FontId, int x, int y, std::string_view utf8, Rgb color) override {
    if (w_.b_.textFails) throw vcl::EOutOfResources("No font is installed");
    if (!clip_.Empty()) w_.texts.push_back({x, y, std::string(utf8), color});
  }

 private:
  FakeWindow& w_;
  Rect area_, clip_;
};

FakeWindow::FakeWindow(FakeBackend& backend, vcl::backend::WindowKind kind, FakeWindow* parent,
                       vcl::backend::WindowListener* listener)
    : kind(kind), listener(listener), parent(parent), serial(++backend.serials_), b_(backend) {
  // The parent's list and the backend's list hold plain pointers, which the destructor takes out
  // again. Children stay in order of creation, which is also the order they are composited in.
  if (parent != nullptr) parent->children_.push_back(this);
  b_.windows.push_back(this);
}

FakeWindow::~FakeWindow() {
  auto drop = [this](std::vector<FakeWindow*>& v) {
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  };
  if (parent != nullptr) drop(parent->children_);
  drop(b_.windows);
  if (b_.active == this) b_.active = nullptr;
}

void FakeWindow::SetClientSize(int width, int height) {
  // The new size discards all earlier pixels and makes the whole window dirty. This bypasses
  // Invalidate, so nothing is added to invalidated.
  ++sizesSet;
  pixels_.width = std::max(0, width);
  pixels_.height = std::max(0, height);
  pixels_.rgb.assign(static_cast<size_t>(pixels_.width) * pixels_.height, 0xFF00FF);
  dirty_ = Rect{0, 0, pixels_.width, pixels_.height};
}

// Positions are relative to the parent, so they are summed up the chain: a child at 5, 7 in a
// parent at 100, 50 gives 105, 57.
void FakeWindow::ClientOrigin(int* x, int* y) {
  *x = x_;
  *y = y_;
  if (parent != nullptr) {
    int px, py;
    parent->ClientOrigin(&px, &py);
    *x += px;
    *y += py;
  }
}

// A top-level window shown is given the focus, as window managers do with a new window. At its
// first showing the manager frames it, which may turn out other than it said before.
void FakeWindow::Show() {
  shown = true;
  minimised = false;
  Invalidate({0, 0, pixels_.width, pixels_.height});
  if (kind != vcl::backend::WindowKind::kTopLevel) return;
  b_.shows.push_back(caption);
  if (!shownOnce_) {
    shownOnce_ = true;
    const vcl::backend::FrameExtents& e = b_.frame;
    if (const auto& real = b_.frameOnShowing;
        real && (real->left != e.left || real->right != e.right || real->top != e.top ||
                 real->bottom != e.bottom)) {
      // Queued before the activation below, so the listener learns of the new frame first.
      b_.PostToWindow(*this, [](auto& l) { l.OnFrameChanged(); });
    }
  }
  b_.PostActivate(*this);
}

// Hidden, the window is unmapped, which ends any press in it, and loses the focus, to none.
void FakeWindow::Hide() {
  // Must be read before the flags are cleared. A window already hidden or minimised gets no
  // OnCancelMode from here.
  const bool mapped = shown && !minimised;
  shown = false;
  minimised = false;
  if (mapped) b_.PostToWindow(*this, [](auto& l) { l.OnCancelMode(); });
  if (b_.active != this) return;
  b_.Post([this, &b = b_] {
    // Tested again at delivery, since another window may have become active or this one may be
    // gone by then.
    if (b.Alive(this) && b.active == this) b.Deactivate();
  });
}

// One hidden, minimised or destroyed ancestor is enough to make a window invisible, whatever its
// own flags say.
bool FakeWindow::Visible() const {
  for (const FakeWindow* w = this; w != nullptr; w = w->parent)
    if (!w->shown || w->minimised || w->destroyed) return false;
  return true;
}

// As a window manager does it: the activation is reported later, as an event.
void FakeWindow::Activate() {
  b_.PostActivate(*this);
}

// The dirty area is kept as one bounding box, so it may cover more than was asked: 0, 0, 10, 10
// joined with 20, 5, 10, 10 becomes 0, 0, 30, 15. The invalidated list keeps each clipped request
// apart.
void FakeWindow::Invalidate(const Rect& r) {
  const Rect area = Intersect(r, Rect{0, 0, pixels_.width, pixels_.height});
  if (area.Empty()) return;
  invalidated.push_back(area);
  if (dirty_.Empty()) {
    dirty_ = area;
    return;
  }
  // The far edges are worked out before x and y change, as they depend on the old values.
  const int right = std::max(dirty_.x + dirty_.w, area.x + area.w);
  const int bottom = std::max(dirty_.y + dirty_.h, area.y + area.h);
  dirty_.x = std::min(dirty_.x, area.x);
  dirty_.y = std::min(dirty_.y, area.y);
  dirty_.w = right - dirty_.x;
  dirty_.h = bottom - dirty_.y;
}

// The area is taken by value because PaintInvalidated passes dirty_ itself, which is cleared
// first. Clearing before OnPaint also lets an invalidation made while painting survive to the next
// pass.
void FakeWindow::Paint(Rect area) {
  dirty_ = Rect{};
  if (area.Empty() || listener == nullptr) return;
  // What was drawn in the area before is painted over.
  texts.erase(std::remove_if(texts.begin(), texts.end(),
                             [&area](const TextRun& t) {
                               // A run belongs to the area if its starting point lies inside,
                               // however far its text would extend.
                               return t.x >= area.x && t.y >= area.y && t.x < area.x + area.w &&
                                      t.y < area.y + area.h;
                             }),
              texts.end());
  FakePainter painter(*this, area);
  listener->OnPaint(painter, area);
}

// Paints the whole tree at once, whether or not the windows are shown or dirty.
void FakeWindow::PaintAll() {
  texts.clear();
  Paint(Rect{0, 0, pixels_.width, pixels_.height});
  for (FakeWindow* child : children_) child->PaintAll();
}

Pixels FakeWindow::Composite() const {
  Pixels out = pixels_;
  for (FakeWindow* child : children_)
    child->CompositeInto(out, child->x_, child->y_, Rect{0, 0, out.width, out.height});
  return out;
}

// Here ox and oy are the window's origin in the output, so with ox 10 output column 12 reads
// column 2 of this window. Passing the narrowed rectangle down keeps grandchildren inside their
// parent, and later siblings cover earlier ones.
void FakeWindow::CompositeInto(Pixels& out, int ox, int oy, const Rect& clip) const {
  if (!shown) return;
  const Rect mine = Intersect(clip, Rect{ox, oy, pixels_.width, pixels_.height});
  for (int y = mine.y; y < mine.y + mine.h; ++y)
    for (int x = mine.x; x < mine.x + mine.w; ++x)
      out.rgb[static_cast<size_t>(y) * out.width + x] = pixels_.At(x - ox, y - oy);
  for (FakeWindow* child : children_)
    child->CompositeInto(out, ox + child->x_, oy + child->y_, mine);
}

// ---------------------------------------------------------------------------------------------

FakeWindow* FakeBackend::WindowOf(const vcl::backend::WindowListener* listener) const {
  for (FakeWindow* w : windows)
    if (w->listener == listener) return w;
  return nullptr;
}

// Compares addresses without following the pointer, so it can be asked about a window already
// deleted.
bool FakeBackend::Alive(const FakeWindow* window) const {
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// The listener is looked up at delivery, not when posting. Events for a window that has gone by
// then are dropped silently.
void FakeBackend::PostToWindow(FakeWindow& window,
                               std::function<void(vcl::backend::WindowListener&)> deliver) {
  FakeWindow* target = &window;
  Post([this, target, deliver = std::move(deliver)] {
    if (Alive(target) && target->listener != nullptr) deliver(*target->listener);
  });
}

void FakeBackend::PostClick(FakeWindow& window, int x, int y) {
  using vcl::backend::MouseButton;
  PostToWindow(window, [x, y](auto& l) { l.OnMouseDown(MouseButton::kLeft, x, y); });
  PostToWindow(window, [x, y](auto& l) { l.OnMouseUp(MouseButton::kLeft, x, y); });
}

void FakeBackend::PostKey(vcl::backend::Key key) {
  for (bool down : {true, false}) {
    // The receiver is whichever window is active at delivery, so a press and its release can go to
    // different windows if the first handler changes the focus.
    Post([this, key, down] {
      if (active == nullptr || active->listener == nullptr) return;
      if (down) {
        active->listener->OnKeyDown(key);
      } else {
        active->listener->OnKeyUp(key);
      }
    });
  }
}

void FakeBackend::PostActivate(FakeWindow& window) {
  FakeWindow* target = &window;
  Post([this, target] {
    // A manager ignores a request to activate a window hidden since.
    if (!Alive(target) || !target->shown) return;
    if (target->minimised) {
      target->minimised = false;
      target->Invalidate({0, 0, target->Width(), target->Height()});
    }
    if (active == target) return;
    FakeWindow* before = active;
    // Set before the listeners are called, so they already find the new window active. The old
    // window is told before the new one.
    active = target;
    if (before != nullptr && before->listener != nullptr) {
      before->listener->OnCancelMode();
      before->listener->OnActivate(false);
    }
    if (target->listener != nullptr) target->listener->OnActivate(true);
  });
}

void FakeBackend::Deactivate() {
  FakeWindow* before = active;
  active = nullptr;
  if (before == nullptr || before->listener == nullptr) return;
  before->listener->OnCancelMode();
  before->listener->OnActivate(false);
}

void FakeBackend::PostMove(FakeWindow& window, int x, int y) {
  PostToWindow(window, [&window, x, y](auto& l) {
    window.x_ = x;
    window.y_ = y;
    l.OnMove(x, y);
  });
}

void FakeBackend::PostMinimise(FakeWindow& window) {
  FakeWindow* target = &window;
  Post([this, target] {
    if (!Alive(target) || !target->shown || target->minimised) return;
    target->minimised = true;
    if (target->listener != nullptr) target->listener->OnCancelMode();
    if (active == target) Deactivate();
  });
}

void FakeBackend::PostDestroy(FakeWindow& window) {
  FakeWindow* target = &window;
  Post([this, target] {
    if (!Alive(target)) return;
    // Its children go with it, without a word of their own.
    std::vector<FakeWindow*> gone{target};
    // The list grows during the loop as each window adds its children, so the whole subtree is
    // reached. An index is used because insert may invalidate iterators. The objects themselves
    // are not deleted here; they only leave the backend's list and so stop being Alive.
    for (std::size_t i = 0; i < gone.size(); ++i) {
      FakeWindow* w = gone[i];
      w->destroyed = true;
      w->shown = false;
      if (active == w) active = nullptr;
      windows.erase(std::remove(windows.begin(), windows.end(), w), windows.end());
      gone.insert(gone.end(), w->children_.begin(), w->children_.end());
    }
    if (target->listener != nullptr) target->listener->OnDestroyed();
  });
}

std::unique_ptr<vcl::backend::Window> FakeBackend::MakeWindow(
    vcl::backend::WindowKind kind, vcl::backend::Window* parent, int width, int height,
    const vcl::backend::FrameStyle&, vcl::backend::WindowListener* listener) {
  if (refuseWindows) throw vcl::EOutOfResources("Cannot make a window");
  // No program here has this many: windows made without end (boxes over boxes) fail the test
  // at once instead of running it out of memory.
  if (windows.size() >= 100) throw std::logic_error("a hundred windows at once: made without end?");
  auto window =
      std::make_unique<FakeWindow>(*this, kind, static_cast<FakeWindow*>(parent), listener);
  // The caller owns the window; the backend keeps only the pointer that the constructor
  // registered.
  window->SetClientSize(width, height);
  return window;
}

vcl::backend::FrameExtents FakeWindow::GetFrameExtents() {
  if (kind != vcl::backend::WindowKind::kTopLevel) return {};
  // Until its first showing a window reports the expected frame, and afterwards the one in
  // frameOnShowing, if that is set.
  return shownOnce_ && b_.frameOnShowing ? *b_.frameOnShowing : b_.frame;
}

FontId FakeBackend::OpenFont(const vcl::backend::FontSpec& wanted) {
  fontRequests.push_back(wanted);
  // An equal request gets the same id again, so fontRequests grows with every call but fontOpens
  // only with new fonts.
  if (std::optional<FontId> id = fonts_.Find(wanted)) return *id;
  ++fontOpens;
  return fonts_.Add(wanted, wanted);
}

vcl::backend::FontMetrics FakeBackend::GetFontMetrics(FontId id) {
  // Both values scale with the pixel size and are rounded: 11 gives 11 and 2, and 16 gives 16 and
  // 3, before extraTextHeight is added to the second.
  const double px = fonts_.At(id).pixelSize;
  return {static_cast<int>(std::lround(px)),
          static_cast<int>(std::lround(px * 2 / 11)) + extraTextHeight};
}

bool FakeBackend::AnythingToDo() const {
  if (!events_.empty()) return true;
  if (const std::optional<std::int64_t> next = timers_.NextDue(); next && *next <= now_)
    return true;
  // A dirty window that is not visible does not count, as PaintInvalidated would skip it and the
  // loop would never come to rest.
  for (const FakeWindow* w : windows)
    if (w->Visible() && !w->dirty_.Empty()) return true;
  return false;
}

void FakeBackend::ProcessMessages(bool wait) {
  // An idle wait jumps the clock straight to the next timer instead of sleeping. The max keeps the
  // clock from running backwards.
  if (wait && !AnythingToDo()) {
    const std::optional<std::int64_t> next = timers_.NextDue();
    if (!next) {
      throw std::logic_error("the loop would wait for ever: nothing is queued and no timer runs");
    }
    now_ = std::max(now_, *next);
  }
  // With wait, one event; without, those queued now (not those their handling queues).
  for (std::size_t n = wait ? 1 : events_.size(); n > 0 && !events_.empty(); --n) {
    // Taken off the queue before it runs, since a handler may post more or pump the loop itself.
    // The loop above tests for an empty queue because such a nested call can use up events already
    // counted.
    std::function<void()> deliver = std::move(events_.front());
    events_.pop_front();
    deliver();
  }
  timers_.RunDue(now_);
  PaintInvalidated();
}

void FakeBackend::PaintInvalidated() {
  // Works on a copy because OnPaint may create or destroy windows. Alive comes first in the test
  // so that a window gone since the copy is not touched.
  for (FakeWindow* w : std::vector<FakeWindow*>(windows)) {
    if (Alive(w) && !w->dirty_.Empty() && w->Visible()) w->Paint(w->dirty_);
  }
}

void FakeBackend::RunFor(int milliseconds) {
  const std::int64_t end = now_ + milliseconds;
  for (;;) {
    // What is queued is taken before the clock runs on, as a loop takes it at once.
    if (events_.empty()) {
      const std::optional<std::int64_t> due = timers_.NextDue();
      // The clock steps from timer to timer, so callbacks see their own due time: a run of 100
      // from 0 with a timer at 30 stops at 30, then goes on to 100 if no other is due.
      now_ = std::max(now_, due ? std::min(end, *due) : end);
    }
    ProcessMessages(false);
    // Tested after the pass, so timers due exactly at the end still run. Events queued by that
    // last pass are left for the next call.
    if (now_ >= end) return;
  }
}

vcl::backend::TimerId FakeBackend::StartTimer(int milliseconds, std::function<void()> callback) {
  // The delay counts from the simulated clock, so a timer comes due only once ProcessMessages or
  // RunFor has moved it far enough.
  return timers_.Start(now_ + milliseconds, std::move(callback));
}

}  // namespace fake
