// Where the programs' windows go when the screen shrinks or grows under them, and under a
// manager that gives windows an X border: a window is never left where the user cannot reach
// it, and a place the user chose is kept in every other case.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ruler_session.h"

// After gtest and the harness: Xlib's macros (None, Bool, ...) clash with templates.
#include <X11/Xlib.h>

namespace {

using gui::Point;
using gui::Rect;
using ruler::kCrossmet;
using ruler::Ruler;

Rect RootRect(gui::Display& d) {
  ::Window root;
  int x, y;
  unsigned width = 0, height = 0, border, depth;
  XGetGeometry(d.raw(), d.root(), &root, &x, &y, &width, &height, &border, &depth);
  return {0, 0, static_cast<int>(width), static_cast<int>(height)};
}

gui::Outcome Run(const std::vector<std::string>& args, bool mayFail = false) {
  auto process = gui::Process::Start("/usr/bin/env", args);
  if (!process) return gui::Fail(process.error());
  std::optional<int> code = process->WaitExit();
  if (!mayFail && code != 0)
    return gui::Fail(gui::Str(args[0], " ", args.back(), " failed: ", process->Stderr()));
  return {};
}

// Makes the screen width x height as a user changing the display's mode does (on Xvfb a mode of
// that size is made first: it offers only the size it started with), and waits for it.
gui::Outcome SetScreenSize(gui::Display& d, int width, int height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  const std::string mode = "test" + w + "x" + h;
  // Made once per session: a second time both fail, harmlessly.
  Run({"xrandr", "--newmode", mode, "60", w, std::to_string(width + 1), std::to_string(width + 2),
       std::to_string(width + 3), h, std::to_string(height + 1), std::to_string(height + 2),
       std::to_string(height + 3)},
      true);
  Run({"xrandr", "--addmode", "screen", mode}, true);
  // Its size in millimetres kept at 96 pixels per inch, as Xvfb made it: programs started
  // afterwards would otherwise find another resolution.
  const std::string mm = std::to_string(std::lround(width * 25.4 / 96)) + "x" +
                         std::to_string(std::lround(height * 25.4 / 96));
  if (auto set =
          Run({"xrandr", "--output", "screen", "--mode", mode, "--fb", w + "x" + h, "--fbmm", mm});
      !set)
    return set;
  return gui::WaitFor(
      "the screen at " + w + "x" + h,
      [&] {
        const Rect r = RootRect(d);
        return r.width == width && r.height == height;
      },
      gui::Deadline());
}

// Moves a window's client area to `client` as another program does, asking for the frame's
// place (north-west gravity, as the programs' windows have). Not by a pager's request with
// static gravity: openbox moves a window so placed by its frame's size at the next change of its
// hints, which the modal display makes.
void MoveClientTo(gui::Display& d, gui::WindowId w, Point client) {
  const Rect c = gui::ClientRect(d, w).value_or(Rect{});
  const gui::FrameExtents e = gui::GetFrameExtents(d, w).value_or(gui::FrameExtents{});
  gui::MoveResizeClient(d, w, {client.x - e.left, client.y - e.top, c.width, c.height});
}

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override { original_ = RootRect(d_); }
  void TearDown() override {
    // The next test starts on the screen the session started with. Before the screenshot: this
    // connection's idea of the screen's size is the one it started with.
    GUI_EXPECT_OK(SetScreenSize(d_, original_.width, original_.height));
    if (HasFailure())
      std::cerr << "screenshot: " << gui::SaveScreenshot(d_, "placement-failure") << "\n";
  }

  // Waits until the window's frame lies wholly on `screen`.
  gui::Outcome WaitWhollyOn(gui::WindowId w, const Rect& screen, const std::string& what) {
    return gui::WaitFor(
        what + " wholly on the screen",
        [&] {
          const auto frame = gui::FrameRect(d_, w);
          return frame && screen.Contains(*frame);
        },
        gui::Deadline());
  }

  gui::Display d_;
  gui::ScopedWatchdog watchdog_{150};
  Rect original_;
};

