// The GUI test harness: pixels read back from the screen, measured, and written out as PNG.
#include "harness.h"

// After the harness: Xlib's macros (None, Bool, Status, ...) must not reach its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "internal.h"

namespace gui {

using detail::FromColourMap;
using detail::HasColourMap;
using detail::MakeTempDir;
using detail::Seconds;

// ---------------------------------------------------------------------------------------------
// Pixels.

Image::Image(Rect area, std::vector<Rgb> pixels) : area_(area), pixels_(std::move(pixels)) {
  // Row-major storage with exactly width times height entries is the invariant that At() indexes
  // by, so a mismatch is refused here. The factors are widened before multiplying so that the
  // product is not computed in int.
  if (pixels_.size() != size_t(area_.width) * size_t(area_.height))
    throw std::invalid_argument("gui::Image: pixel count does not match the area");
}

// Takes screen coordinates, not offsets into the image, so a point means the same in a capture of
// any area. With an area at (10, 20) that is 5 wide, point (12, 21) reads index 1 * 5 + 2 = 7.
Rgb Image::At(Point p) const {
  if (!area_.Contains(p))
    throw std::out_of_range(Str("gui::Image::At", p, " outside the captured ", area_));
  return pixels_[size_t(p.y - area_.y) * size_t(area_.width) + size_t(p.x - area_.x)];
}

// Reads part of the root window and converts each pixel to 0xRRGGBB by one of three routes: visual
// masks, a colour map read whole, or a lookup of the distinct pixels. The area must lie wholly on
// the screen, because XGetImage answers anything beyond it with a BadMatch error.
Result<Image> Capture(Display& d, const Rect& area) {
  Rect screen{0, 0, d.width(), d.height()};
  if (area.width <= 0 || area.height <= 0 || !screen.Contains(area))
    return Fail(Str("cannot capture ", area, ": not a non-empty part of the screen ", screen));
  ErrorTrap trap(d);
  XImage* image = XGetImage(d.raw(), d.root(), area.x, area.y, unsigned(area.width),
                            unsigned(area.height), AllPlanes, ZPixmap);
  // Failed() syncs first, so an error still on its way is counted before the image is used. An
  // image that arrived along with an error is freed here, since this return skips the
  // XDestroyImage below.
  if (!image || trap.Failed()) {
    if (image) XDestroyImage(image);
    return Fail(Str("XGetImage of ", area, " failed: ", trap.LastError()));
  }
  std::vector<Rgb> pixels(size_t(area.width) * size_t(area.height));
  // The root has the default visual, whose masks Display::ColorOf uses; a colour map is read
  // once, as a whole.
  std::vector<Rgb> map;
  if (HasColourMap(d.raw())) {
    Visual* visual = DefaultVisual(d.raw(), DefaultScreen(d.raw()));
    std::vector<XColor> cells(size_t(visual->map_entries));
    // Cell i asks for pixel value i, so the finished map can be indexed directly by pixel.
    for (size_t i = 0; i < cells.size(); ++i) cells[i].pixel = i;
    XQueryColors(d.raw(), DefaultColormap(d.raw(), DefaultScreen(d.raw())), cells.data(),
                 int(cells.size()));
    for (const XColor& c : cells) map.push_back(FromColourMap(c));
  }
  // A DirectColor screen shows every pixel through the colour map installed at the time, which
  // a program or the window manager may have chosen, whatever the visual of the window under
  // it: each distinct pixel is looked up there, so that the image is what a person would see.
  std::map<unsigned long, Rgb> shown;
  if (DefaultVisual(d.raw(), DefaultScreen(d.raw()))->c_class == DirectColor) {
    int count = 0;
    Colormap* installed = XListInstalledColormaps(d.raw(), d.root(), &count);
    // The first installed map is used; with none listed, the screen's default stands in. The list
    // belongs to the caller and is freed once its entry has been copied.
    const Colormap cmap =
        count > 0 ? installed[0] : DefaultColormap(d.raw(), DefaultScreen(d.raw()));
    if (installed) XFree(installed);
    std::vector<XColor> cells;
    for (int y = 0; y < area.height; ++y) {
      for (int x = 0; x < area.width; ++x) {
        // emplace reports true only the first time a value is seen, so each distinct pixel is
        // queried once: an area of 10,000 pixels in three values asks for three cells. The 0 is a
        // placeholder until the replies are stored.
        if (shown.emplace(XGetPixel(image, x, y), 0).second) {
          cells.emplace_back();
          cells.back().pixel = XGetPixel(image, x, y);
        }
      }
    }
    XQueryColors(d.raw(), cmap, cells.data(), int(cells.size()));
    for (const XColor& c : cells) shown[c.pixel] = FromColourMap(c);
  }
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      Rgb& rgb = pixels[size_t(y) * size_t(area.width) + size_t(x)];
      // The area is not empty, so on a DirectColor screen this table has at least one entry, and
      // being empty means another kind of visual. The loops above saw the same pixels, so the
      // lookup always finds its entry.
      if (!shown.empty())
        rgb = shown[pixel];
      else if (map.empty())
        rgb = d.ColorOf(pixel);
      else
        rgb = pixel < map.size() ? map[pixel] : 0;
    }
  }
  XDestroyImage(image);
  return Image(area, std::move(pixels));
}

Image CaptureScreen(Display& d) {
  return Capture(d, Rect{0, 0, d.width(), d.height()}).value();
}

Rgb ReadPixel(Display& d, Point p) {
  return Capture(d, Rect{p.x, p.y, 1, 1})->At(p);
}

