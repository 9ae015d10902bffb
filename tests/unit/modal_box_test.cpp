// The About box and the ruler against what a window manager and another program do to them, on
// the in-memory window system: keys held and repeated, presses that the box, a minimising or
// another window end, tool-tips while the ruler is disabled, the link's opener and cursor, a box
// destroyed from outside, a frame the manager tells late, and a box moved by the user.
#include <algorithm>
#include <optional>

#include "program_fixture.h"

namespace {

using vcl::backend::CursorShape;
using vcl::backend::Key;

constexpr fake::Rgb kRaisedEdge = 0xFFFFFF, kPressedEdge = 0x404040;

class ModalBox : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    Form1->Show();
    backend->RunFor(0);
    ruler = &WindowOf(*Form1);
  }

  // A shown top-level window of another program, to take the activation from ours.
  std::unique_ptr<vcl::backend::Window> ShowOtherWindow() {
    std::unique_ptr<vcl::backend::Window> other =
        backend->CreateWindow(vcl::backend::WindowKind::kTopLevel, nullptr, 100, 100, {}, nullptr);
    other->Show();
    return other;
  }

  // The top-left edge of a button's face, as the screen shows it: light raised, dark pressed.
  // The focused "Close" wears an outline around its face.
  fake::Rgb Edge(const vcl::TControl& button) const {
    const int inset = dynamic_cast<const vcl::TButton*>(&button) != nullptr ? 1 : 0;
    return WindowOf(*button.ParentForm())
        .Composite()
        .At(button.Left() + inset, button.Top() + inset);
  }

  // Queues the pointer's move to (x, y) of `window`.
  void PostMove(fake::FakeWindow& window, int x, int y) {
    backend->PostToWindow(window, [x, y](auto& l) { l.OnMouseMove(x, y); });
  }
  void PostMoveTo(const vcl::TControl& c) {
    PostMove(WindowOf(*c.ParentForm()), c.Left() + c.Width() / 2, c.Top() + c.Height() / 2);
  }
  void PostKeyTo(fake::FakeWindow& window, Key key, bool down) {
    backend->PostToWindow(window, [key, down](auto& l) {
      if (down) {
        l.OnKeyDown(key);
      } else {
        l.OnKeyUp(key);
      }
    });
  }

  // The text of the tool-tip shown, or "" without one.
  std::string Tip() const {
    for (const fake::FakeWindow* w : backend->windows) {
      if (w->kind == vcl::backend::WindowKind::kPopup && w->shown)
        return w->texts.empty() ? "(blank)" : w->texts.front().text;
    }
    return "";
  }

  // Opens the box from "?" at `at` (ms); its display ends after the steps scheduled behind it.
  void OpenAt(int at) {
    At(at, [this] { PostClick(Button("?")); });
  }
  fake::FakeWindow& Box() const { return WindowOf(*AboutForm); }

  fake::FakeWindow* ruler = nullptr;
};

// Escape does nothing and Tab keeps the focus on "Close". Space held down repeats its press, as
// the keyboard does: "Close" stays pressed and the box stays until the key comes up. Return
// closes it at once.
TEST_F(ModalBox, KeysWorkTheFocusedCloseButtonOnly) {
  OpenAt(0);
  At(100, [&] {
    ASSERT_TRUE(AboutForm->Modal());
    backend->PostKey(Key::kEscape);
    backend->PostKey(Key::kTab);
    PostKeyTo(Box(), Key::kSpace, true);
  });
  for (int repeat = 0; repeat < 5; ++repeat)
    At(800 + 40 * repeat, [&] { PostKeyTo(Box(), Key::kSpace, true); });
  At(1100, [&] {
    EXPECT_TRUE(AboutForm->Visible()) << "the box closed while Space was held";
    EXPECT_EQ(AboutForm->ActiveControl, AboutForm->Button1);
    EXPECT_EQ(Edge(*AboutForm->Button1), kPressedEdge);
    PostKeyTo(Box(), Key::kSpace, false);
  });
  At(1200, [&] { EXPECT_FALSE(AboutForm->Visible()); });
  OpenAt(1300);
  At(1400, [&] { backend->PostKey(Key::kEnter); });
  backend->RunFor(2000);
  EXPECT_FALSE(AboutForm->Visible());
  EXPECT_EQ(backend->active, ruler);
  EXPECT_EQ(std::count(backend->shows.begin(), backend->shows.end(), AboutForm->Caption()), 2);
}

