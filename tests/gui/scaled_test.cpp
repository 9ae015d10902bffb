// The rulers on a screen of 144 pixels per inch: the layout grows with the form font's text
// height, and the bar is still exactly as many screen pixels long as the readout says.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, ...) clash with its templates.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <cmath>
#include <string>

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

class ScaledTest : public ::testing::TestWithParam<const Profile*> {
 protected:
  gui::Display d_;
  gui::ScopedWatchdog watchdog_{120};
};

TEST_P(ScaledTest, LayoutFollowsTheTextHeightAndTheBarStaysExact) {
  ASSERT_EQ(std::lround(DisplayWidth(d_.raw(), 0) * 25.4 / DisplayWidthMM(d_.raw(), 0)), 144)
      << "run on a screen of 144 pixels per inch";
  ASSERT_EQ(TextHeight(d_, 16.5), 19) << "the sizes below are for the form font 19 px high";
  const Profile p = ruler::LaidOutFor144(*GetParam());

  Ruler ruler(d_, p);
  GUI_ASSERT_OK(ruler.Start());
  const Rect client = ruler.Client();
  EXPECT_EQ(client.width, p.clientWidth);
  EXPECT_EQ(client.height, p.clientHeight);

  GUI_ASSERT_OK(ruler.Click("+10", 3));
  GUI_ASSERT_OK(ruler.Click("+1"));
  GUI_ASSERT_OK(ruler.WaitForLength(31));
  // The bar's thickness scales with the layout; its length never does.
  const gui::Image image = gui::CaptureScreen(d_);
  const Point origin{client.x + p.barOrigin.x, client.y + p.barOrigin.y};
  EXPECT_EQ(
      gui::RunLength(image, origin, p.horizontal ? gui::Direction::kDown : gui::Direction::kRight,
                     gui::kBlack),
      ruler::kBarThicknessAt144);
}

INSTANTIATE_TEST_SUITE_P(Programs, ScaledTest,
                         ::testing::Values(&ruler::kCrossmet, &ruler::kFallmet),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
