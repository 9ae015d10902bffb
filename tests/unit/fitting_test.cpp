// A form larger than the screen at the screen's resolution, on the in-memory window system: it is
// laid out for the largest resolution at which it fits, frame included, before it is first shown.
// The fake font measures round(p) + round(2p / 11) at a pixel size p (11 * ppi / 96), so the
// sizes below follow by hand from the layout rule.
#include "program_fixture.h"

#define FITTING_PROFILE_OF(name) RulerProfile::k##name
#define FITTING_PROFILE_VALUE(name) FITTING_PROFILE_OF(name)

namespace {

constexpr bool kHorizontal = FITTING_PROFILE_VALUE(TEST_PROFILE) == RulerProfile::kHorizontal;

struct Size {
  int width, height;
};

TEST_F(ProgramTest, FormsLargerThanTheScreenAreLaidOutForTheLargestResolutionThatFits) {
  struct Case {
    const char* what;
    int ppi;
    fake::Rect screen;
    vcl::backend::FrameExtents frame;
    Size ruler;
    int textHeight;  // of the ruler's readout
    Size about;      // at its designed place, near the top left corner
  } cases[] = {
      // Text height 74 (Crossmet: 222 x 74 / 13 = 1264 wide, 1266 with the frame; 75 would make
      // 1283) and 84 (Fallmet: 154 x 84 / 13 = 995 high, 1020 with the frame; 85 would make
      // 1032); the About box 56 (294 x 56 / 13 = 1266 wide, 1268 with the frame; 57 would make
      // 1291).
      {"an absurd resolution",
       960,
       {0, 0, 1280, 1024},
       {1, 1, 20, 5},
       kHorizontal ? Size{1264, 455} : Size{672, 995},
       kHorizontal ? 74 : 84,
       {1266, 663}},
      // Too small even for the designed layout: that layout, and the top-left on the screen.
      {"a screen smaller than the design",
       144,
       {0, 0, 200, 100},
       {},
       kHorizontal ? Size{222, 80} : Size{104, 154},
       13,
       {294, 154}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    Start([&](fake::FakeBackend& b) {
      b.ppi = c.ppi;
      b.screen = c.screen;
      b.frame = c.frame;
    });
    Form1->Show();
    EXPECT_EQ(Form1->ClientWidth(), c.ruler.width);
    EXPECT_EQ(Form1->ClientHeight(), c.ruler.height);
    EXPECT_EQ(backend->GetFontMetrics(Form1->Label1->Font().Handle()).Height(), c.textHeight);
    const int outerWidth = c.ruler.width + c.frame.left + c.frame.right;
    const int outerHeight = c.ruler.height + c.frame.top + c.frame.bottom;
    EXPECT_EQ(Form1->Left(), std::max(0, (c.screen.w - outerWidth) / 2));
    EXPECT_EQ(Form1->Top(), std::max(0, (c.screen.h - outerHeight) / 2));
    // The native window has the fitted size.
    EXPECT_EQ(WindowOf(*Form1).Width(), c.ruler.width);
    EXPECT_EQ(WindowOf(*Form1).Height(), c.ruler.height);
    if (outerWidth <= c.screen.w && outerHeight <= c.screen.h) {
      for (const char* caption : {"+1", "-1", "+5", "-5", "+10", "-10", "?"}) {
        SCOPED_TRACE(caption);
        const vcl::TSpeedButton& b = Button(caption);
        EXPECT_LE(Form1->Left() + c.frame.left + b.Left() + b.Width(), c.screen.w);
        EXPECT_LE(Form1->Top() + c.frame.top + b.Top() + b.Height(), c.screen.h);
      }
    }
    AboutForm->Show();
    EXPECT_EQ(AboutForm->ClientWidth(), c.about.width);
    EXPECT_EQ(AboutForm->ClientHeight(), c.about.height);
    AboutForm->Hide();
  }
}

TEST(FittingPixelsPerInch, TheLargestThatFitsNeverBelowTheFloor) {
  // A form 10 pixels wide per 96 pixels per inch, in a room 55 wide.
  const auto fits = [](int ppi) { return ppi * 10 / 96 <= 55; };
  EXPECT_EQ(vcl::FittingPixelsPerInch(960, 96, fits), 537);
  EXPECT_EQ(vcl::FittingPixelsPerInch(500, 96, fits), 500);
  const auto never = [](int) { return false; };
  EXPECT_EQ(vcl::FittingPixelsPerInch(960, 96, never), 96);
  EXPECT_EQ(vcl::FittingPixelsPerInch(72, 72, never), 72);
}

}  // namespace
