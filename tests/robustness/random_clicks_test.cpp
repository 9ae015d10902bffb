// 100,000 random mouse events through the class library's own event dispatch, in-process with
// the real application object, the real ruler window and the real X11 back-end. Built once per
// ruler profile (RULER_PROFILE). Start reading at the test at the bottom; the Model above it is
// the test's own account of which events make a click and what each click does.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ruler.h"
#include "forms/Unit1.h"
#include "vcl/application.h"
#include "vcl/stdctrls.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RULER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RULER_ASAN 1
#endif
#ifdef RULER_ASAN
// Declared here because g++ does not install the sanitizer interface headers.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#define RULER_PROFILE_OF(name) RulerProfile::k##name
#define RULER_PROFILE_VALUE(name) RULER_PROFILE_OF(name)
const RulerProfile kRulerProfile = RULER_PROFILE_VALUE(RULER_PROFILE);

namespace {

using vcl::backend::MouseButton;

// Bytes the program holds on the heap right now. Under AddressSanitizer freed blocks sit in a
// quarantine that the process size would count, so ask the sanitizer's allocator instead.
std::size_t LiveHeapBytes() {
#ifdef RULER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// The six step buttons by caption, as the user knows them; the test finds them on the form by
// caption so that a mix-up of handlers and buttons in the form description is caught too.
const std::map<std::string, int> kSteps = {{"+1", 1},  {"-1", -1},  {"+5", 5},
                                           {"-5", -5}, {"+10", 10}, {"-10", -10}};

struct Target {
  vcl::TRect bounds;
  int step;  // 0: not a step button
};

class RandomClicks : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::Application = &application_;
    application_.CreateForm(Form1);
    form_ = Form1;
    // The "?" button would open the About box modally and wait for the user; count its clicks
    // instead, so that the dispatch to it is still exercised.
    form_->SpeedButton7->OnClick = [this](vcl::TObject*) { ++aboutClicks_; };
    for (vcl::TControl* c : form_->Controls()) {
      if (dynamic_cast<vcl::TSpeedButton*>(c) == nullptr) continue;
      const auto step = kSteps.find(c->Caption());
      targets_.push_back({c->BoundsRect(), step == kSteps.end() ? 0 : step->second});
    }
    ASSERT_EQ(targets_.size(), 7u);
    form_->Show();
  }
  void TearDown() override {
    vcl::Application = nullptr;
    Form1 = nullptr;
  }

  // The step button whose bounds hold (x, y), or null.
  const Target* StepAt(int x, int y) const {
    for (const Target& t : targets_) {
      const auto& b = t.bounds;
      if (t.step != 0 && x >= b.Left && x < b.Right && y >= b.Top && y < b.Bottom) return &t;
    }
    return nullptr;
  }

  // A point mostly over a step button, sometimes anywhere on (or just off) the form.
  std::pair<int, int> RandomPoint() {
    if (std::uniform_int_distribution<>(0, 9)(rng_) < 8) {
      const Target& t =
          targets_[std::uniform_int_distribution<std::size_t>(0, targets_.size() - 1)(rng_)];
      // One pixel beyond each edge too, to hit the boundaries.
      return {std::uniform_int_distribution<>(t.bounds.Left - 1, t.bounds.Right)(rng_),
              std::uniform_int_distribution<>(t.bounds.Top - 1, t.bounds.Bottom)(rng_)};
    }
    return {std::uniform_int_distribution<>(-20, form_->Width() + 20)(rng_),
            std::uniform_int_distribution<>(-20, form_->Height() + 20)(rng_)};
  }

  MouseButton RandomButton() {
    const int r = std::uniform_int_distribution<>(0, 9)(rng_);
    return r < 7 ? MouseButton::kLeft : r < 9 ? MouseButton::kRight : MouseButton::kMiddle;
  }

  // What a click on a step button does, by the rules as the user sees them.
  static int Stepped(int n, int step) {
    const int limit = LengthLimitOf(kRulerProfile);
    if (step > 0) return n < limit ? n + step : n;
    return n >= -step ? n + step : n;
  }

  // Everything the user can see of the length agrees, and the length is in range.
  void CheckShown(int event) {
    const int driven = kRulerProfile == RulerProfile::kHorizontal ? form_->Panel1->Width()
                                                                  : form_->Panel1->Height();
    ASSERT_EQ(driven, PixelCount) << "after event " << event;
    ASSERT_EQ(form_->Label1->Caption(), ReadoutText(PixelCount)) << "after event " << event;
    ASSERT_GE(PixelCount, 0) << "after event " << event;
    ASSERT_LE(PixelCount, LengthLimit() + 9) << "after event " << event;
  }