// Space pressed on "Close" leaves it pressed no longer than the box has the focus: Return closing
// the box, or another window taking the focus, ends the press, and the release (to whichever
// window has the focus then) clicks nothing. Shown or activated again, the box shows "Close"
// raised, and Space works it as before.
TEST_F(ModalBox, SpaceHeldLeavesNoPressedCloseWhenTheBoxClosesOrLosesTheFocus) {
  const std::unique_ptr<vcl::backend::Window> otherWindow = ShowOtherWindow();
  auto& other = static_cast<fake::FakeWindow&>(*otherWindow);
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "Return closes the box" : "another window takes the focus");
    backend->PostActivate(*ruler);
    backend->RunFor(0);
    const int t = static_cast<int>(backend->Now());
    OpenAt(t);
    At(t + 100, [&] { PostKeyTo(Box(), Key::kSpace, true); });
    At(t + 200, [&] {
      ASSERT_EQ(Edge(*AboutForm->Button1), kPressedEdge);
      if (closed) {
        backend->PostKey(Key::kEnter);
      } else {
        backend->PostActivate(other);
      }
    });
    At(t + 300, [&] {
      EXPECT_EQ(AboutForm->Visible(), !closed);
      // Released to whichever window has the focus now.
      ASSERT_NE(backend->active, nullptr);
      PostKeyTo(*backend->active, Key::kSpace, false);
      if (closed) {
        PostClick(Button("?"));
      } else {
        backend->PostActivate(Box());
      }
    });
    At(t + 400, [&] {
      ASSERT_TRUE(AboutForm->Modal());
      EXPECT_EQ(Edge(*AboutForm->Button1), kRaisedEdge);
      backend->PostKey(Key::kSpace);
    });
    backend->RunFor(1000);
    EXPECT_FALSE(AboutForm->Visible());
    EXPECT_EQ(PixelCount, 0);
  }
}

// A press on a step button ends when the box comes over the ruler or the ruler is minimised:
// the button shows raised, and the release over it, once the ruler takes input again, steps
// nothing. The next click steps.
TEST_F(ModalBox, PressOnAStepButtonEndsWhenTheBoxComesOrTheRulerIsMinimised) {
  const vcl::TSpeedButton& plus = Button("+1");
  const int x = plus.Left() + plus.Width() / 2, y = plus.Top() + plus.Height() / 2;
  for (bool minimised : {false, true}) {
    SCOPED_TRACE(minimised ? "ruler minimised" : "box shown");
    backend->PostToWindow(*ruler,
                          [&](auto& l) { l.OnMouseDown(vcl::backend::MouseButton::kLeft, x, y); });
    backend->RunFor(100);
    ASSERT_EQ(Edge(plus), kPressedEdge);
    if (minimised) {
      backend->PostMinimise(*ruler);
      backend->RunFor(100);
      EXPECT_EQ(backend->active, nullptr);
      backend->PostToWindow(*ruler,
                            [&](auto& l) { l.OnMouseUp(vcl::backend::MouseButton::kLeft, x, y); });
      backend->PostActivate(*ruler);
    } else {
      const int t = static_cast<int>(backend->Now());
      At(t + 100, [&] {
        EXPECT_EQ(Edge(plus), kRaisedEdge);
        backend->PostKey(Key::kEnter);
      });
      At(t + 10, [] { AboutForm->ShowModal(); });
      backend->RunFor(200);
      ASSERT_FALSE(AboutForm->Visible());
      backend->PostToWindow(*ruler,
                            [&](auto& l) { l.OnMouseUp(vcl::backend::MouseButton::kLeft, x, y); });
    }
    backend->RunFor(100);
    EXPECT_EQ(backend->active, ruler);
    EXPECT_EQ(Edge(plus), kRaisedEdge);
    EXPECT_EQ(PixelCount, minimised ? 1 : 0);
    PostClick(plus);
    backend->RunFor(100);
    EXPECT_EQ(PixelCount, minimised ? 2 : 1);
  }
}

// The disabled ruler shows no tool-tip, however long the pointer rests on "?"; straight from it
// onto the box, the link shows its own.
TEST_F(ModalBox, NoToolTipOverTheDisabledRulerAndTheLinksAfterIt) {
  OpenAt(0);
  At(100, [&] {
    PostMoveTo(Button("+1"));
    PostMoveTo(Button("?"));
  });
  At(2100, [&] {
    EXPECT_EQ(Tip(), "");
    PostMoveTo(*AboutForm->Label4);
  });
  At(2700, [&] {
    EXPECT_EQ(Tip(), " Quorvel On-line ");
    backend->PostKey(Key::kEnter);
  });
  backend->RunFor(3000);
  EXPECT_FALSE(AboutForm->Visible());
}

// The link hands the home page's address to the desktop's opener, on behalf of the box, and the
// box closes; it opens again as before.
TEST_F(ModalBox, LinkHandsTheAddressToTheOpenerAndCloses) {
  OpenAt(0);
  At(100, [&] { PostClick(*AboutForm->Label4); });
  At(200, [&] {
    EXPECT_FALSE(AboutForm->Visible());
    ASSERT_EQ(backend->opened.size(), 1u);
    EXPECT_EQ(backend->opened[0].address, HOME_PAGE);
    EXPECT_EQ(backend->opened[0].owner, &Box());
  });
  OpenAt(300);
  At(400, [&] {
    EXPECT_TRUE(AboutForm->Modal());
    backend->PostKey(Key::kEnter);
  });
  backend->RunFor(1000);
  EXPECT_EQ(backend->opened.size(), 1u);
}

