// The rulers on a screen of 144 pixels per inch: the layout grows with the form font's text
// height, and the bar is still exactly as many screen pixels long as the readout says.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, ...) clash with its templates.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <cmath>

#include "ruler_session.h"

namespace {

using gui::Point;
using gui::Rect;
using ruler::Profile;
using ruler::Ruler;

// The form font's text height as this screen's fonts measure it at `pixels`.
int TextHeight(gui::Display& d, double pixels) {
  // The programs' stand-in for the designed face comes second.
  XftFont* font = XftFontOpen(d.raw(), DefaultScreen(d.raw()), XFT_FAMILY, XftTypeString,
                              "MS Sans Serif", XFT_FAMILY, XftTypeString, "Liberation Sans",
                              XFT_PIXEL_SIZE, XftTypeDouble, pixels, nullptr);
  const int height = font->height;
  XftFontClose(d.raw(), font);
  return height;
}

// A layout designed for 96 pixels per inch and a text height of 13, as loaded here.
Profile Scaled(const Profile& p, int textHeight, double fontPixels) {
  auto s = [&](int v) { return static_cast<int>(std::lround(v * textHeight / 13.0)); };
  auto rect = [&](const Rect& r) {
    return Rect{s(r.x), s(r.y), s(r.x + r.width) - s(r.x), s(r.y + r.height) - s(r.y)};
  };
  Profile scaled = p;
  scaled.clientWidth = s(p.clientWidth);
  scaled.clientHeight = s(p.clientHeight);
  scaled.barOrigin = {s(p.barOrigin.x), s(p.barOrigin.y)};
  scaled.readout = rect(p.readout);
  for (auto& [caption, corner] : scaled.buttons) corner = {s(corner.x), s(corner.y)};
  scaled.fontPixels = fontPixels;
  return scaled;
}

class ScaledTest : public ::testing::TestWithParam<const Profile*> {
 protected:
  gui::Display d_;
  gui::ScopedWatchdog watchdog_{120};
};

TEST_P(ScaledTest, LayoutFollowsTheTextHeightAndTheBarStaysExact) {
  ASSERT_EQ(std::lround(DisplayWidth(d_.raw(), 0) * 25.4 / DisplayWidthMM(d_.raw(), 0)), 144)
      << "run on a screen of 144 pixels per inch";
  const double fontPixels = 11 * 144 / 96.0;
  const int textHeight = TextHeight(d_, fontPixels);
  ASSERT_GT(textHeight, 13);
  const Profile p = Scaled(*GetParam(), textHeight, fontPixels);

  Ruler ruler(d_, p);
  GUI_ASSERT_OK(ruler.Start());
  const Rect client = ruler.Client();
  EXPECT_EQ(client.width, p.clientWidth);
  EXPECT_EQ(client.height, p.clientHeight);

  GUI_ASSERT_OK(ruler.Click("+10", 3));
  GUI_ASSERT_OK(ruler.Click("+1"));
  GUI_ASSERT_OK(ruler.WaitForLength(31));
  // The bar's thickness scales with the layout; its length never does.
  const int thickness = static_cast<int>(std::lround(20 * textHeight / 13.0));
  const gui::Image image = gui::CaptureScreen(d_);
  const Point origin{client.x + p.barOrigin.x, client.y + p.barOrigin.y};
  EXPECT_EQ(
      gui::RunLength(image, origin, p.horizontal ? gui::Direction::kDown : gui::Direction::kRight,
                     gui::kBlack),
      thickness);
}

INSTANTIATE_TEST_SUITE_P(Programs, ScaledTest,
                         ::testing::Values(&ruler::kCrossmet, &ruler::kFallmet),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
