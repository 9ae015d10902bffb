// The About box of both programs on a real X server under openbox: opened from the ruler's "?"
// button with XTest clicks, closed every way a user can, and its link followed to a test
// opener registered the way desktops register browsers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "ruler_session.h"

// After gtest and the harness: Xlib's macros (None, Bool, ...) clash with templates.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

using gui::Point;
using gui::Rect;
using ruler::kCrossmet;
using ruler::kFallmet;
using ruler::Profile;
using ruler::Ruler;

// Places on the box, in its client area.
constexpr Point kCloseButton{243, 128};
constexpr Point kCloseFaceCorner{207, 117};  // white when raised, dark when pressed
constexpr Point kLink{30, 95};
constexpr Point kByLabel{150, 55};

std::string TempDir() {
  char pattern[] = "/tmp/about-test-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir != nullptr ? dir : "/tmp";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AboutTest : public ::testing::TestWithParam<const Profile*> {
 protected:
  const Profile& P() const { return *GetParam(); }

  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "screenshot: "
                << gui::SaveScreenshot(d_, P().name + std::string("-about-failure")) << "\n";
    }
  }

  // Clicks "?" and waits for the box to be shown and active.
  gui::Result<gui::WindowId> Open(Ruler& ruler) { return ruler.OpenAbout(); }

  Point On(gui::WindowId box, Point local) {
    const Rect c = gui::ClientRect(d_, box).value_or(Rect{});
    return {c.x + local.x, c.y + local.y};
  }

  gui::Display d_;
  gui::ScopedWatchdog watchdog_{120};
};

TEST_P(AboutTest, ModalAtItsPlaceAndReopenedWhereLeft) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  GUI_ASSERT_OK(gui::Activate(d_, ruler.window()));
  auto box = Open(ruler);
  GUI_ASSERT_OK(box);

  const auto frame = gui::FrameRect(d_, *box);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->x, P().aboutOrigin.x);
  EXPECT_EQ(frame->y, P().aboutOrigin.y);
  const Rect client = gui::ClientRect(d_, *box).value_or(Rect{});
  EXPECT_EQ(client.width, 294);
  EXPECT_EQ(client.height, 154);
  // One of the application's windows (its group), transient for no other window: that would
  // lift it above the stay-on-top ruler under some managers. No frame buttons asked for.
  EXPECT_EQ(gui::WindowGroup(d_, *box), gui::WindowGroup(d_, ruler.window()));
  EXPECT_EQ(gui::TransientFor(d_, *box), std::nullopt);
  const auto motif = gui::MotifWmHints(d_, *box);
  ASSERT_TRUE(motif);
  constexpr long kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16,
                 kFuncClose = 32;
  EXPECT_EQ((*motif)[1] & (kFuncMinimize | kFuncMaximize | kFuncClose), 0);
  EXPECT_EQ((*motif)[1] & (kFuncResize | kFuncMove), kFuncResize | kFuncMove);

  // The disabled ruler offers no frame functions; managers that honour that (here openbox,
  // metacity and mutter) offer no moving or sizing it. Enabled again, it offers them again.
  const auto rulerFunctions = [&] {
    return gui::MotifWmHints(d_, ruler.window()).value_or(std::array<long, 5>{0, -1})[1];
  };
  const std::string wm = gui::WindowManagerName(d_);
  const bool honours = wm == "Openbox" || wm == "Metacity" || wm == "Mutter";
  const auto offersMoving = [&] {
    const auto actions = gui::GetAtomNames(d_, ruler.window(), "_NET_WM_ALLOWED_ACTIONS");
    return std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_MOVE") != actions.end() ||
           std::find(actions.begin(), actions.end(), "_NET_WM_ACTION_RESIZE") != actions.end();
  };
  EXPECT_EQ(rulerFunctions(), 0);
  if (honours) {
    GUI_EXPECT_OK(gui::WaitFor(
        "the ruler fixed", [&] { return !offersMoving(); }, gui::Deadline()));
  }

  // The ruler takes no clicks while the box is shown.
  gui::Click(d_, ruler.ButtonCentre("+1"));
  gui::Click(d_, On(*box, kCloseButton));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  EXPECT_EQ(rulerFunctions(), kFuncResize | kFuncMove | kFuncClose);
  if (honours) GUI_EXPECT_OK(gui::WaitFor("the ruler movable", offersMoving, gui::Deadline()));
  // The ruler was active when the box opened, so it is active again.
  GUI_EXPECT_OK(gui::WaitFor(
      "the ruler active again", [&] { return gui::ActiveWindow(d_) == ruler.window(); },
      gui::Deadline()));
  GUI_ASSERT_OK(ruler.Click("+1"));
  GUI_ASSERT_OK(ruler.WaitForLength(1));

  // Moved by the user, it opens where it was left, the same window as before.
  auto again = Open(ruler);
  GUI_ASSERT_OK(again);
  EXPECT_EQ(*again, *box);
  gui::RequestMoveResize(d_, *box, {400, 500, 294, 154});
  GUI_ASSERT_OK(
      gui::WaitForClientRect(d_, *box, [](const Rect& r) { return r.x == 400 && r.y == 500; }));
  GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  GUI_ASSERT_OK(Open(ruler));
  const Rect moved = gui::ClientRect(d_, *box).value_or(Rect{});
  EXPECT_EQ(moved.x, 400);
  EXPECT_EQ(moved.y, 500);
}

