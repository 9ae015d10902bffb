// A click followed from the window system's side to the screen, without a display: a press and
// release on a step button of the ruler window, taken by the loop, reach its handler, the rule
// runs, and the bar's pixels and the readout follow at the loop's next painting.
#include "program_fixture.h"

// The profile of this build of the tests, as a program's start-up fixes it.
#define PROFILE_OF(name) RulerProfile::k##name
#define PROFILE_VALUE(name) PROFILE_OF(name)
const RulerProfile kRulerProfile = PROFILE_VALUE(TEST_PROFILE);

namespace {

using vcl::backend::MouseButton;

constexpr bool kHorizontal = PROFILE_VALUE(TEST_PROFILE) == RulerProfile::kHorizontal;

class ClickPath : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Large enough to show the longest bar; the bar does not follow the window's size.
    Form1->SetBounds(Form1->Left(), Form1->Top(), 900, 700);
    Form1->Show();
    window = &WindowOf(*Form1);
  }

  // Presses over `caption` and releases (dx, dy) away from the press, as the window system
  // reports them to the form's window, and lets the loop take them.
  void Click(const std::string& caption, MouseButton button = MouseButton::kLeft, int dx = 0,
             int dy = 0) {
    const vcl::TSpeedButton& b = Button(caption);
    const int x = b.Left() + b.Width() / 2, y = b.Top() + b.Height() / 2;
    backend->PostToWindow(*window, [=](auto& l) { l.OnMouseDown(button, x, y); });
    backend->PostToWindow(*window, [=](auto& l) { l.OnMouseMove(x + dx, y + dy); });
    backend->PostToWindow(*window, [=](auto& l) { l.OnMouseUp(button, x + dx, y + dy); });
    backend->RunFor(0);
  }

  // The bar as the screen shows it: the length of the black run along its driven axis, from its
  // fixed edge, and whether its whole thickness is black over that run.
  int BarLength(const fake::Pixels& screen) const {
    const vcl::TPanel& bar = *Form1->Panel1;
    int length = 0;
    for (;;) {
      const int x = kHorizontal ? bar.Left() + length : bar.Left();
      const int y = kHorizontal ? bar.Top() : bar.Top() + length;
      if (x >= screen.width || y >= screen.height) break;
      bool black = true;
      for (int t = 0; t < 20; ++t)
        black = black && screen.At(kHorizontal ? x : x + t, kHorizontal ? y + t : y) == 0x000000;
      if (!black) break;
      ++length;
    }
    return length;
  }

  std::string Readout() const {
    const vcl::TLabel& label = *Form1->Label1;
    for (const fake::TextRun& run : window->texts)
      if (run.x == label.Left() && run.y == label.Top()) return run.text;
    return "(none)";
  }

  // What the screen shows once the loop has painted what the click invalidated.
  void ExpectShown(int length) {
    backend->RunFor(0);
    const fake::Pixels screen = window->Composite();
    EXPECT_EQ(PixelCount, length);
    EXPECT_EQ(BarLength(screen), length);
    EXPECT_EQ(Readout(), ReadoutText(length));
  }

  fake::FakeWindow* window = nullptr;
};

TEST_F(ClickPath, StepsReachTheBarAndTheReadout) {
  const int limit = LengthLimit();
  ExpectShown(0);
  struct Step {
    const char* caption;
    int expected;
  };
  const Step walk[] = {
      {"-1", 0},  {"-5", 0}, {"-10", 0}, {"+10", 10}, {"+10", 20}, {"-5", 15}, {"-10", 5},
      {"-10", 5}, {"-5", 0}, {"+1", 1},  {"-1", 0},   {"+5", 5},   {"+1", 6},  {"-5", 1},
  };
  for (const Step& step : walk) {
    SCOPED_TRACE(step.caption);
    Click(step.caption);
    ExpectShown(step.expected);
  }
  // Up to just below the limit, then past it by the step and no further.
  while (PixelCount + 10 < limit) Click("+10");
  while (PixelCount < limit - 1) Click("+1");
  ExpectShown(limit - 1);
  const Step top[] = {{"+10", limit + 9}, {"+1", limit + 9},  {"+10", limit + 9},
                      {"-1", limit + 8},  {"-10", limit - 2}, {"+5", limit + 3}};
  for (const Step& step : top) {
    SCOPED_TRACE(step.caption);
    Click(step.caption);
    ExpectShown(step.expected);
  }
}

// A step has the form paint again only what it changed: the button's face and the readout.
// Where the bar grows, its own window covers the form, which has nothing to paint there; where
// it shrinks, the form paints the part the bar left.
TEST_F(ClickPath, AStepRepaintsInTheFormOnlyWhatItChanged) {
  Click("+10");
  ExpectShown(10);
  auto bounds = [](const vcl::TControl& c) {
    return vcl::backend::Rect{c.Left(), c.Top(), c.Width(), c.Height()};
  };
  auto within = [](const vcl::backend::Rect& inner, const vcl::backend::Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
  };
  for (const char* caption : {"+5", "-1"}) {
    SCOPED_TRACE(caption);
    const vcl::backend::Rect barBefore = bounds(*Form1->Panel1);
    window->invalidated.clear();
    Click(caption);
    const vcl::backend::Rect button = bounds(Button(caption)), readout = bounds(*Form1->Label1);
    bool barLeftRepainted = false;
    for (const vcl::backend::Rect& r : window->invalidated) {
      const bool barChange = within(r, barBefore);
      EXPECT_TRUE(within(r, button) || within(r, readout) || barChange)
          << r.x << "," << r.y << " " << r.w << "x" << r.h;
      barLeftRepainted = barLeftRepainted || barChange;
    }
    // Only a shrinking bar leaves part of the form to paint again.
    EXPECT_EQ(barLeftRepainted, std::string(caption) == "-1");
  }
  ExpectShown(14);
}

TEST_F(ClickPath, OnlyALeftClickReleasedOverTheButtonSteps) {
  Click("+10", MouseButton::kRight);
  Click("+10", MouseButton::kMiddle);
  Click("+10", MouseButton::kLeft, 40, 0);  // released beside the button
  ExpectShown(0);
  Click("+10", MouseButton::kLeft, 3, 3);  // still over it
  ExpectShown(10);
}

// A press dropped (a modal box came, the window lost the focus) clicks nothing when the button
// is then released over the control: push buttons and clickable labels (the About box's link)
// alike.
TEST(PressTracking, ACancelledPressClicksNothing) {
  vcl::TLabel label(nullptr);
  vcl::TSpeedButton button(nullptr);
  for (vcl::TControl* control : std::initializer_list<vcl::TControl*>{&label, &button}) {
    int clicks = 0;
    control->OnClick = [&clicks](vcl::TObject*) { ++clicks; };
    control->MouseDown(vcl::TMouseButton::mbLeft, 2, 2);
    control->CancelMode();
    EXPECT_FALSE(control->Pressed());
    control->MouseUp(vcl::TMouseButton::mbLeft, 2, 2);
    EXPECT_EQ(clicks, 0) << (control == &label ? "label" : "button");
    control->MouseDown(vcl::TMouseButton::mbLeft, 2, 2);
    EXPECT_TRUE(control->Pressed());
    control->MouseUp(vcl::TMouseButton::mbLeft, 2, 2);
    EXPECT_EQ(clicks, 1) << (control == &label ? "label" : "button");
  }
}

}  // namespace
