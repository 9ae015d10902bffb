// The two ruler programs on a real X server under openbox: started as a user starts them,
// worked with XTest clicks, and checked by the pixels on the screen and the window properties
// that the window manager reads. Each test runs for both programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "ruler_session.h"

namespace {

using gui::Point;
using gui::Rect;
using ruler::kCrossmet;
using ruler::kFallmet;
using ruler::Profile;
using ruler::Ruler;

class RulerTest : public ::testing::TestWithParam<const Profile*> {
 protected:
  const Profile& P() const { return *GetParam(); }
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "screenshot: " << gui::SaveScreenshot(d_, P().name + std::string("-failure"))
                << "\n";
    }
  }
  gui::Display d_;
  gui::ScopedWatchdog watchdog_{120};
};

TEST_P(RulerTest, StartsCentredOnTopWithEmptyBar) {
  // An empty screen lets the window manager centre a window by itself: cover it first.
  gui::HelperWindow cover(d_, {0, 0, d_.width() - 40, d_.height() - 40}, 0x336699, "cover");
  GUI_ASSERT_OK(cover.Show());
  gui::ProcessOptions options;
  options.args = {"--some", "arguments"};  // the command line changes nothing
  Ruler ruler(d_, P(), options);
  GUI_ASSERT_OK(ruler.Start());

  const Rect client = ruler.Client();
  EXPECT_EQ(client.width, P().clientWidth);
  EXPECT_EQ(client.height, P().clientHeight);
  const auto frame = gui::FrameRect(d_, ruler.window());
  ASSERT_TRUE(frame);
  // On the primary monitor where the screen is split into several.
  const Rect screen = gui::PrimaryMonitor(d_);
  EXPECT_EQ(frame->x, screen.x + std::max(0, (screen.width - frame->width) / 2));
  EXPECT_EQ(frame->y, screen.y + std::max(0, (screen.height - frame->height) / 2));

  const auto state = gui::NetWmState(d_, ruler.window());
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
  // Motif hints: functions and decorations say move, resize and close; no minimise or
  // maximise.
  const auto motif = gui::MotifWmHints(d_, ruler.window());
  ASSERT_TRUE(motif);
  constexpr long kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32, kFuncResize = 2;
  EXPECT_EQ((*motif)[1] & (kFuncMinimize | kFuncMaximize), 0);
  EXPECT_EQ((*motif)[1] & (kFuncClose | kFuncResize), kFuncClose | kFuncResize);
  constexpr long kDecorMinimize = 32, kDecorMaximize = 64;
  EXPECT_EQ((*motif)[2] & (kDecorMinimize | kDecorMaximize), 0);

  const auto protocols = gui::WmProtocols(d_, ruler.window());
  EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
  EXPECT_EQ(gui::WmPid(d_, ruler.window()), ruler.process().pid());
  const auto wmClass = gui::WmClass(d_, ruler.window());
  ASSERT_TRUE(wmClass);
  EXPECT_EQ(wmClass->klass, P().name);
  const auto icons = gui::NetWmIcon(d_, ruler.window());
  ASSERT_FALSE(icons.empty());
  EXPECT_EQ(icons[0].width, 32);
  EXPECT_EQ(icons[0].height, 32);
}

// A user who closes another window and clicks the ruler at once: the window the manager gives
// the activation to, and when, must not hold the click back.
TEST_P(RulerTest, ClickRightAfterACoveringWindowGoesCountsOnce) {
  gui::HelperWindow cover(d_, {0, 0, d_.width() - 40, d_.height() - 40}, 0x336699, "cover");
  GUI_ASSERT_OK(cover.Show());
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  cover.Destroy();
  GUI_ASSERT_OK(ruler.Click("+5"));
  GUI_ASSERT_OK(ruler.WaitForLength(5));
  GUI_ASSERT_OK(ruler.Click("+1"));
  GUI_ASSERT_OK(ruler.WaitForLength(6));
}

