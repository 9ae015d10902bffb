// The About box as a real modal box under each window manager: the window manager (or a pager)
// activating the disabled ruler gives the activation back to the box, even from minimised; a
// disabled window shows no tool-tips; and pressed looks do not outlive a hidden box or a minimised
// ruler.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "ruler_session.h"

// After gtest and the harness: Xlib's macros (None, Bool, ...) clash with templates.
#include <X11/Xlib.h>

namespace {

using gui::Point;
using gui::Rect;
using ruler::kCrossmet;
using ruler::kFallmet;
using ruler::Profile;
using ruler::Ruler;

// Places on the box, in its client area.
constexpr Point kCloseFaceCorner{207, 117};  // white when raised, dark when pressed
constexpr Point kLink{30, 95};

// What a pager or a task bar does: _NET_ACTIVE_WINDOW once; without a window manager, what a
// script does (`xdotool windowfocus`): the focus set straight. Waits until `w` has the focus,
// however briefly: the activation the program must hand on.
gui::Outcome AskToActivate(gui::Display& d, gui::WindowId w) {
  XSelectInput(d.raw(), w, FocusChangeMask);
  // A window that has the focus already gets no FocusIn from being asked for it again (the
  // manager may have handed the focus to the ruler itself when the box was minimised).
  ::Window focus;
  int revert;
  XGetInputFocus(d.raw(), &focus, &revert);
  const bool already = focus == w;
  if (gui::WindowManagerName(d).empty()) {
    XSetInputFocus(d.raw(), w, RevertToParent, CurrentTime);
  } else {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = d.Atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager
    XSendEvent(d.raw(), d.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  XFlush(d.raw());
  gui::Outcome focused = gui::WaitFor(
      "the window manager to focus the window",
      [&] {
        XEvent in;
        while (XCheckTypedWindowEvent(d.raw(), w, FocusIn, &in)) {
          if (in.xfocus.mode == NotifyNormal || in.xfocus.mode == NotifyWhileGrabbed) return true;
        }
        return already;
      },
      gui::Deadline());
  XSelectInput(d.raw(), w, NoEventMask);
  return focused;
}

// Asks the window manager to minimise `w` and waits for it to go, seen as an event (openbox may
// hand the focus on at once, which brings a modal box straight back).
gui::Outcome Minimise(gui::Display& d, gui::WindowId w) {
  XSelectInput(d.raw(), w, StructureNotifyMask);
  XIconifyWindow(d.raw(), w, DefaultScreen(d.raw()));
  XFlush(d.raw());
  gui::Outcome gone = gui::WaitFor(
      "the window minimised",
      [&] {
        XEvent e;
        return XCheckTypedWindowEvent(d.raw(), w, UnmapNotify, &e) == True;
      },
      gui::Deadline());
  XSelectInput(d.raw(), w, NoEventMask);
  return gone;
}

// Why a window that offers no minimising, as the box and the ruler do, cannot be minimised
// here: mutter (and muffin, its fork) and icewm honour that, and without a manager nothing
// minimises. Empty under the managers that minimise it anyway, where it must go.
std::string RefusesToMinimise(gui::Display& d, const std::string& what) {
  const std::string manager = gui::WindowManagerName(d);
  if (manager.empty()) return "without a window manager nothing minimises " + what;
  for (const char* refusing : {"Mutter", "IceWM"}) {
    if (manager.rfind(refusing, 0) == 0) {
      return manager + " does not minimise " + what + ", which offers no minimising";
    }
  }
  return "";
}

class ModalTest : public ::testing::TestWithParam<const Profile*> {
 protected:
  const Profile& P() const { return *GetParam(); }

  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "screenshot: "
                << gui::SaveScreenshot(d_, P().name + std::string("-modal-failure")) << "\n";
    }
  }

  Point On(gui::WindowId w, Point local) {
    const Rect c = gui::ClientRect(d_, w).value_or(Rect{});
    return {c.x + local.x, c.y + local.y};
  }

  // Active as the window manager says and as the keyboard knows it, for a whole second: the
  // window manager may still be busy with an activation asked for before.
  gui::Outcome WaitActive(gui::WindowId w, const std::string& what) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> since;
    return gui::WaitFor(
        what,
        [&] {
          ::Window focus;
          int revert;
          XGetInputFocus(d_.raw(), &focus, &revert);
          if (gui::ActiveWindow(d_) != w || focus != w || !gui::Viewable(d_, w)) {
            since.reset();
            return false;
          }
          if (!since) since = Clock::now();
          return Clock::now() - *since >= std::chrono::seconds(1);
        },
        gui::Deadline(20));
  }

  // Gives `w` the focus as a pager would. Only the focus matters here: some managers (icewm)
  // leave a window activated this way below another of its layer.
  gui::Outcome Focus(gui::WindowId w) { return AskToActivate(d_, w); }

  gui::Display d_;
  gui::ScopedWatchdog watchdog_{150};
};