TEST_F(PlacementTest, AboutBoxReopensWithinReachAfterTheScreenShrinks) {
  ASSERT_GE(original_.width, 1280);
  ASSERT_GE(original_.height, 1024);
  Ruler ruler(d_, kCrossmet);
  GUI_ASSERT_OK(ruler.Start());
  auto box = ruler.OpenAbout();
  GUI_ASSERT_OK(box);

  // Partly off the screen but within reach, the box keeps the place the user gave it.
  const Point partly{original_.width - 120, 300};
  MoveClientTo(d_, *box, partly);
  GUI_ASSERT_OK(gui::WaitForClientRect(
      d_, *box, [&](const Rect& r) { return r.x == partly.x && r.y == partly.y; }));
  GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  GUI_ASSERT_OK(ruler.OpenAbout());
  GUI_ASSERT_OK(gui::WaitForClientRect(
      d_, *box, [&](const Rect& r) { return r.x == partly.x && r.y == partly.y; }));

  // Left near the far corner, closed, the screen shrunk: it reopens on the smaller screen, and
  // its Close button takes a click.
  const Point far{1000, 850};
  MoveClientTo(d_, *box, far);
  GUI_ASSERT_OK(gui::WaitForClientRect(
      d_, *box, [&](const Rect& r) { return r.x == far.x && r.y == far.y; }));
  GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  GUI_ASSERT_OK(SetScreenSize(d_, 1024, 768));
  GUI_ASSERT_OK(ruler.OpenAbout());
  GUI_ASSERT_OK(WaitWhollyOn(*box, {0, 0, 1024, 768}, "the About box"));
  const Rect client = gui::ClientRect(d_, *box).value_or(Rect{});
  gui::Click(d_, {client.x + 243, client.y + 128});
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
}

// Under its shown About box the ruler is disabled, and openbox takes the sizing handle off its
// frame (it gives it back at the ruler's next move or resize). Brought onto a shrinking screen
// then, the ruler must fit with the frame it had before the box, or the handle would reach past
// the screen's edge.
TEST_F(PlacementTest, RulerUnderItsBoxFitsAShrinkingScreenWithItsWholeFrame) {
  ASSERT_GE(original_.width, 1280);
  ASSERT_GE(original_.height, 1024);
  const Rect small{0, 0, 800, 600};
  for (const ruler::Profile* p : {&kCrossmet, &ruler::kFallmet}) {
    SCOPED_TRACE(p->name);
    Ruler ruler(d_, *p);
    GUI_ASSERT_OK(ruler.Start());
    const gui::FrameExtents frame =
        gui::GetFrameExtents(d_, ruler.window()).value_or(gui::FrameExtents{});
    // Wholly on the screen at its bottom right corner.
    const Rect client = ruler.Client();
    const Point corner{original_.width - client.width - frame.right,
                       original_.height - client.height - frame.bottom};
    MoveClientTo(d_, ruler.window(), corner);
    GUI_ASSERT_OK(gui::WaitForClientRect(
        d_, ruler.window(), [&](const Rect& r) { return r.x == corner.x && r.y == corner.y; }));
    auto box = ruler.OpenAbout();
    GUI_ASSERT_OK(box);
    GUI_ASSERT_OK(SetScreenSize(d_, small.width, small.height));
    GUI_ASSERT_OK(WaitWhollyOn(ruler.window(), small, "the ruler under the box"));
    GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
    GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
    // Made a little narrower, as the user may: the frame is whole again, and on the screen.
    const Rect c = gui::ClientRect(d_, ruler.window()).value_or(Rect{});
    gui::MoveResizeClient(d_, ruler.window(),
                          {c.x - frame.left, c.y - frame.top, c.width - 10, c.height});
    GUI_ASSERT_OK(gui::WaitFor(
        "the ruler's frame as before the box",
        [&] {
          // No manager, no frame.
          const auto now = gui::GetFrameExtents(d_, ruler.window()).value_or(gui::FrameExtents{});
          return now.left == frame.left && now.right == frame.right && now.top == frame.top &&
                 now.bottom == frame.bottom;
        },
        gui::Deadline()));
    GUI_EXPECT_OK(WaitWhollyOn(ruler.window(), small, "the ruler's whole frame"));
    GUI_ASSERT_OK(SetScreenSize(d_, original_.width, original_.height));
  }
}