// With another window active, the first click on a step button counts, once: a manager that
// takes the press to activate the ruler (openbox's default mouse bindings) hands it on.
TEST_P(RulerTest, FirstClickOnAnInactiveRulerCountsOnce) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  gui::HelperWindow other(d_, {20, 20, 200, 100}, 0x00FF00, "other");
  GUI_ASSERT_OK(other.Show());
  GUI_ASSERT_OK(other.Raise());
  ASSERT_NE(gui::ActiveWindow(d_), ruler.window());
  GUI_ASSERT_OK(ruler.Click("+5"));
  GUI_ASSERT_OK(ruler.WaitForLength(5));
  // A click that follows shows that the first was not counted twice, late.
  GUI_ASSERT_OK(ruler.Click("+1"));
  GUI_ASSERT_OK(ruler.WaitForLength(6));
}

TEST_P(RulerTest, StepsRefusalsAndTheLimit) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  const int L = P().limit;
  GUI_ASSERT_OK(ruler.Enlarge(L + 9));

  struct Step {
    const char* button;
    int times;
    int expected;
  };
  const std::vector<Step> steps = {
      {"-1", 1, 0},      {"-5", 1, 0},     {"-10", 1, 0},
      {"+1", 1, 1},      {"-1", 1, 0},     {"+1", 4, 4},
      {"-5", 1, 4},      {"+1", 1, 5},     {"-5", 1, 0},
      {"+1", 9, 9},      {"-10", 1, 9},    {"+1", 1, 10},
      {"-10", 1, 0},     {"+10", 10, 100}, {"+10", (L - 100) / 10 - 1, L - 10},
      {"+5", 1, L - 5},  {"+1", 4, L - 1}, {"+10", 1, L + 9},
      {"+1", 1, L + 9},  {"+5", 1, L + 9}, {"+10", 1, L + 9},
      {"-10", 1, L - 1}, {"+5", 1, L + 4}, {"+1", 1, L + 4},
      {"-1", 1, L + 3},  {"-5", 1, L - 2}, {"+1", 1, L - 1},
      {"+1", 1, L},      {"+10", 1, L},    {"-1", 1, L - 1},
      {"+10", 1, L + 9},
  };
  for (const Step& s : steps) {
    GUI_ASSERT_OK(ruler.Click(s.button, s.times));
    SCOPED_TRACE(gui::Str("after ", s.times, " x ", s.button));
    GUI_ASSERT_OK(ruler.WaitForLength(s.expected));
  }
}

TEST_P(RulerTest, BarPastTheClientEdgeIsClippedAndShownWhenEnlarged) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  const int along = P().horizontal ? P().clientWidth : P().clientHeight - P().barOrigin.y;
  GUI_ASSERT_OK(ruler.Click("+10", along / 10 + 3));
  const int length = (along / 10 + 3) * 10;
  // Clipped at the client edge: the visible part ends there, and no scroll bar appears.
  GUI_ASSERT_OK(ruler.WaitForLength(length));
  GUI_ASSERT_OK(ruler.Enlarge(length));
  GUI_ASSERT_OK(ruler.WaitForLength(length));
}

TEST_P(RulerTest, ClickSemantics) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());

  // A double click is two clicks.
  gui::DoubleClick(d_, ruler.ButtonCentre("+10"));
  GUI_ASSERT_OK(ruler.WaitForLength(20));

  // Pressed, the button looks pressed: its top-left edge turns dark.
  const Point plus1 = ruler.ButtonCentre("+1");
  gui::MovePointer(d_, plus1);
  gui::PressButton(d_);
  GUI_EXPECT_OK(gui::WaitForPixel(d_, {plus1.x - 12, plus1.y - 12}, 0x404040));
  // Released elsewhere: no click.
  gui::MovePointer(d_, {plus1.x, plus1.y + 40});
  gui::ReleaseButton(d_);
  // Other mouse buttons do nothing.
  gui::Click(d_, plus1, 3);
  gui::Click(d_, plus1, 2);
  // A click that follows proves the earlier ones were handled and did nothing.
  GUI_ASSERT_OK(ruler.Click("-1"));
  GUI_ASSERT_OK(ruler.WaitForLength(19));
}

