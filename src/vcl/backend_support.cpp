#include "vcl/backend_support.h"

#include <algorithm>

namespace vcl::backend {

Rect Intersect(const Rect& a, const Rect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int right = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  if (right <= x || bottom <= y) return Rect{};
  return Rect{x, y, right - x, bottom - y};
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