namespace {
// Screen y grows downwards, so down is +1 and up is -1.
Point Step(Direction direction) {
  switch (direction) {
    case Direction::kRight:
      return {1, 0};
    case Direction::kDown:
      return {0, 1};
    case Direction::kLeft:
      return {-1, 0};
    case Direction::kUp:
      return {0, -1};
  }
  return {0, 0};
}
}  // namespace

// Counts the start pixel itself, so the result is 0 when the start has another colour or lies
// outside the image. A run that reaches the image's edge ends there.
int RunLength(const Image& image, Point start, Direction direction, Rgb color) {
  Point step = Step(direction);
  int length = 0;
  for (Point p = start; image.area().Contains(p) && image.At(p) == color;
       p = {p.x + step.x, p.y + step.y})
    ++length;
  return length;
}

int RunLength(Display& d, Point start, Direction direction, Rgb color) {
  Rect screen{0, 0, d.width(), d.height()};
  if (!screen.Contains(start)) return 0;
  // Capture only the line from the start to the screen's edge.
  Rect line;
  switch (direction) {
    case Direction::kRight:
      line = {start.x, start.y, screen.width - start.x, 1};
      break;
    case Direction::kLeft:
      // Left and up start the strip at the screen's edge and include the start pixel: from x = 5
      // the strip covers x 0 to 5, which is 6 wide.
      line = {0, start.y, start.x + 1, 1};
      break;
    case Direction::kDown:
      line = {start.x, start.y, 1, screen.height - start.y};
      break;
    case Direction::kUp:
      line = {start.x, 0, 1, start.y + 1};
      break;
  }
  return RunLength(Capture(d, line).value(), start, direction, color);
}

int CountPixels(const Image& image, Rgb color) {
  return int(std::count(image.pixels().begin(), image.pixels().end(), color));
}

std::optional<Rect> BoundingBox(const Image& image, Rgb color) {
  const Rect& a = image.area();
  // The bounds start inside out, so the first match sets all four and no match leaves right below
  // left. For x from 10 to 14 they start at left 15 and right 9; matches at 11 and 13 give left 11
  // and width 13 - 11 + 1 = 3.
  int left = a.right(), top = a.bottom(), right = a.x - 1, bottom = a.y - 1;
  for (int y = a.y; y < a.bottom(); ++y) {
    for (int x = a.x; x < a.right(); ++x) {
      if (image.At(x, y) != color) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < left) return std::nullopt;
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

Outcome WaitForPixel(Display& d, Point p, Rgb color, const Deadline& deadline) {
  Rgb last = 0;
  bool on_screen = Rect{0, 0, d.width(), d.height()}.Contains(p);
  // Waiting cannot bring the point onto the screen, so this fails at once. ReadPixel also relies
  // on it, as it uses its capture without checking for failure.
  if (!on_screen) return Fail(Str("pixel ", p, " is off the screen"));
  if (WaitUntil(
          [&] {
            last = ReadPixel(d, p);
            return last == color;
          },
          deadline))
    return {};
  return Fail(Str("pixel ", p, " is ", Hex(last), ", expected ", Hex(color), " (waited ",
                  Seconds(deadline.seconds()), ")"));
}

Outcome WaitForImage(Display& d, const Rect& area, const std::function<bool(const Image&)>& done,
                     const std::string& what, const Deadline& deadline) {
  std::optional<Image> last;
  std::string error;
  if (WaitUntil(
          [&] {
            auto image = Capture(d, area);
            // A failed capture counts as not done yet and is tried again; `done` only sees
            // captures that succeeded. `last` outlives the wait so that the failure message can
            // show what was on the screen.
            if (!image) {
              error = image.error();
              return false;
            }
            last = std::move(*image);
            return done(*last);
          },
          deadline, std::chrono::milliseconds(20)))
    return {};
  if (!last) return Fail(error);
  // Numbers the files across all calls in this process.
  static int counter = 0;
  std::string path = Str(MakeTempDir(), "/wait-", ++counter, ".png");
  // Saving is a best effort: if it fails, the message leaves out the path and still reports the
  // time-out.
  std::string saved = SavePng(*last, path) ? " (last capture: " + path + ")" : "";
  return Fail(Str("timed out after ", Seconds(deadline.seconds()), " waiting for ", what, " in ",
                  area, saved));
}

// ---------------------------------------------------------------------------------------------
// PNG, written with libpng.

Outcome SavePng(const Image& image, const std::string& path) {
  const int w = image.area().width, h = image.area().height;
  if (w <= 0 || h <= 0) return Fail("cannot save an empty image");
  // Three bytes per pixel in the order red, green, blue, with no padding between rows: 0x112233
  // becomes 11 22 33. The row stride of 0 passed below lets libpng work out this same tight
  // layout.
  std::vector<unsigned char> rows(size_t(h) * size_t(w) * 3);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    const Rgb c = image.pixels()[i];
    rows[3 * i] = (c >> 16) & 0xFF;
    rows[3 * i + 1] = (c >> 8) & 0xFF;
    rows[3 * i + 2] = c & 0xFF;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(w);
  png.height = png_uint_32(h);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, rows.data(), 0, nullptr)) {
    return Fail(Str("cannot write ", path, ": ", png.message));
  }
  return {};
}

// Returns the path written, or "" if no directory or file could be made. The directory from the
// environment must already exist, and a second screenshot of the same name there replaces the
// first.
std::string SaveScreenshot(Display& d, const std::string& name) {
  const char* dir = std::getenv("GUI_TEST_ARTIFACTS");
  std::string path;
  if (dir && *dir) {
    path = Str(dir, "/", name, ".png");
  } else {
    std::string temp = MakeTempDir();
    if (temp.empty()) return "";
    path = Str(temp, "/", name, ".png");
  }
  return SavePng(CaptureScreen(d), path) ? path : "";
}

}  // namespace gui