TEST_F(PlacementTest, RulerFollowsAShrinkingScreenButNotTheUsersOwnMoves) {
  ASSERT_GE(original_.width, 1280);
  ASSERT_GE(original_.height, 1024);
  Ruler ruler(d_, kCrossmet);
  GUI_ASSERT_OK(ruler.Start());

  // Wholly on the screen near its far corner; the screen shrinks under it.
  const Point far{1000, 850};
  MoveClientTo(d_, ruler.window(), far);
  GUI_ASSERT_OK(gui::WaitForClientRect(
      d_, ruler.window(), [&](const Rect& r) { return r.x == far.x && r.y == far.y; }));
  GUI_ASSERT_OK(SetScreenSize(d_, 1024, 768));
  GUI_ASSERT_OK(WaitWhollyOn(ruler.window(), {0, 0, 1024, 768}, "the ruler"));
  GUI_ASSERT_OK(ruler.Click("+1"));
  GUI_ASSERT_OK(ruler.WaitForLength(1));

  // Put partly off the screen by the user, it stays there when the screen grows again.
  const Point partly{-3, 200};
  MoveClientTo(d_, ruler.window(), partly);
  GUI_ASSERT_OK(gui::WaitForClientRect(
      d_, ruler.window(), [&](const Rect& r) { return r.x == partly.x && r.y == partly.y; }));
  GUI_ASSERT_OK(SetScreenSize(d_, original_.width, original_.height));
  // The program has seen the change once it answers a click made after it.
  auto box = ruler.OpenAbout();
  GUI_ASSERT_OK(box);
  GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  const Rect kept = gui::ClientRect(d_, ruler.window()).value_or(Rect{});
  EXPECT_EQ(kept.x, partly.x);
  EXPECT_EQ(kept.y, partly.y);
}

// Started on a small screen that then grows: a bar longer than the small screen was wide is
// drawn whole once the window is enlarged to show it. The window's off-screen buffer is as
// large as the screen at most, which the program must know to have grown.
TEST_F(PlacementTest, BarLongerThanTheScreenItStartedOnIsDrawnWholeAfterItGrows) {
  ASSERT_GE(original_.width, 1280);
  ASSERT_GE(original_.height, 1024);
  GUI_ASSERT_OK(SetScreenSize(d_, 640, 480));
  Ruler ruler(d_, kCrossmet);
  GUI_ASSERT_OK(ruler.Start());
  GUI_ASSERT_OK(SetScreenSize(d_, original_.width, original_.height));
  constexpr int kLength = 700;
  GUI_ASSERT_OK(ruler.Enlarge(kLength));
  GUI_ASSERT_OK(ruler.Click("+10", kLength / 10));
  GUI_ASSERT_OK(ruler.WaitForLength(kLength));
}

// Under a manager that gives the box an X border, each closing and opening shows it where it
// was, not one border further on.
TEST_F(PlacementTest, BorderOfTheManagerDoesNotMoveTheBox) {
  if (!gui::WindowManagerName(d_).empty()) GTEST_SKIP() << "brings its own window manager";
  auto wm = gui::Process::Start(BORDER_WM_PATH, std::vector<std::string>{});
  GUI_ASSERT_OK(wm);
  GUI_ASSERT_OK(gui::WaitFor(
      "the test window manager", [&] { return wm->Stdout() == "ready\n"; }, gui::Deadline()));
  Ruler ruler(d_, kCrossmet);
  GUI_ASSERT_OK(ruler.Start());
  // Opened and closed with the mouse: nothing here hands the box the focus for the keys.
  const gui::WindowQuery query(ruler.process().pid(), kCrossmet.aboutCaption);
  for (int opening = 1; opening <= 3; ++opening) {
    SCOPED_TRACE(opening);
    gui::Click(d_, ruler.ButtonCentre("?"));
    auto box = gui::WaitForWindow(d_, query);
    GUI_ASSERT_OK(box);
    ::Window root;
    int x = 0, y = 0;
    unsigned width, height, border = 0, depth;
    XGetGeometry(d_.raw(), *box, &root, &x, &y, &width, &height, &border, &depth);
    EXPECT_EQ(border, 1u);
    EXPECT_EQ(x, kCrossmet.aboutOrigin.x);
    EXPECT_EQ(y, kCrossmet.aboutOrigin.y);
    const Rect client = gui::ClientRect(d_, *box).value_or(Rect{});
    gui::Click(d_, {client.x + 243, client.y + 128});
    GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  }
}

}  // namespace