TEST_P(ModalTest, ActivatingTheDisabledRulerActivatesTheBoxRestoredIfMinimised) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  for (bool minimised : {false, true}) {
    SCOPED_TRACE(minimised ? "box minimised" : "box shown");
    auto box = ruler.OpenAbout();
    GUI_ASSERT_OK(box);
    if (minimised) {
      if (auto refused = RefusesToMinimise(d_, "the box"); !refused.empty())
        GTEST_SKIP() << refused;
      GUI_ASSERT_OK(Minimise(d_, *box));
    }
    GUI_ASSERT_OK(AskToActivate(d_, ruler.window()));
    GUI_ASSERT_OK(WaitActive(*box, "the About box active again"));
    // The keys still go to the box: Enter closes it, and the ruler works again.
    GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
    GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
    GUI_ASSERT_OK(ruler.Click("+1"));
    GUI_ASSERT_OK(ruler.WaitForLength(minimised ? 2 : 1));
  }
}

// A click on the disabled ruler counts for nothing; a manager that activates the window clicked
// (openbox as Debian configures it) gives the ruler the focus until it hands the activation back
// to the box, and Return typed at once still closes the box.
TEST_P(ModalTest, ReturnRightAfterAClickOnTheDisabledRulerClosesTheBox) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  auto box = ruler.OpenAbout();
  GUI_ASSERT_OK(box);
  gui::Click(d_, ruler.ButtonCentre("+5"));
  GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  GUI_ASSERT_OK(ruler.Click("+1"));
  GUI_ASSERT_OK(ruler.WaitForLength(1));
}

TEST_P(ModalTest, NoTooltipOverTheDisabledRulerAndTheLinksAfterIt) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  auto box = ruler.OpenAbout();
  GUI_ASSERT_OK(box);

  // Coming to rest on "?" (the click left the pointer there: it has to arrive anew) for four
  // times as long as a tool-tip takes to come shows none.
  gui::MovePointer(d_, ruler.ButtonCentre("+1"));
  gui::MovePointer(d_, ruler.ButtonCentre("?"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(ruler::TooltipShown(gui::CaptureScreen(d_)));

  // From the ruler straight onto the link in one move: the link's tool-tip.
  auto tip = ruler::FollowTooltip(d_, On(*box, kLink));
  GUI_ASSERT_OK(tip);
  EXPECT_TRUE(ruler::TooltipReads(d_, tip->drawn, " Quorvel On-line "));
}

TEST_P(ModalTest, SpaceHeldLeavesNoPressedCloseWhenTheBoxClosesOrLosesTheFocus) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  gui::HelperWindow other(d_, {600, 20, 100, 100}, 0x00FF00, "other");
  GUI_ASSERT_OK(other.Show());
  // Shown, the window is given the focus when the manager gets to it: taken from the ruler
  // after the press on "?", the focus would cancel that press (as losing the focus does), and
  // no box would come. So the manager's choice is made and awaited here.
  GUI_ASSERT_OK(other.Raise());
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "Enter closes the box" : "another window takes the focus");
    auto box = ruler.OpenAbout();
    GUI_ASSERT_OK(box);
    GUI_ASSERT_OK(gui::PressKey(d_, "space"));
    GUI_ASSERT_OK(gui::WaitForPixel(d_, On(*box, kCloseFaceCorner), ruler::kPressedEdge));
    if (closed) {
      GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
      GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
    } else {
      GUI_ASSERT_OK(Focus(other.id()));
    }
    GUI_ASSERT_OK(gui::ReleaseKey(d_, "space"));  // to whichever window has the focus now

    if (closed) {
      GUI_ASSERT_OK(ruler.OpenAbout());
    } else {
      GUI_ASSERT_OK(Focus(*box));
    }
    GUI_ASSERT_OK(gui::WaitForPixel(d_, On(*box, kCloseFaceCorner), ruler::kRaisedEdge));
    GUI_ASSERT_OK(gui::TapKey(d_, "space"));
    GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  }
}

TEST_P(ModalTest, PressOnAStepButtonEndsWhenTheRulerIsMinimised) {
  if (auto refused = RefusesToMinimise(d_, "the ruler"); !refused.empty()) GTEST_SKIP() << refused;
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  GUI_ASSERT_OK(gui::Activate(d_, ruler.window()));
  const Point centre = ruler.ButtonCentre("+1");
  const Point corner{centre.x - 12, centre.y - 12};
  gui::MovePointer(d_, centre);
  gui::PressButton(d_);
  GUI_ASSERT_OK(gui::WaitForPixel(d_, corner, ruler::kPressedEdge));
  const gui::Outcome minimised = Minimise(d_, ruler.window());
  gui::ReleaseButton(d_);
  GUI_ASSERT_OK(minimised);

  GUI_ASSERT_OK(gui::Activate(d_, ruler.window()));
  GUI_ASSERT_OK(gui::WaitForPixel(d_, corner, ruler::kRaisedEdge));
  GUI_ASSERT_OK(ruler.WaitForLength(0));
  GUI_ASSERT_OK(ruler.Click("+1"));
  GUI_ASSERT_OK(ruler.WaitForLength(1));
}

INSTANTIATE_TEST_SUITE_P(Programs, ModalTest, ::testing::Values(&kCrossmet, &kFallmet),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