  vcl::backend::WindowListener& Window() { return *form_; }

  vcl::TApplication application_;
  TForm1* form_ = nullptr;
  std::vector<Target> targets_;
  std::mt19937 rng_{20260101};
  int aboutClicks_ = 0;
};

TEST_F(RandomClicks, HundredThousandEventsKeepBarReadoutAndRangeInStep) {
  constexpr int kEvents = 100000;
  constexpr int kWarmUp = 10000;
  int expected = PixelCount;
  int event = 0;
  // The live heap after the warm-up and after each of four equal stretches of the rest.
  constexpr int kStretches = 4;
  constexpr int kStretch = (kEvents - kWarmUp) / kStretches;
  std::vector<std::size_t> heap;
  int clicks = 0;
  int longest = 0;
  while (event < kEvents) {
    if (std::uniform_int_distribution<>(0, 9)(rng_) < 9) {
      // A plain gesture: one button pressed and released, mostly where it was pressed. The
      // model predicts its effect exactly: a left press and release on the same step button.
      const MouseButton b = RandomButton();
      const auto [x1, y1] = RandomPoint();
      const bool same = std::uniform_int_distribution<>(0, 3)(rng_) != 0;
      const auto [x2, y2] = same ? std::make_pair(x1, y1) : RandomPoint();
      Window().OnMouseDown(b, x1, y1);
      CheckShown(event++);
      ASSERT_EQ(PixelCount, expected) << "a press alone changed the length, event " << event;
      if (std::uniform_int_distribution<>(0, 3)(rng_) == 0) Window().OnMouseMove(x2, y2);
      Window().OnMouseUp(b, x2, y2);
      CheckShown(event++);
      const Target* down = StepAt(x1, y1);
      if (b == MouseButton::kLeft && down != nullptr && down == StepAt(x2, y2)) {
        expected = Stepped(expected, down->step);
        ++clicks;
      }
      ASSERT_EQ(PixelCount, expected) << "after event " << event;
    } else {
      // Overlapping buttons, each released after its own press, in a random order: only the
      // ranges and the agreement of bar and readout are checked; the model then follows.
      std::vector<MouseButton> down = {MouseButton::kLeft, MouseButton::kRight,
                                       MouseButton::kMiddle};
      std::shuffle(down.begin(), down.end(), rng_);
      std::vector<MouseButton> up = down;
      std::shuffle(up.begin(), up.end(), rng_);
      for (MouseButton b : down) {
        const auto [x, y] = RandomPoint();
        Window().OnMouseDown(b, x, y);
        CheckShown(event++);
      }
      for (MouseButton b : up) {
        const auto [x, y] = RandomPoint();
        Window().OnMouseUp(b, x, y);
        CheckShown(event++);
      }
      expected = PixelCount;
    }
    // Let the back-end repaint now and then, so bars of every length get painted.
    if (event % 500 < 2) vcl::Platform().ProcessMessages(false);
    longest = std::max(longest, PixelCount);
    if (heap.size() < kStretches && event >= kWarmUp + int(heap.size()) * kStretch)
      heap.push_back(LiveHeapBytes());
  }
  vcl::Platform().ProcessMessages(false);
  heap.push_back(LiveHeapBytes());
  // The length only moves within its range, so nothing should accumulate. Memory kept for every
  // event grows in every stretch; memory that fills once (caches, and buffers whose size follows
  // the server's timing) grows in one: on a busy machine such a step came late in the run and
  // was over 100 KB. So at least one stretch must have grown by less than 8 KB, a fraction of a
  // byte per event.
  std::ostringstream seen;
  long long leastGrowth = LLONG_MAX;
  for (std::size_t i = 0; i < heap.size(); ++i) {
    seen << (i ? " -> " : "") << heap[i];
    if (i) leastGrowth = std::min(leastGrowth, (long long)heap[i] - (long long)heap[i - 1]);
  }
  ASSERT_EQ(heap.size(), std::size_t(kStretches + 1));
  EXPECT_LE(leastGrowth, 8 * 1024) << "the heap grew in every stretch: " << seen.str();
  // The random walk must really have covered the range, or the checks above proved little.
  EXPECT_GT(clicks, kEvents / 10);
  EXPECT_GE(longest, LengthLimit());
  EXPECT_GT(aboutClicks_, 0);
  std::printf("%d events, %d step clicks, %d About clicks, final length %d, longest %d, heap %s\n",
              event, clicks, aboutClicks_, PixelCount, longest, seen.str().c_str());
}

}  // namespace
