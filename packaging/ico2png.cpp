// Build-time tool: makes the desktop's icon-theme pictures from the application icon
// (res/mainicon.ico), decoded with the decoder the programs use (vcl::TIcon::FromBytes), so the
// installed icons are exactly what the windows show.
//   ico2png <in.ico> <out-dir> <size>...     writes <out-dir>/<size>x<size>.png for each size
//
// The icon is a small pixel picture (32x32, 16 colours), so no size is smoothed:
// - a whole multiple of the picture's size repeats each pixel (crisp, no new colours);
// - a smaller size takes, for each of its pixels, one colour of the picture under it: the darkest
//   colour covering at least a third of that area, else the one covering most; transparent where
//   more than half is transparent. One-pixel lines (a ruler's ticks, an outline) therefore never
//   drop out, and the picture keeps its own colours instead of blurring into mixtures;
// - any other larger size is a whole-number enlargement of such a reduction (48 = 2 x 24).
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "vcl/graphics.h"

namespace {

using vcl::backend::Image;

Image Enlarge(const Image& in, int factor) {
  Image out;
  out.width = in.width * factor;
  out.height = in.height * factor;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.pixels[static_cast<std::size_t>(y) * out.width + x] =
          in.pixels[static_cast<std::size_t>(y / factor) * in.width + x / factor];
  return out;
}

// Brightness of an 0xAARRGGBB colour, for picking the darkest one (Rec. 601 weights).
int Luma(std::uint32_t argb) {
  return 299 * ((argb >> 16) & 0xFF) + 587 * ((argb >> 8) & 0xFF) + 114 * (argb & 0xFF);
}

Image Reduce(const Image& in, int width, int height) {
  Image out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height);
  // Target pixel (tx, ty) covers source [tx * in.width / width, (tx + 1) * in.width / width) and
  // likewise in y. Measuring x in 1/width and y in 1/height of a source pixel keeps every
  // overlap a whole number.
  const long sx = width, sy = height;        // one source pixel, in scaled units
  const long tw = in.width, th = in.height;  // one target pixel, in scaled units
  for (int ty = 0; ty < height; ++ty) {
    for (int tx = 0; tx < width; ++tx) {
      const long x0 = tx * tw, x1 = x0 + tw, y0 = ty * th, y1 = y0 + th;
      std::map<std::uint32_t, long> cover;  // colour -> covered area; all transparency as 0
      for (long y = y0 / sy; y * sy < y1; ++y) {
        const long h = std::min(y1, (y + 1) * sy) - std::max(y0, y * sy);
        for (long x = x0 / sx; x * sx < x1; ++x) {
          const long w = std::min(x1, (x + 1) * sx) - std::max(x0, x * sx);
          std::uint32_t c = in.pixels[static_cast<std::size_t>(y) * in.width + x];
          if ((c >> 24) == 0) c = 0;
          cover[c] += w * h;
        }
      }
      const long area = tw * th;
      std::uint32_t pick = 0;
      if (2 * cover[0] <= area) {
        long most = -1;
        bool dark = false;
        for (const auto& [c, a] : cover) {
          if (c == 0) continue;
          if (3 * a >= area) {  // a colour that stands out: the darkest such wins
            if (!dark || Luma(c) < Luma(pick)) pick = c;
            dark = true;
          } else if (!dark && a > most) {
            pick = c;
            most = a;
          }
        }
      }
      out.pixels[static_cast<std::size_t>(ty) * width + tx] = pick;
    }
  }
  return out;
}

Image Resize(const Image& in, int size) {
  if (in.width != in.height) throw std::runtime_error("the icon is not square");
  const int n = in.width;
  if (size % n == 0) return Enlarge(in, size / n);
  if (size < n) return Reduce(in, size, size);
  // The smallest whole factor that brings the size down to the picture's or below.
  int factor = (size + n - 1) / n;
  while (size % factor != 0) ++factor;
  return Enlarge(Reduce(in, size / factor, size / factor), factor);
}

void WritePng(const Image& image, const std::string& path) {
  std::vector<png_byte> rgba;
  rgba.reserve(image.pixels.size() * 4);
  for (const std::uint32_t argb : image.pixels) {
    rgba.push_back(static_cast<png_byte>(argb >> 16));
    rgba.push_back(static_cast<png_byte>(argb >> 8));
    rgba.push_back(static_cast<png_byte>(argb));
    rgba.push_back(static_cast<png_byte>(argb >> 24));
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  const int ok = png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr);
  const std::string message = png.message;
  png_image_free(&png);
  if (!ok) throw std::runtime_error("cannot write " + path + ": " + message);
}

int SizeArgument(const char* text) {
  char* end = nullptr;
  const long size = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || size < 1 || size > 1024)
    throw std::runtime_error(std::string("not a size from 1 to 1024: ") + text);
  return static_cast<int>(size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: ico2png <in.ico> <out-dir> <size>...\n");
    return 2;
  }
  try {
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(SizeArgument(argv[i]));
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    const std::string ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const vcl::TIcon icon = vcl::TIcon::FromBytes(ico);
    for (const int size : sizes) {
      const std::string name = std::to_string(size) + "x" + std::to_string(size) + ".png";
      WritePng(Resize(icon.Image, size), std::string(argv[2]) + "/" + name);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ico2png: %s\n", e.what());
    return 1;
  }
  return 0;
}
