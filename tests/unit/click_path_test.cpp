// A click followed from the window system's side to the screen, without a display: a press and
// release on a step button of the ruler window reach its handler, the rule runs, and the bar's
// pixels and the readout follow. Built once per profile (TEST_PROFILE), like the programs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/ruler.h"
#include "fake_backend.h"
#include "forms/Unit1.h"
#include "vcl/reader.h"
#include "vcl/resources.h"
#include "vcl/stdctrls.h"

#define PROFILE_OF(name) RulerProfile::k##name
#define PROFILE_VALUE(name) PROFILE_OF(name)
const RulerProfile kRulerProfile = PROFILE_VALUE(TEST_PROFILE);
const vcl::ResourceEntry vcl::kProgramResources[] = {{nullptr, nullptr, 0}};

namespace {

using vcl::backend::MouseButton;

constexpr bool kHorizontal = PROFILE_VALUE(TEST_PROFILE) == RulerProfile::kHorizontal;

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ClickPath : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::SetPlatform(&backend);
    vcl::RegisterStandardClasses();
    form = std::make_unique<TForm1>(nullptr);
    vcl::ReadForm(*form, ReadSource(kHorizontal ? "src/forms/Unit1.Horizontal.dfm"
                                                : "src/forms/Unit1.Vertical.dfm"));
    form->FormCreate(nullptr);
    // Large enough to show the longest bar; the bar does not follow the window's size.
    form->SetBounds(form->Left(), form->Top(), 900, 700);
    form->Show();
    window = backend.WindowOf(form.get());
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    form.reset();
    vcl::SetPlatform(nullptr);
  }

  vcl::TSpeedButton* Button(const std::string& caption) const {
    for (vcl::TControl* c : form->Controls()) {
      auto* b = dynamic_cast<vcl::TSpeedButton*>(c);
      if (b != nullptr && b->Caption() == caption) return b;
    }
    ADD_FAILURE() << "no button " << caption;
    return nullptr;
  }

  // Presses over `caption` and releases (dx, dy) away from the press, as the window system
  // reports them to the form's window.
  void Click(const std::string& caption, MouseButton button = MouseButton::kLeft, int dx = 0,
             int dy = 0) {
    vcl::TSpeedButton* b = Button(caption);
    const int x = b->Left() + b->Width() / 2, y = b->Top() + b->Height() / 2;
    window->listener->OnMouseDown(button, x, y);
    window->listener->OnMouseMove(x + dx, y + dy);
    window->listener->OnMouseUp(button, x + dx, y + dy);
  }

  // The bar as the screen shows it: the length of the black run along its driven axis, from its
  // fixed edge, and whether its whole thickness is black over that run.
  int BarLength(const fake::Pixels& screen) const {
    const vcl::TPanel& bar = *form->Panel1;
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
    const vcl::TLabel& label = *form->Label1;
    for (const fake::TextRun& run : window->texts)
      if (run.x == label.Left() && run.y == label.Top()) return run.text;
    return "(none)";
  }

  void ExpectShown(int length) {
    window->PaintAll();
    const fake::Pixels screen = window->Composite();
    EXPECT_EQ(PixelCount, length);
    EXPECT_EQ(BarLength(screen), length);
    EXPECT_EQ(Readout(), ReadoutText(length));
  }

  fake::FakeBackend backend;
  std::unique_ptr<TForm1> form;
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

TEST_F(ClickPath, OnlyALeftClickReleasedOverTheButtonSteps) {
  Click("+10", MouseButton::kRight);
  Click("+10", MouseButton::kMiddle);
  Click("+10", MouseButton::kLeft, 40, 0);  // released beside the button
  ExpectShown(0);
  Click("+10", MouseButton::kLeft, 3, 3);  // still over it
  ExpectShown(10);
}

}  // namespace
