#include "fake_backend.h"

#include <algorithm>
#include <cmath>

namespace fake {

using vcl::backend::FontId;

namespace {

Rect Intersect(const Rect& a, const Rect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  if (right <= x || bottom <= y) return Rect{};
  return Rect{x, y, right - x, bottom - y};
}

}  // namespace

// Paints into a window's own buffer, within the repainted area and the current clip.
class FakePainter : public vcl::backend::Painter {
 public:
  FakePainter(FakeWindow& window, const Rect& area) : w_(window), area_(area), clip_(area) {}
  void SetClip(const Rect& r) override { clip_ = Intersect(area_, r); }
  void FillRect(const Rect& r, Rgb color) override {
    const Rect a = Intersect(clip_, r);
    for (int y = a.y; y < a.y + a.h; ++y)
      for (int x = a.x; x < a.x + a.w; ++x)
        w_.pixels_.rgb[static_cast<size_t>(y) * w_.pixels_.width + x] = color & 0xFFFFFF;
  }
  void DrawText(FontId, int x, int y, std::string_view utf8, Rgb color) override {
    if (!clip_.Empty()) w_.texts.push_back({x, y, std::string(utf8), color});
  }

 private:
  FakeWindow& w_;
  Rect area_, clip_;
};

FakeWindow::FakeWindow(FakeBackend& backend, vcl::backend::WindowKind, FakeWindow* parent,
                       vcl::backend::WindowListener* listener)
    : listener(listener), parent(parent), b_(backend) {
  if (parent != nullptr) parent->children_.push_back(this);
  b_.windows.push_back(this);
}

FakeWindow::~FakeWindow() {
  auto drop = [this](std::vector<FakeWindow*>& v) {
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  };
  if (parent != nullptr) drop(parent->children_);
  drop(b_.windows);
}

void FakeWindow::SetClientSize(int width, int height) {
  pixels_.width = std::max(0, width);
  pixels_.height = std::max(0, height);
  pixels_.rgb.assign(static_cast<size_t>(pixels_.width) * pixels_.height, 0xFF00FF);
}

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

void FakeWindow::PaintAll() {
  texts.clear();
  const Rect all{0, 0, pixels_.width, pixels_.height};
  if (!all.Empty() && listener != nullptr) {
    FakePainter painter(*this, all);
    listener->OnPaint(painter, all);
  }
  for (FakeWindow* child : children_) child->PaintAll();
}

Pixels FakeWindow::Composite() const {
  Pixels out = pixels_;
  for (FakeWindow* child : children_)
    child->CompositeInto(out, child->x_, child->y_, Rect{0, 0, out.width, out.height});
  return out;
}

void FakeWindow::CompositeInto(Pixels& out, int ox, int oy, const Rect& clip) const {
  if (!shown) return;
  const Rect mine = Intersect(clip, Rect{ox, oy, pixels_.width, pixels_.height});
  for (int y = mine.y; y < mine.y + mine.h; ++y)
    for (int x = mine.x; x < mine.x + mine.w; ++x)
      out.rgb[static_cast<size_t>(y) * out.width + x] = pixels_.At(x - ox, y - oy);
  for (FakeWindow* child : children_)
    child->CompositeInto(out, ox + child->x_, oy + child->y_, mine);
}

FakeWindow* FakeBackend::WindowOf(const vcl::backend::WindowListener* listener) const {
  for (FakeWindow* w : windows)
    if (w->listener == listener) return w;
  return nullptr;
}

std::unique_ptr<vcl::backend::Window> FakeBackend::CreateWindow(
    vcl::backend::WindowKind kind, vcl::backend::Window* parent, const vcl::backend::FrameStyle&,
    vcl::backend::WindowListener* listener) {
  return std::make_unique<FakeWindow>(*this, kind, static_cast<FakeWindow*>(parent), listener);
}

FontId FakeBackend::OpenFont(const vcl::backend::FontSpec& wanted) {
  fonts.push_back(wanted);
  return static_cast<FontId>(fonts.size() - 1);
}

vcl::backend::FontMetrics FakeBackend::GetFontMetrics(FontId id) {
  const double px = fonts.at(id).pixelSize;
  return {static_cast<int>(std::lround(px)), static_cast<int>(std::lround(px * 2 / 11))};
}

}  // namespace fake