TEST_P(AboutTest, KeysWorkTheFocusedCloseButtonOnly) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  auto box = Open(ruler);
  GUI_ASSERT_OK(box);

  // Escape does nothing; Tab keeps the focus on "Close". The pressed look of Space proves that
  // the program has handled both keys before it, with the box still shown.
  GUI_ASSERT_OK(gui::TapKey(d_, "Escape"));
  GUI_ASSERT_OK(gui::TapKey(d_, "Tab"));
  GUI_ASSERT_OK(gui::PressKey(d_, "space"));
  GUI_ASSERT_OK(gui::WaitForPixel(d_, On(*box, kCloseFaceCorner), 0x404040));
  // Held on past the server's repeat delay, the key repeats: "Close" stays pressed and the box
  // stays until the key comes up, as a person holding it down expects.
  unsigned delay = 660, interval = 40;
  XkbGetAutoRepeatRate(d_.raw(), XkbUseCoreKbd, &delay, &interval);
  const auto held = std::chrono::steady_clock::now();
  bool stayed = true;
  while (stayed && std::chrono::steady_clock::now() - held <
                       std::chrono::milliseconds(2 * delay + 4 * interval)) {
    stayed = gui::Viewable(d_, *box);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const gui::Rgb face = gui::ReadPixel(d_, On(*box, kCloseFaceCorner));
  GUI_ASSERT_OK(gui::ReleaseKey(d_, "space"));
  EXPECT_TRUE(stayed) << "the box closed while Space was held";
  EXPECT_EQ(face, 0x404040u) << "Close did not stay pressed while Space was held";
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));

  GUI_ASSERT_OK(Open(ruler));
  GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
}

// Every close message the window system sends the box takes the path of closing it: the box
// hides and the ruler, enabled again, counts the next click. WM_DELETE_WINDOW is the message
// itself; _NET_CLOSE_WINDOW (a pager's or the title bar's request) and Alt+F4 go through the
// manager, where it offers closing a box that offers no close button.
TEST_P(AboutTest, WindowManagerCloseHidesItAndTerminationEndsTheProgram) {
  enum class Way { kDeleteWindow, kNetCloseWindow, kAltF4 };
  const std::string manager = gui::WindowManagerName(d_);
  // Managers that honour the box's Motif functions, which offer no closing, refuse one way or
  // the other (as measured): kwin both, metacity, mutter and icewm (and marco and muffin, which
  // name themselves after the first two) the key.
  auto refused = [&](Way way) {
    auto is = [&](const char* name) { return manager.rfind(name, 0) == 0; };
    switch (way) {
      case Way::kDeleteWindow:
        return false;
      case Way::kNetCloseWindow:
        return manager.empty() || is("KWin");  // without a manager, nobody to ask
      case Way::kAltF4:
        return manager.empty() || is("KWin") || is("Metacity") || is("Mutter") || is("IceWM");
    }
    return false;
  };
  struct Case {
    Way way;
    const char* name;
  } cases[] = {{Way::kDeleteWindow, "WM_DELETE_WINDOW"},
               {Way::kNetCloseWindow, "_NET_CLOSE_WINDOW"},
               {Way::kAltF4, "Alt+F4"}};
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  int length = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(gui::Str(c.name, " under ", manager.empty() ? "no manager" : manager));
    if (refused(c.way)) continue;
    auto box = Open(ruler);
    GUI_ASSERT_OK(box);
    switch (c.way) {
      case Way::kDeleteWindow:
        gui::SendDeleteWindow(d_, *box);
        break;
      case Way::kNetCloseWindow:
        gui::RequestClose(d_, *box);
        break;
      case Way::kAltF4:
        GUI_ASSERT_OK(gui::PressAltF4(d_));
        break;
    }
    GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
    GUI_ASSERT_OK(ruler.Click("+5"));
    length += 5;
    GUI_ASSERT_OK(ruler.WaitForLength(length));
  }

  GUI_ASSERT_OK(Open(ruler));
  ruler.process().Signal(SIGTERM);
  EXPECT_EQ(ruler.process().WaitExit(), 0) << ruler.process().Stderr();
}