TEST_P(RulerTest, StaysAboveAnActivatedWindow) {
  if (gui::WindowManagerName(d_).empty())
    GTEST_SKIP() << "without a window manager no window stays on top: the last one raised is";
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  GUI_ASSERT_OK(ruler.Click("+10", 2));
  GUI_ASSERT_OK(ruler.WaitForLength(20));
  // The second time round another program has unmapped and mapped the ruler again, which
  // makes window managers forget its state.
  for (bool remapped : {false, true}) {
    SCOPED_TRACE(remapped ? "unmapped and mapped again" : "as started");
    if (remapped) {
      gui::UnmapClient(d_, ruler.window());
      GUI_ASSERT_OK(gui::WaitUnmapped(d_, ruler.window()));
      // Withdrawn: the manager has let go of it (no longer lists it), so it sees the map as a
      // new window's. (fluxbox leaves WM_STATE as it was.)
      GUI_ASSERT_OK(gui::WaitFor(
          "the ruler withdrawn",
          [&] {
            auto clients = gui::GetCardinals(d_, d_.root(), "_NET_CLIENT_LIST");
            return std::find(clients.begin(), clients.end(), long(ruler.window())) == clients.end();
          },
          gui::Deadline()));
      gui::MapClient(d_, ruler.window());
      GUI_ASSERT_OK(gui::WaitViewable(d_, ruler.window()));
      // It may still move once viewable (under kwin it was seen elsewhere first): the other
      // window goes beside where it ends up.
      GUI_ASSERT_OK(gui::WaitForSettled(d_, ruler.window()));
    }
    const Rect client = ruler.Client();
    // Overlapping the ruler, with its own centre (where Show checks its colour) left clear.
    gui::HelperWindow other(d_,
                            {client.x - 50, client.y - 50, client.width + 400, client.height + 400},
                            0x00FF00, "other");
    GUI_ASSERT_OK(other.Show());
    GUI_ASSERT_OK(other.Raise());
    EXPECT_EQ(gui::ActiveWindow(d_), other.id());
    GUI_ASSERT_OK(ruler.WaitForLength(20));
  }
}

