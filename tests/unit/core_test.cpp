// The ruler's step rules and readout, for both profiles, as tables of cases.
#include <gtest/gtest.h>

#include <set>

#include "core/ruler.h"

// Unit tests run as the horizontal program; the pure rules cover the vertical one.
const RulerProfile kRulerProfile = RulerProfile::kHorizontal;

namespace {

struct StepCase {
  std::int32_t from;
  int step;  // positive: up, negative: down
  std::int32_t expected;
};

// The sign of the step picks the rule, and SteppedDown gets the magnitude: a step of -5 calls
// SteppedDown(length, 5). That rule takes no limit, so the limit matters only on the way up.
std::int32_t Apply(std::int32_t length, int step, std::int32_t limit) {
  return step > 0 ? SteppedUp(length, step, limit) : SteppedDown(length, -step);
}

TEST(RulerRules, StepsAndRefusalsForBothProfiles) {
  for (RulerProfile profile : {RulerProfile::kHorizontal, RulerProfile::kVertical}) {
    const std::int32_t L = LengthLimitOf(profile);
    // A step down that would pass zero is refused whole, not shortened: 4 with -5 stays 4, while 5
    // with -5 gives 0. A step up looks only at where it starts: L - 1 with +10 is allowed and
    // lands on L + 9, but from L upwards even +1 is refused.
    const StepCase cases[] = {
        {0, -1, 0},          {0, -5, 0},          {0, -10, 0},         {1, -1, 0},
        {4, -5, 4},          {5, -5, 0},          {3, -5, 3},          {9, -10, 9},
        {7, -10, 7},         {10, -10, 0},        {0, +1, 1},          {0, +10, 10},
        {L - 1, +1, L},      {L - 1, +5, L + 4},  {L - 1, +10, L + 9}, {L, +1, L},
        {L, +5, L},          {L + 9, +10, L + 9}, {L + 5, +1, L + 5},  {L, -1, L - 1},
        {L + 9, -10, L - 1}, {L + 5, -5, L},
    };
    for (const StepCase& c : cases) {
      EXPECT_EQ(Apply(c.from, c.step, L), c.expected)
          << "limit " << L << ", from " << c.from << ", step " << c.step;
    }
  }
}

TEST(RulerRules, LimitsPerProfile) {
  EXPECT_EQ(LengthLimitOf(RulerProfile::kHorizontal), 800);
  EXPECT_EQ(LengthLimitOf(RulerProfile::kVertical), 600);
}

// Every length from 0 to limit + 9 is reachable, and nothing outside it.
TEST(RulerRules, ReachableLengthsAreExactlyZeroToLimitPlusNine) {
  for (RulerProfile profile : {RulerProfile::kHorizontal, RulerProfile::kVertical}) {
    const std::int32_t L = LengthLimitOf(profile);
    std::set<std::int32_t> seen{0};
    std::vector<std::int32_t> todo{0};
    // A length is queued only the first time it is seen, so the search ends once no step yields a
    // new one.
    while (!todo.empty()) {
      std::int32_t n = todo.back();
      todo.pop_back();
      for (int step : {1, 5, 10, -1, -5, -10}) {
        std::int32_t next = Apply(n, step, L);
        if (seen.insert(next).second) todo.push_back(next);
      }
    }
    // With lowest member 0 and highest L + 9, a count of L + 10 leaves no room for a gap; for
    // limit 800 that is 810 lengths.
    EXPECT_EQ(seen.size(), static_cast<size_t>(L + 10));
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), L + 9);
  }
}

TEST(RulerRules, ProgramStateFollowsItsProfile) {
  // PixelCount is shared program state, so it is reset before use and again at the end.
  ResetPixelCount();
  for (int i = 0; i < 80; ++i) StepUp(10);
  EXPECT_EQ(PixelCount, 800);
  StepUp(10);  // the eighty-first is refused
  EXPECT_EQ(PixelCount, 800);
  // One step down to 799 is below the limit again, so the next +10 is accepted.
  StepDown(1);
  StepUp(10);
  EXPECT_EQ(PixelCount, 809);
  ResetPixelCount();
  EXPECT_EQ(PixelCount, 0);
}

TEST(RulerRules, ReadoutText) {
  EXPECT_EQ(ReadoutText(0), "0  Pixels");
  EXPECT_EQ(ReadoutText(7), "7  Pixels");
  EXPECT_EQ(ReadoutText(809), "809  Pixels");
  EXPECT_EQ(ReadoutText(1000), "1000  Pixels");  // no grouping separator
}

}  // namespace