TEST_P(AboutTest, StaysBehindTheRulerWhereTheyOverlap) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  auto box = Open(ruler);
  GUI_ASSERT_OK(box);
  const Rect r = ruler.Client();
  gui::RequestMoveResize(d_, *box, {r.x - 150, r.y - 60, 294, 154});
  GUI_ASSERT_OK(gui::WaitForClientRect(
      d_, *box, [&](const Rect& c) { return c.x == r.x - 150 && c.y == r.y - 60; }));
  // The whole ruler, readout and bar included, still shows as it was; also once the box has
  // been activated again where it lies. (Without a window manager only another program can do
  // that, by raising the box itself, and nothing keeps the ruler above it.)
  GUI_ASSERT_OK(ruler.WaitForLength(0));
  if (gui::WindowManagerName(d_).empty()) return;
  GUI_ASSERT_OK(gui::Activate(d_, *box));
  GUI_ASSERT_OK(ruler.WaitForLength(0));
}

TEST_P(AboutTest, LinkHandsTheAddressToTheOpenerAndCloses) {
  // A test browser registered for https the way desktop environments do it.
  const std::string dir = TempDir();
  const std::string record = dir + "/opened";
  const std::string browser = dir + "/browser";
  std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record << ".tmp'\nmv '"
                         << record << ".tmp' '" << record << "'\n";
  chmod(browser.c_str(), 0755);
  mkdir((dir + "/data").c_str(), 0755);
  mkdir((dir + "/data/applications").c_str(), 0755);
  mkdir((dir + "/config").c_str(), 0755);
  std::ofstream(dir + "/data/applications/testbrowser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << browser
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(dir + "/config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=testbrowser.desktop\n"
         "x-scheme-handler/http=testbrowser.desktop\n";

  gui::ProcessOptions options;
  options.env = {{"XDG_DATA_HOME", dir + "/data"}, {"XDG_CONFIG_HOME", dir + "/config"}};
  options.unset_env = {"BROWSER"};
  Ruler ruler(d_, P(), options);
  GUI_ASSERT_OK(ruler.Start());
  auto box = Open(ruler);
  GUI_ASSERT_OK(box);
  gui::Click(d_, On(*box, kLink));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  GUI_ASSERT_OK(gui::WaitFor(
      "the test browser to be started", [&] { return access(record.c_str(), F_OK) == 0; },
      gui::Deadline()));
  EXPECT_EQ(ReadFile(record), std::string(HOME_PAGE) + "\n");
  // The box opens again as before.
  GUI_ASSERT_OK(Open(ruler));
}

TEST_P(AboutTest, LinkWithoutAnOpenerStillCloses) {
  gui::ProcessOptions options;
  options.env = {{"PATH", "/nonexistent"}};
  Ruler ruler(d_, P(), options);
  GUI_ASSERT_OK(ruler.Start());
  auto box = Open(ruler);
  GUI_ASSERT_OK(box);
  gui::Click(d_, On(*box, kLink));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  GUI_ASSERT_OK(ruler.Click("+1"));
  GUI_ASSERT_OK(ruler.WaitForLength(1));
  ruler.process().Signal(SIGTERM);
  EXPECT_EQ(ruler.process().WaitExit(), 0);
  EXPECT_EQ(ruler.process().Stderr(), "");
}

TEST_P(AboutTest, LinkShowsItsTooltip) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  auto box = Open(ruler);
  GUI_ASSERT_OK(box);
  auto tip = ruler::FollowTooltip(d_, On(*box, kLink));
  GUI_ASSERT_OK(tip);
  EXPECT_TRUE(ruler::TooltipReads(d_, tip->drawn, " Quorvel On-line "));
}

TEST_P(AboutTest, PointerOverTheLinkIsTheDragCursor) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  auto box = Open(ruler);
  GUI_ASSERT_OK(box);
  gui::MovePointer(d_, On(*box, kByLabel));
  gui::CursorSeen plain{};
  GUI_ASSERT_OK(gui::WaitFor(
      "a cursor over the box", [&] { return (plain = gui::CurrentCursor(d_)).serial != 0; },
      gui::Deadline()));
  gui::MovePointer(d_, On(*box, kLink));
  gui::CursorSeen drag{};
  GUI_ASSERT_OK(gui::WaitFor(
      "another cursor over the link",
      [&] { return (drag = gui::CurrentCursor(d_)).serial != plain.serial; }, gui::Deadline()));
  // An arrow with a box below it, pointing with its tip.
  EXPECT_EQ(drag.xhot, 0);
  EXPECT_EQ(drag.yhot, 0);
  gui::MovePointer(d_, On(*box, kByLabel));
  GUI_ASSERT_OK(gui::WaitFor(
      "the plain cursor back", [&] { return gui::CurrentCursor(d_).serial == plain.serial; },
      gui::Deadline()));
}

INSTANTIATE_TEST_SUITE_P(Programs, AboutTest, ::testing::Values(&kCrossmet, &kFallmet),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
