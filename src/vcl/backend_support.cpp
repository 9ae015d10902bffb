#include "vcl/backend_support.h"

#include <algorithm>

namespace vcl::backend {

Rect Intersect(const Rect& a, const Rect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  if (right <= x || bottom <= y) return Rect{};
  return Rect{x, y, right - x, bottom - y};
}

namespace {

Rect Bounds(const Rect& a, const Rect& b) {
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return Rect{x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

}  // namespace

void DamageList::Add(const Rect& r) {
  if (r.Empty()) return;
  Rect added = r;
  // A merged rectangle may now overlap others it did not before: merged until none does.
  for (bool merged = true; merged;) {
    merged = false;
    for (auto it = areas_.begin(); it != areas_.end(); ++it) {
      if (!Intersect(*it, added).Empty()) {
        added = Bounds(*it, added);
        areas_.erase(it);
        merged = true;
        break;
      }
    }
  }
  if (areas_.size() < kMost) {
    areas_.push_back(added);
    return;
  }
  for (const Rect& area : areas_) added = Bounds(area, added);
  areas_.assign(1, added);
}

long long DamageList::Area() const {
  long long area = 0;
  for (const Rect& r : areas_) area += 1LL * r.w * r.h;
  return area;
}

std::vector<Rect> DamageList::Take() {
  std::vector<Rect> taken;
  taken.swap(areas_);
  return taken;
}

namespace {

// A side with room to grow, within the limit but never short of the side itself.
int Roomy(int side, int limit) {
  return std::max(side, std::min(limit, side + std::max(32, side / 2)));
}

}  // namespace

BufferSize GrowBuffer(BufferSize have, BufferSize needed, BufferSize limit) {
  const bool none = have.w <= 0 || have.h <= 0;
  const bool tooSmall = needed.w > have.w || needed.h > have.h;
  const bool tooLarge =
      1LL * have.w * have.h > 4LL * Roomy(needed.w, limit.w) * Roomy(needed.h, limit.h);
  if (!none && !tooSmall && !tooLarge) return have;
  if (none || tooLarge) return needed;
  return BufferSize{needed.w > have.w ? Roomy(needed.w, limit.w) : have.w,
                    needed.h > have.h ? Roomy(needed.h, limit.h) : have.h};
}

const char* const kDragCursorPicture[16] = {
    "X...............", "XX..............", "XoX.............", "XooX............",
    "XoooX...........", "XooooX..........", "XoooooX.........", "XooooooX........",
    "XoooXXXX........", "XooX............", "XoX.............", "XX..XXXXXXXXX...",
    "X...XoooooooX...", "....XoooooooX...", "....XoooooooX...", "....XXXXXXXXX...",
};

// Icons are tiny, so runs of equal opaque pixels drawn as rectangles are quick enough and apply
// the alpha test exactly, with no mask.
void Painter::DrawImage(const Image& image, int x, int y) {
  for (int row = 0; row < image.height; ++row) {
    const std::uint32_t* line = &image.pixels[static_cast<size_t>(row) * image.width];
    for (int col = 0; col < image.width;) {
      if ((line[col] >> 24) < 128) {
        ++col;
        continue;
      }
      int end = col + 1;
      while (end < image.width && line[end] == line[col]) ++end;
      FillRect({x + col, y + row, end - col, 1}, line[col] & 0xFFFFFF);
      col = end;
    }
  }
}

}  // namespace vcl::backend
