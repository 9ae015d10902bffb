// 2,000 real XTest clicks on the running Crossmet and Fallmet, on Xvfb under openbox: the bar
// and readout are checked against the test's own count every 100 clicks, and the process's
// memory must not grow between click 500 and the end: RSS, and the anonymous pages (heap, stack,
// written data) that only this process can hold. USS and PSS are only reported: both move with
// whatever else maps the same libraries on the machine (a library page another process stops
// mapping becomes private to this one, with no byte added: USS once grew 88 kB over the clicks
// while RSS stayed the same to the kilobyte). Run by scripts/test.d/robustness.sh against a build
// without sanitizers, whose memory figures mean what they say.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "ruler_session.h"

namespace {

using ruler::kCrossmet;
using ruler::kFallmet;
using ruler::Profile;
using ruler::Ruler;

struct Memory {
  long rssKb = -1, pssKb = -1, anonKb = -1, privateKb = 0;
};

Memory MemoryOf(pid_t pid) {
  Memory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value;
  std::string unit;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (!(fields >> key >> value >> unit)) continue;
    if (key == "Rss:") m.rssKb = value;
    if (key == "Pss:") m.pssKb = value;
    if (key == "Anonymous:") m.anonKb = value;
    if (key == "Private_Clean:" || key == "Private_Dirty:") m.privateKb += value;
  }
  return m;
}

class ClickSoak : public ::testing::TestWithParam<const Profile*> {
 protected:
  gui::Display d_;
  gui::ScopedWatchdog watchdog_{150};
};

TEST_P(ClickSoak, TwoThousandClicksShowTheCountAndKeepMemoryFlat) {
  const Profile& p = *GetParam();
  constexpr int kClicks = 2000, kCheckEvery = 100, kMeasureFrom = 500;
  // Memory may move by a page or two as the X library's buffers settle; a leak of even a few
  // bytes per click would show as tens of kilobytes over 1,500 clicks.
  constexpr long kToleranceKb = 64;
  const std::pair<const char*, int> steps[] = {{"+1", 1},  {"-1", -1},  {"+5", 5},
                                               {"-5", -5}, {"+10", 10}, {"-10", -10}};
  Ruler ruler(d_, p);
  GUI_ASSERT_OK(ruler.Start());
  GUI_ASSERT_OK(ruler.Enlarge(p.limit + 9));
  std::mt19937 rng(7);
  // Lengthening twice as often as shortening, so the walk reaches the limit and stays there.
  std::discrete_distribution<int> pick({4, 2, 4, 2, 4, 2});
  int expected = 0, longest = 0;
  Memory atStart;
  for (int click = 1; click <= kClicks; ++click) {
    const auto& [caption, step] = steps[pick(rng)];
    GUI_ASSERT_OK(ruler.Click(caption));
    if (step > 0 && expected < p.limit) expected += step;
    if (step < 0 && expected >= -step) expected += step;
    longest = std::max(longest, expected);
    if (click % kCheckEvery == 0) {
      const gui::Outcome shown = ruler.WaitForLength(expected);
      ASSERT_TRUE(shown) << "after click " << click << ": " << shown.error();
    }
    if (click == kMeasureFrom) atStart = MemoryOf(ruler.process().pid());
  }
  const Memory atEnd = MemoryOf(ruler.process().pid());
  ASSERT_GT(atStart.rssKb, 0);
  ASSERT_GE(atStart.anonKb, 0) << "no Anonymous line in smaps_rollup";
  EXPECT_EQ(longest, p.limit + 9) << "the walk never reached the top of the range";
  EXPECT_LE(atEnd.rssKb, atStart.rssKb + kToleranceKb) << "RSS grew";
  EXPECT_LE(atEnd.anonKb, atStart.anonKb + kToleranceKb) << "anonymous memory grew";
  std::printf(
      "%s: %d clicks, longest %d, RSS %ld -> %ld kB, anonymous %ld -> %ld kB, USS %ld -> %ld kB, "
      "PSS %ld -> %ld kB\n",
      p.name, kClicks, longest, atStart.rssKb, atEnd.rssKb, atStart.anonKb, atEnd.anonKb,
      atStart.privateKb, atEnd.privateKb, atStart.pssKb, atEnd.pssKb);
  ruler.process().Signal(SIGTERM);
  EXPECT_EQ(ruler.process().WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, ClickSoak, ::testing::Values(&kCrossmet, &kFallmet),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
