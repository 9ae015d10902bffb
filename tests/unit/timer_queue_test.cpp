// The timer queue every back-end runs its timers from: due timers in the order they fall due,
// and a loop that always comes back, whatever the callbacks start or stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vcl/backend_support.h"

namespace {

using Queue = vcl::backend::TimerQueue<std::int64_t>;

TEST(TimerQueue, RunsWhatIsDueEarliestFirstAndKeepsTheRest) {
  Queue queue;
  std::string ran;
  queue.Start(30, [&] { ran += "c"; });
  queue.Start(10, [&] { ran += "a"; });
  queue.Start(10, [&] { ran += "b"; });  // due with "a": after it, as started after it
  queue.Start(50, [&] { ran += "d"; });
  EXPECT_EQ(queue.NextDue(), 10);
  queue.RunDue(30);
  EXPECT_EQ(ran, "abc");
  EXPECT_EQ(queue.NextDue(), 50);
  queue.RunDue(49);
  EXPECT_EQ(ran, "abc");
}

// A timer that starts itself again at once must not hold the loop in one pass for ever.
TEST(TimerQueue, ZeroLengthTimerStartedByACallbackRunsAtTheNextPass) {
  Queue queue;
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    queue.Start(0, again);
  };
  queue.Start(0, again);
  queue.RunDue(0);
  EXPECT_EQ(runs, 1);
  queue.RunDue(0);
  EXPECT_EQ(runs, 2);
}

TEST(TimerQueue, CallbackStoppingAnotherDueTimerKeepsItFromRunning) {
  Queue queue;
  std::string ran;
  vcl::backend::TimerId second = 0;
  queue.Start(5, [&] {
    ran += "a";
    queue.Stop(second);
    queue.Stop(second);  // twice, and a timer that already ran: nothing
  });
  second = queue.Start(5, [&] { ran += "b"; });
  queue.RunDue(5);
  EXPECT_EQ(ran, "a");
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.NextDue(), std::nullopt);
}

// Only the latest activation's check runs: an earlier window's would take the focus back from
// the later one; and a window that goes away takes only its own check with it.
TEST(LatestCheck, OnlyTheLatestRunsAndAWindowTakesOnlyItsOwnAway) {
  Queue queue;
  vcl::backend::LatestCheck<std::int64_t, int> check(queue);
  std::string ran;
  check.Start(1, 300, [&] { ran += "1"; });
  check.Start(2, 310, [&] { ran += "2"; });
  check.Forget(1);  // not the pending one
  queue.RunDue(1000);
  EXPECT_EQ(ran, "2");

  check.Start(3, 1300, [&] { ran += "3"; });
  check.Forget(3);
  queue.RunDue(2000);
  EXPECT_EQ(ran, "2");
  EXPECT_TRUE(queue.Empty());
}

}  // namespace