// Over the link the pointer is the drag cursor; beside it, the plain one again.
TEST_F(ModalBox, PointerOverTheLinkIsTheDragCursor) {
  OpenAt(0);
  At(100, [&] { PostMoveTo(*AboutForm->Label2); });
  At(200, [&] {
    EXPECT_EQ(Box().cursor, CursorShape::kArrow);
    PostMoveTo(*AboutForm->Label4);
  });
  At(300, [&] {
    EXPECT_EQ(Box().cursor, CursorShape::kDrag);
    PostMoveTo(*AboutForm->Label2);
  });
  At(400, [&] {
    EXPECT_EQ(Box().cursor, CursorShape::kArrow);
    backend->PostKey(Key::kEnter);
  });
  backend->RunFor(1000);
  EXPECT_FALSE(AboutForm->Visible());
}

// Another program destroys the box: its display ends as if closed, and a click queued right
// behind the news belongs to the ruler, enabled again. The box opens again in a new window.
TEST_F(ModalBox, DestroyedBoxCountsAsClosedAndOpensAgain) {
  int first = 0;
  OpenAt(0);
  At(100, [&] {
    first = Box().serial;
    backend->PostDestroy(Box());
    PostClick(Button("+1"));
  });
  At(200, [&] {
    EXPECT_FALSE(AboutForm->Visible() || AboutForm->Modal());
    EXPECT_TRUE(Form1->Enabled() && ruler->enabled);
    EXPECT_EQ(PixelCount, 1);
  });
  OpenAt(300);
  At(400, [&] {
    ASSERT_TRUE(AboutForm->Modal());
    EXPECT_NE(Box().serial, first);
    EXPECT_TRUE(Box().shown);
    EXPECT_EQ(backend->active, &Box());
    backend->PostKey(Key::kEnter);
  });
  backend->RunFor(1000);
  EXPECT_FALSE(AboutForm->Visible());
  EXPECT_EQ(backend->active, ruler);
}

// "?" clicked on a ruler that is not active (a manager that does not focus on click, or one that
// has not yet told the activation): the box takes the activation, and when it closes with it
// the ruler has it back. Closed after the user went to another window, the box leaves the
// activation where the user put it.
TEST_F(ModalBox, BoxOpenedOverAnInactiveRulerHandsTheActivationToTheRuler) {
  const std::unique_ptr<vcl::backend::Window> otherWindow = ShowOtherWindow();
  auto& other = static_cast<fake::FakeWindow&>(*otherWindow);
  for (bool userLeft : {false, true}) {
    SCOPED_TRACE(userLeft ? "closed after the user went to another window" : "closed by Return");
    backend->PostActivate(other);
    backend->RunFor(0);
    const int t = static_cast<int>(backend->Now());
    OpenAt(t);
    At(t + 100, [&] {
      ASSERT_TRUE(AboutForm->Modal());
      EXPECT_EQ(backend->active, &Box());
      if (userLeft) {
        backend->PostActivate(other);
        PostClick(*AboutForm->Button1);
      } else {
        backend->PostKey(Key::kEnter);
      }
    });
    backend->RunFor(1000);
    EXPECT_FALSE(AboutForm->Visible());
    EXPECT_EQ(backend->active, userLeft ? &other : ruler);
  }
}

// Moved by the user, the box opens again where it was left.
TEST_F(ModalBox, BoxOpensAgainWhereTheUserLeftIt) {
  OpenAt(0);
  At(100, [&] { backend->PostMove(Box(), 400, 500); });
  At(200, [&] { backend->PostKey(Key::kEnter); });
  OpenAt(300);
  At(400, [&] {
    EXPECT_EQ(AboutForm->Left(), 400);
    EXPECT_EQ(AboutForm->Top(), 500);
    EXPECT_EQ(Box().Left(), 400);
    EXPECT_EQ(Box().Top(), 500);
    backend->PostKey(Key::kEnter);
  });
  backend->RunFor(1000);
}

// A manager that tells no frame before the first showing (or another than it gives): the ruler,
// centred on the frame it was told, is centred again on the real one, once; a later frame
// change (there is none at later showings) would not move it from where the user put it.
TEST_F(ProgramTest, AFrameToldLateCentresTheRulerAgain) {
  struct Case {
    const char* manager;
    std::optional<vcl::backend::FrameExtents> late;
  } cases[] = {
      {"frame told in advance", std::nullopt},
      {"no frame told in advance", vcl::backend::FrameExtents{1, 1, 20, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manager);
    TearDown();
    Start([&](fake::FakeBackend& b) {
      b.frame = c.late ? vcl::backend::FrameExtents{} : vcl::backend::FrameExtents{1, 1, 20, 5};
      b.frameOnShowing = c.late;
    });
    Form1->Show();
    backend->RunFor(100);
    const vcl::backend::Rect screen = backend->screen;
    EXPECT_EQ(Form1->Left(), (screen.w - (Form1->ClientWidth() + 2)) / 2);
    EXPECT_EQ(Form1->Top(), (screen.h - (Form1->ClientHeight() + 25)) / 2);
    EXPECT_EQ(WindowOf(*Form1).Left(), Form1->Left());
    EXPECT_EQ(WindowOf(*Form1).Top(), Form1->Top());
  }
}

}  // namespace
