// The X11 back-end's placement rules and its record of where the manager put a window and
// whether it is on the screen, without a server: the cases a real screen rarely shows (a title
// bar across two monitors, a frame published late, a move of ours under a pending check, a
// window hidden before its map arrived).
#include <gtest/gtest.h>

#include <initializer_list>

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

// The server's word on a window comes after the program's: each sequence is one that a real
// session produces (or one the server never sends, which must change nothing).
TEST(MapLife, TheServersLateWordIsPairedWithWhatTheProgramAsked) {
  using E = MapEvent;
  using S = MapState;
  struct Case {
    const char* what;
    std::initializer_list<MapEvent> events;
    MapState state;
  };
  const Case cases[] = {
      {"shown, map not seen yet", {E::kShow}, S::kMapRequested},
      {"shown and mapped", {E::kShow, E::kMapNotify}, S::kMapped},
      {"hidden, the unmap on its way", {E::kShow, E::kMapNotify, E::kHide}, S::kHiding},
      {"hidden and unmapped", {E::kShow, E::kMapNotify, E::kHide, E::kUnmapNotify}, S::kWithdrawn},
      {"hidden before its map arrived: the late map leaves it hidden",
       {E::kShow, E::kHide, E::kMapNotify},
       S::kHiding},
      {"... and the unmap that follows withdraws it",
       {E::kShow, E::kHide, E::kMapNotify, E::kUnmapNotify},
       S::kWithdrawn},
      {"minimised by the manager", {E::kShow, E::kMapNotify, E::kUnmapNotify}, S::kIconic},
      {"restored from the task bar, or reparented by a manager started late",
       {E::kShow, E::kMapNotify, E::kUnmapNotify, E::kMapNotify},
       S::kMapped},
      {"shown again before the withdraw arrived: the unmap looks like minimising",
       {E::kShow, E::kMapNotify, E::kHide, E::kShow, E::kUnmapNotify},
       S::kIconic},
      {"destroyed while shown",
       {E::kShow, E::kMapNotify, E::kUnmapNotify, E::kDestroyNotify},
       S::kGone},
      {"nothing leads out of gone",
       {E::kShow, E::kDestroyNotify, E::kShow, E::kMapNotify},
       S::kGone},
      {"a second map without an unmap is no news",
       {E::kShow, E::kMapNotify, E::kMapNotify},
       S::kMapped},
      {"an unmap of a window never mapped is no news",
       {E::kShow, E::kUnmapNotify},
       S::kMapRequested},
  };
  for (const Case& c : cases) {
    MapLife life;
    for (MapEvent e : c.events) life.On(e);
    EXPECT_EQ(life.State(), c.state) << c.what;
  }

  // What the window does in each state: it is painted while shown or mapped, asked to map
  // again only while shown and unmapped, and checked by the manager's answers only while
  // mapped.
  struct Query {
    MapState state;
    bool shown, mapped, visible, awaitingMap;
  };
  const Query queries[] = {
      {S::kWithdrawn, false, false, false, false}, {S::kMapRequested, true, false, false, true},
      {S::kMapped, true, true, true, false},       {S::kHiding, false, true, false, false},
      {S::kIconic, true, false, false, true},      {S::kGone, false, false, false, false},
  };
  for (const Query& q : queries) {
    MapLife life;
    for (const Case& c : cases) {
      life = MapLife{};
      for (MapEvent e : c.events) life.On(e);
      if (life.State() == q.state) break;
    }
    ASSERT_EQ(life.State(), q.state) << "a case reaches every state";
    EXPECT_EQ(life.Shown(), q.shown) << static_cast<int>(q.state);
    EXPECT_EQ(life.Mapped(), q.mapped) << static_cast<int>(q.state);
    EXPECT_EQ(life.Visible(), q.visible) << static_cast<int>(q.state);
    EXPECT_EQ(life.AwaitingMap(), q.awaitingMap) << static_cast<int>(q.state);
  }
  MapLife gone;
  gone.On(E::kDestroyNotify);
  EXPECT_FALSE(gone.On(E::kDestroyNotify)) << "destroyed once: the listener hears it once";
  EXPECT_FALSE(gone.On(E::kShow));
  EXPECT_FALSE(gone.On(E::kHide));
}

TEST(FrameAnswer, OnlyForwardAndEachStepFromWhereItLeadsOn) {
  using A = FrameAnswer;
  using F = FrameStep;
  struct Case {
    FrameAnswer from;
    FrameStep step;
    std::optional<FrameAnswer> to;
  };
  const Case cases[] = {
      {A::kNotAsked, F::kAsk, A::kAsked},      {A::kAsked, F::kAsk, std::nullopt},
      {A::kNotAsked, F::kAwait, std::nullopt}, {A::kAsked, F::kAwait, A::kAwaited},
      {A::kAwaited, F::kAwait, std::nullopt},  {A::kTold, F::kAwait, std::nullopt},
      {A::kAwaited, F::kTell, A::kTold},       {A::kTold, F::kTell, A::kTold},
      {A::kChecked, F::kTell, std::nullopt},   {A::kAwaited, F::kCheck, std::nullopt},
      {A::kTold, F::kCheck, A::kChecked},      {A::kChecked, F::kCheck, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(After(c.from, c.step), c.to)
        << static_cast<int>(c.from) << " by " << static_cast<int>(c.step);

  // A manager that answered before the form asked: nothing is awaited.
  Placement p;
  p.FrameAsked(Placement::Clock::now());
  p.FrameAnswered();
  EXPECT_FALSE(p.AwaitFrameAnswer(false));
  EXPECT_EQ(p.Answer(), A::kAwaited);
  // Told after the check: the told frame stays the one compared.
  p.Told(FrameExtents{2, 2, 10, 2}, false);
  EXPECT_FALSE(p.FrameChecked(FrameExtents{2, 2, 10, 2}));
  p.Told(FrameExtents{7, 7, 7, 7}, false);
  EXPECT_EQ(p.Answer(), A::kChecked);
  EXPECT_FALSE(p.FrameCheckDue());
}

}  // namespace
}  // namespace vcl::backend::x11
