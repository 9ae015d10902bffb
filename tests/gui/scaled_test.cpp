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

// The layout at 144 pixels per inch, worked out by hand. The form font (11 px at 96 ppi) is
// 16.5 px here, and Liberation Sans at 16.5 px is 19 px high where the forms were designed for
// 13: every designed edge v goes to v * 19 / 13, rounded to the nearest pixel, and a size is the
// difference of its edges. Only the buttons this test clicks are listed.
struct Scaled {
  const Profile* designed;
  int clientWidth, clientHeight;
  Point barOrigin;
  Rect readout;
  Point plusOne, plusTen;
  int barThickness;  // designed 20
};

const Scaled kScaled[] = {
    // Crossmet: client 222 x 80, bar at 0,60, readout 10,40 to 68,53, +1 at 5,5, +10 at 135,5.
    {&ruler::kCrossmet, 324, 117, {0, 88}, {15, 58, 84, 19}, {7, 7}, {197, 7}, 29},
    // Fallmet: client 104 x 154, bar at 0,0, readout 45,8 to 103,21, +1 at 40,30, +10 at 40,90.
    {&ruler::kFallmet, 152, 225, {0, 0}, {66, 12, 85, 19}, {58, 44}, {58, 132}, 29},
};

Profile At144(const Scaled& s) {
  Profile p = *s.designed;
  p.clientWidth = s.clientWidth;
  p.clientHeight = s.clientHeight;
  p.barOrigin = s.barOrigin;
  p.readout = s.readout;
  p.buttons = {{"+1", s.plusOne}, {"+10", s.plusTen}};
  p.fontPixels = 16.5;
  return p;
}

class ScaledTest : public ::testing::TestWithParam<Scaled> {
 protected:
  gui::Display d_;
  gui::ScopedWatchdog watchdog_{120};
};

TEST_P(ScaledTest, LayoutFollowsTheTextHeightAndTheBarStaysExact) {
  ASSERT_EQ(std::lround(DisplayWidth(d_.raw(), 0) * 25.4 / DisplayWidthMM(d_.raw(), 0)), 144)
      << "run on a screen of 144 pixels per inch";
  ASSERT_EQ(TextHeight(d_, 16.5), 19) << "the sizes below are for the form font 19 px high";
  const Profile p = At144(GetParam());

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
      GetParam().barThickness);
}

INSTANTIATE_TEST_SUITE_P(Programs, ScaledTest, ::testing::ValuesIn(kScaled),
                         [](const auto& info) { return std::string(info.param.designed->name); });

}  // namespace
