// The X11 back-end's placement rules and its record of where the manager put a window, without a
// server: the cases a real screen rarely shows (a title bar across two monitors, a frame
// published late, a move of ours under a pending check).
#include <gtest/gtest.h>

#include "vcl/x11/placement.h"

namespace vcl::backend::x11 {
namespace {

const std::vector<Monitor> kTwoSideBySide{{Rect{0, 0, 1024, 768}, true},
                                          {Rect{1024, 0, 1024, 768}, false}};

TEST(PlacementRules, ReachNeedsAGripOfTheTitleBarOnOneMonitor) {
  struct Case {
    const char* what;
    Rect outer;
    int titleHeight;
    bool reachable;
  };
  const Case cases[] = {
      {"wholly on a monitor", {100, 100, 300, 200}, 20, true},
      {"32 pixels of title on the right", {2048 - 32, 100, 300, 200}, 20, true},
      {"31 pixels of title on the right", {2048 - 31, 100, 300, 200}, 20, false},
      {"a narrow window wholly on", {2048 - 20, 100, 20, 200}, 20, true},
      {"title bar partly above the screen", {100, -5, 300, 200}, 20, false},
      {"only the body on the screen", {100, -30, 300, 200}, 20, false},
      {"no frame: the top strip counts", {100, -31, 300, 200}, 0, false},
      {"no frame, short window wholly on", {100, 0, 300, 10}, 0, true},
      {"title across the seam, 20 pixels on each", {1004, 100, 40, 200}, 20, false},
      {"title across the seam, 32 pixels on one", {992, 100, 64, 200}, 20, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithinReach(c.outer, c.titleHeight, kTwoSideBySide), c.reachable) << c.what;
}

TEST(PlacementRules, AWindowComesOntoTheNearestMonitorAsLittleAsItTakes) {
  const Rect area{0, 0, 1024, 740};  // a panel at the bottom
  struct Case {
    const char* what;
    Rect outer;
    int x, y;
  };
  const Case cases[] = {
      {"already on it", {10, 10, 300, 200}, 10, 10},
      {"off to the right and below", {900, 700, 300, 200}, 724, 540},
      {"off to the left and above", {-50, -20, 300, 200}, 0, 0},
      {"larger than the area keeps its top-left on it", {500, 500, 2000, 1000}, 0, 0},
  };
  for (const Case& c : cases) {
    const Point p = OntoArea(c.outer, area);
    EXPECT_EQ(p.x, c.x) << c.what;
    EXPECT_EQ(p.y, c.y) << c.what;
  }
  EXPECT_EQ(Nearest(Rect{2100, 50, 100, 100}, kTwoSideBySide).bounds.x, 1024);
  EXPECT_EQ(Nearest(Rect{-500, 900, 100, 100}, kTwoSideBySide).bounds.x, 0);

  // The right monitor goes away: a window that lay wholly on it has lost its place; one the
  // user had left partly off the left monitor, but within reach, has not.
  const std::vector<Monitor> leftOnly{kTwoSideBySide[0]};
  EXPECT_TRUE(LostItsPlace(Rect{1200, 100, 300, 200}, 20, kTwoSideBySide, leftOnly));
  EXPECT_FALSE(LostItsPlace(Rect{-100, 100, 300, 200}, 20, kTwoSideBySide, leftOnly));
  EXPECT_TRUE(LostItsPlace(Rect{1000, 100, 300, 200}, 20, kTwoSideBySide, leftOnly));
}

TEST(Placement, FrameToldBeforeTheMapIsComparedOnceWithThePublishedOne) {
  Placement p;
  EXPECT_FALSE(p.AwaitFrameAnswer(false)) << "never asked";
  const auto asked = Placement::Clock::now();
  p.FrameAsked(asked);
  EXPECT_FALSE(p.AwaitFrameAnswer(true)) << "a mapped window has its frame";
  EXPECT_EQ(p.AwaitFrameAnswer(false), asked);
  EXPECT_FALSE(p.AwaitFrameAnswer(false)) << "awaited once only";

  p.Told(FrameExtents{4, 4, 24, 4}, false);
  EXPECT_EQ(p.Outer(0, 0, 100, 50).w, 108) << "the told frame counts until one is published";
  p.Told(FrameExtents{9, 9, 9, 9}, true);  // asked again once mapped: not what the form got
  EXPECT_TRUE(p.FrameCheckDue());
  EXPECT_TRUE(p.FrameChecked(FrameExtents{5, 5, 30, 5}));
  EXPECT_FALSE(p.FrameCheckDue());
  EXPECT_EQ(p.TitleHeight(), 30);
  p.Configured(1);
  const Rect outer = p.Outer(10, 20, 100, 50);
  EXPECT_EQ(outer.w, 100 + 2 + 10);
  EXPECT_EQ(outer.h, 50 + 2 + 35);
}

// openbox thins the frame of a window that cannot be resized (disabled under its box) and may
// give the sizing handle back later: the window is fitted by the frame it can have again.
TEST(Placement, FittingCountsTheWidestFramePublished) {
  Placement p;
  p.Reparented(true);
  p.Published(FrameExtents{1, 1, 20, 5});
  p.Published(FrameExtents{1, 1, 20, 1});
  EXPECT_EQ(p.Outer(0, 0, 104, 154).h, 154 + 25);
  EXPECT_EQ(p.TitleHeight(), 20);
  // Where the window is, though, follows the frame it has now.
  p.Configured(0);
  const auto arrived = p.Arrived(301, 220);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->x, 300);
  EXPECT_EQ(arrived->y, 200);
}

TEST(Placement, OwnMovesAreReportedOnArrivalTheListenersAreNot) {
  Placement p;
  EXPECT_FALSE(p.Reported());
  p.Mapped(false);
  p.MoveAsked(300, 200);  // ours, under a pending position check
  EXPECT_EQ(p.TakeChecks(), Placement::Checks::kFrame);
  EXPECT_EQ(p.TakeChecks(), Placement::Checks::kNone);
  // In a frame of the manager's with an X border: the frame's corner, not the client's.
  p.Reparented(true);
  p.Published(FrameExtents{3, 3, 20, 3});
  p.Configured(1);
  const auto arrived = p.Arrived(304, 224);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->x, 300);
  EXPECT_EQ(arrived->y, 203);
  EXPECT_FALSE(p.Arrived(304, 224)) << "reported once";

  p.MoveAsked(50, 60);
  p.Known(50, 60);  // the listener asked for it itself
  p.Reparented(false);
  p.Configured(0);
  EXPECT_FALSE(p.Arrived(50, 60)) << "straight on the root an old frame does not count";
  p.Mapped(true);
  EXPECT_EQ(p.TakeChecks(), Placement::Checks::kFrame) << "an outdated map checks no position";
  p.Mapped(false);
  p.Unmapped();
  EXPECT_FALSE(p.ChecksDue());
}

}  // namespace
}  // namespace vcl::backend::x11