TEST_P(RulerTest, OnlyTheAboutButtonShowsATooltip) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  // Resting on a step button, for three times a tool-tip's pause, maps no window.
  {
    gui::ServerLog rest(d_);
    gui::MovePointer(d_, ruler.ButtonCentre("+1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto entries = rest.Entries();
    GUI_ASSERT_OK(entries);
    for (const auto& e : *entries)
      EXPECT_NE(e.kind, gui::ServerLog::Entry::Kind::kMap) << "resting on +1: " << e;
  }
  // On "?": its tip. Timed on the server's clock from the motion the program was given to its
  // own requests to map and unmap the tip, so how late the test got to look does not count:
  // shown after about 500 ms, gone about 2500 ms later.
  auto tip = ruler::FollowTooltip(d_, ruler.ButtonCentre("?"));
  GUI_ASSERT_OK(tip);
  EXPECT_TRUE(ruler::TooltipReads(d_, tip->drawn, " About "));
  EXPECT_GE(tip->shown.time - tip->arrived.time, 450u) << tip->record;
  EXPECT_LE(tip->shown.time - tip->arrived.time, 4000u) << tip->record;
  EXPECT_GE(tip->hidden.time - tip->shown.time, 2000u) << tip->record;
  EXPECT_LE(tip->hidden.time - tip->shown.time, 6000u) << tip->record;
}

INSTANTIATE_TEST_SUITE_P(Programs, RulerTest, ::testing::Values(&kCrossmet, &kFallmet),
                         [](const auto& info) { return std::string(info.param->name); });

// ---------------------------------------------------------------------------------------------
// The end of a run.

class EndTest : public RulerTest {};

TEST_P(EndTest, EveryWayToCloseEndsWithExitCodeZero) {
  enum class Way { kCloseButton, kAltF4, kTerm, kHangUp };
  const bool managed = !gui::WindowManagerName(d_).empty();
  for (Way way : {Way::kCloseButton, Way::kAltF4, Way::kTerm, Way::kHangUp}) {
    // Alt+F4 is a window manager's key binding.
    if (way == Way::kAltF4 && !managed) continue;
    Ruler ruler(d_, P());
    GUI_ASSERT_OK(ruler.Start());
    switch (way) {
      case Way::kCloseButton:
        gui::RequestClose(d_, ruler.window());
        break;
      case Way::kAltF4:
        GUI_ASSERT_OK(gui::Activate(d_, ruler.window()));
        GUI_ASSERT_OK(gui::PressAltF4(d_));
        break;
      case Way::kTerm:
        ruler.process().Signal(SIGTERM);
        break;
      case Way::kHangUp:
        ruler.process().Signal(SIGHUP);
        break;
    }
    EXPECT_EQ(ruler.process().WaitExit(), 0) << "way " << static_cast<int>(way) << "\n"
                                             << ruler.process().Stderr();
  }
}

TEST_P(EndTest, TitleComesFromTheProgramFileName) {
  gui::ProcessOptions options;
  options.copy_as = "RULER2";
  Ruler ruler(d_, P(), options);
  GUI_ASSERT_OK(ruler.Start());
  const auto wmClass = gui::WmClass(d_, ruler.window());
  ASSERT_TRUE(wmClass);
  EXPECT_EQ(wmClass->klass, "Ruler2");
  const auto leader = gui::WindowGroup(d_, ruler.window());
  ASSERT_TRUE(leader);
  EXPECT_EQ(gui::WmIconName(d_, *leader), "Ruler2");
}

TEST_P(EndTest, NoDisplayIsAClearErrorWithExitCodeOne) {
  for (const char* display : {":4711", ""}) {
    gui::ProcessOptions options;
    if (*display != '\0') {
      options.env = {{"DISPLAY", display}};
    } else {
      options.unset_env = {"DISPLAY"};
    }
    auto process = gui::Process::Start(P().path, options);
    GUI_ASSERT_OK(process);
    EXPECT_EQ(process->WaitExit(), 1);
    EXPECT_NE(process->Stderr().find("Application Error"), std::string::npos) << process->Stderr();
    EXPECT_NE(process->Stderr().find("display"), std::string::npos) << process->Stderr();
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, EndTest, ::testing::Values(&kCrossmet, &kFallmet),
                         [](const auto& info) { return std::string(info.param->name); });

TEST(BadStart, MissingOrBrokenFormDescriptionReportsAndEndsWithExitCodeOne) {
  gui::Display d;
  struct Case {
    const char* path;
    const char* phrase;
  } cases[] = {
      {NO_FORM_PATH, "EResNotFound"},
      {BROKEN_FORM_PATH, "line 3, column 3"},
  };
  for (const Case& c : cases) {
    auto process = gui::Process::Start(c.path);
    GUI_ASSERT_OK(process);
    // The report is a message box; no window of the program itself is shown.
    auto box = gui::WaitForWindow(d, gui::WindowQuery(process->pid(), "Application Error"));
    GUI_ASSERT_OK(box);
    EXPECT_EQ(gui::FindWindows(d, gui::WindowQuery(process->pid())).size(), 1u);
    GUI_ASSERT_OK(gui::Activate(d, *box));
    GUI_ASSERT_OK(gui::TapKey(d, "Return"));
    EXPECT_EQ(process->WaitExit(), 1);
    EXPECT_NE(process->Stderr().find("Application Error"), std::string::npos);
    EXPECT_NE(process->Stderr().find(c.phrase), std::string::npos) << process->Stderr();
  }
}

}  // namespace
