// The message loop's behaviours on the in-memory window system, on its clock: the About box's
// modal display, the tool-tips' timing, one event per waiting turn, and what the application
// object does with errors while it starts and while it reports one.
#include <algorithm>
#include <functional>

#include "program_fixture.h"
#include "vcl/sysutils.h"

namespace {

using vcl::backend::Key;

// Shows the About box modally from the loop, runs `whileShown` 100 ms and `then` 200 ms into its
// display, and returns its modal result a second later (-1: the display had not ended).
int ShowAboutModally(ProgramTest& t, const std::function<void()>& whileShown,
                     const std::function<void()>& then) {
  const int begin = static_cast<int>(t.backend->Now());
  int result = -1;
  t.At(begin + 100, whileShown);
  t.At(begin + 200, then);
  t.backend->Post([&] { result = AboutForm->ShowModal(); });
  t.backend->RunFor(1000);
  return result;
}

// Every way of closing the box ends its display with 2, hides it, enables the ruler again and
// gives it the focus back; while it is shown, the ruler is disabled and refuses its buttons.
TEST_F(ProgramTest, ModalDisplayStepsAndEveryWayToClose) {
  struct Case {
    const char* way;
    std::function<void(ProgramTest&)> close;
  } cases[] = {
      {"Close button", [](ProgramTest& t) { t.PostClick(*AboutForm->Button1); }},
      {"link", [](ProgramTest& t) { t.PostClick(*AboutForm->Label4); }},
      {"window manager",
       [](ProgramTest& t) {
         t.backend->PostToWindow(t.WindowOf(*AboutForm), [](auto& l) { l.OnCloseRequest(); });
       }},
      {"Return on the focused button", [](ProgramTest& t) { t.backend->PostKey(Key::kEnter); }},
  };
  Form1->Show();
  backend->RunFor(0);
  fake::FakeWindow& ruler = WindowOf(*Form1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    const int result = ShowAboutModally(
        *this,
        [&] {
          EXPECT_TRUE(AboutForm->Visible() && AboutForm->Modal());
          EXPECT_TRUE(WindowOf(*AboutForm).shown);
          EXPECT_FALSE(Form1->Enabled());
          EXPECT_FALSE(ruler.enabled);
          EXPECT_EQ(backend->active, &WindowOf(*AboutForm));
          EXPECT_EQ(AboutForm->ActiveControl, AboutForm->Button1);
          PostClick(Button("+1"));  // refused: the ruler is disabled
        },
        [&] { c.close(*this); });
    EXPECT_EQ(result, vcl::mrCancel);
    EXPECT_FALSE(AboutForm->Visible() || AboutForm->Modal());
    EXPECT_FALSE(WindowOf(*AboutForm).shown);
    EXPECT_TRUE(Form1->Enabled() && ruler.enabled);
    EXPECT_EQ(backend->active, &ruler);
    EXPECT_EQ(PixelCount, 0);
  }
  // The box refuses to be shown modally while it is shown.
  AboutForm->Show();
  EXPECT_THROW(AboutForm->ShowModal(), vcl::EInvalidOperation);
}

// A click on the disabled ruler makes the manager activate it, and the ruler hands the
// activation back to the box; a key typed before the box has it again reaches the ruler, and
// belongs to the box: Return works its focused "Close" button, Space pressed there and released
// once the box is back also clicks it.
TEST_F(ProgramTest, KeysThatReachTheDisabledRulerGoToTheBox) {
  struct Case {
    const char* way;
    std::function<void(ProgramTest&, fake::FakeWindow&)> type;
  } cases[] = {
      {"Return", [](ProgramTest& t, fake::FakeWindow&) { t.backend->PostKey(Key::kEnter); }},
      {"Space down on the ruler, up on the box",
       [](ProgramTest& t, fake::FakeWindow& ruler) {
         t.backend->PostToWindow(ruler, [](auto& l) { l.OnKeyDown(Key::kSpace); });
         t.backend->PostToWindow(t.WindowOf(*AboutForm), [](auto& l) { l.OnKeyUp(Key::kSpace); });
       }},
  };
  Form1->Show();
  backend->RunFor(0);
  fake::FakeWindow& ruler = WindowOf(*Form1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    const int result = ShowAboutModally(
        *this,
        [&] {
          ASSERT_EQ(backend->active, &WindowOf(*AboutForm));
          backend->PostActivate(ruler);
          c.type(*this, ruler);
        },
        [&] {
          EXPECT_FALSE(AboutForm->Visible()) << "the key was lost";
          if (AboutForm->Modal()) AboutForm->ModalResult = vcl::mrOk;
        });
    EXPECT_EQ(result, vcl::mrCancel);
    EXPECT_EQ(backend->active, &ruler);
    EXPECT_EQ(PixelCount, 0);
  }
}

// A waiting turn takes one event: the click that closes the box ends its display before the
// click queued behind it is taken, which then reaches the ruler, enabled again.
TEST_F(ProgramTest, OneEventPerWaitingTurn) {
  Form1->Show();
  PostClick(Button("?"));
  At(100, [&] {
    ASSERT_TRUE(AboutForm->Modal());
    PostClick(*AboutForm->Button1);
    PostClick(Button("+1"));
  });
  At(200, [&] { app->Terminate(); });
  app->Run();
  EXPECT_FALSE(AboutForm->Visible());
  EXPECT_EQ(PixelCount, 1);
}

// Told to terminate while the box is shown: the display ends, then the run.
// A window told its size again is laid out and painted again by some window systems: a form
// that only moves tells its window only the place, and one that only grows only the size.
TEST_F(ProgramTest, AFormTellsItsWindowOnlyWhatChanged) {
  fake::FakeWindow& ruler = WindowOf(*Form1);
  const int places = ruler.positionsSet, sizes = ruler.sizesSet;
  Form1->SetLeft(Form1->Left() + 7);
  EXPECT_EQ(ruler.Left(), Form1->Left());
  EXPECT_EQ(ruler.positionsSet, places + 1);
  EXPECT_EQ(ruler.sizesSet, sizes);
  Form1->SetClientSize(Form1->ClientWidth() + 5, Form1->ClientHeight());
  EXPECT_EQ(ruler.Width(), Form1->ClientWidth());
  EXPECT_EQ(ruler.positionsSet, places + 1);
  EXPECT_EQ(ruler.sizesSet, sizes + 1);
}

TEST_F(ProgramTest, TerminatingEndsTheModalDisplayAndTheRun) {
  Form1->Show();
  PostClick(Button("?"));
  At(100, [&] { app->Terminate(); });
  app->Run();
  EXPECT_TRUE(app->Terminated());
  EXPECT_FALSE(AboutForm->Visible() || AboutForm->Modal());
  EXPECT_TRUE(Form1->Enabled());
}

// The pointer resting on "?" shows its tool-tip after 500 ms, for 2500 ms, once; moving on it
// changes nothing, and leaving the button and coming back shows it again. No step button shows
// one.
TEST_F(ProgramTest, ToolTipShowsAfterItsPauseAndHidesAfterItsTime) {
  Form1->Show();
  backend->RunFor(0);
  const vcl::TSpeedButton& help = Button("?");
  fake::FakeWindow& ruler = WindowOf(*Form1);
  auto move = [&](int x, int y) {
    backend->PostToWindow(ruler, [x, y](auto& l) { l.OnMouseMove(x, y); });
    backend->RunFor(0);
  };
  auto tip = [&]() -> std::string {
    for (const fake::FakeWindow* w : backend->windows) {
      if (w->kind == vcl::backend::WindowKind::kPopup && w->shown) {
        return w->texts.empty() ? "(blank)" : w->texts.front().text;
      }
    }
    return "";
  };
  const int x = help.Left() + 3, y = help.Top() + 3;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    move(x, y);
    backend->RunFor(250);
    move(x + 4, y + 4);  // the pause runs from the first move over the button
    backend->RunFor(249);
    EXPECT_EQ(tip(), "");
    backend->RunFor(1);
    EXPECT_EQ(tip(), " About ");
    backend->RunFor(2499);
    EXPECT_EQ(tip(), " About ");
    backend->RunFor(1);
    EXPECT_EQ(tip(), "");
    move(x + 2, y + 2);
    backend->RunFor(5000);
    EXPECT_EQ(tip(), "") << "shown again without leaving the button";
    for (const char* step : {"+1", "-1", "+5", "-5", "+10", "-10"}) {
      SCOPED_TRACE(step);
      move(Button(step).Left() + 3, Button(step).Top() + 3);  // no tool-tip of its own
      backend->RunFor(5000);
      EXPECT_EQ(tip(), "");
    }
  }
}

// A form whose window cannot be made leaves no trace: its reference is empty, the application
// owns no half-built form and has no main form.
TEST(CreateForm, AFormThatCannotBeMadeIsUndone) {
  auto fake = std::make_unique<fake::FakeBackend>();
  fake::FakeBackend& backend = *fake;
  vcl::TApplication app(std::move(fake));
  vcl::Application = &app;
  backend.refuseWindows = true;
  EXPECT_THROW(app.CreateForm(Form1), vcl::EOutOfResources);
  EXPECT_EQ(Form1, nullptr);
  EXPECT_TRUE(app.Forms().empty());
  EXPECT_EQ(app.MainForm(), nullptr);
  EXPECT_TRUE(backend.windows.empty());
  // The window system recovers: the next creation is the main form.
  backend.refuseWindows = false;
  app.CreateForm(Form1);
  EXPECT_EQ(app.MainForm(), Form1);
  vcl::Application = nullptr;
  Form1 = nullptr;
}

// An error while the box is shown brings up an error box above it. When the window system
// then activates the disabled ruler, the activation goes on to the error box, the one window
// that takes input, so that Return reaches its OK.
TEST_F(ProgramTest, ErrorBoxOverTheModalBoxTakesTheFocus) {
  Form1->Show();
  PostClick(Button("?"));
  fake::FakeWindow* errorBox = nullptr;
  At(100, [&] {
    backend->Post([] { vcl::Dispatch([] { throw vcl::Exception("Something went wrong"); }); });
  });
  At(200, [&] {
    errorBox = backend->active;
    ASSERT_NE(errorBox, nullptr);
    EXPECT_EQ(errorBox->caption, app->Title);
    backend->PostActivate(WindowOf(*Form1));
  });
  At(300, [&] {
    EXPECT_EQ(backend->active, errorBox);
    backend->PostKey(Key::kEnter);
  });
  At(400, [&] {
    EXPECT_TRUE(AboutForm->Modal());
    EXPECT_EQ(backend->active, &WindowOf(*AboutForm));
    PostClick(*AboutForm->Button1);
  });
  At(500, [&] { app->Terminate(); });
  app->Run();
  EXPECT_EQ(std::count(backend->shows.begin(), backend->shows.end(), app->Title), 1);
  EXPECT_FALSE(AboutForm->Visible());
}

// Painting fails for want of a font: the error is reported once, and when the report's own
// painting fails the same way, the program ends as a failed start-up does, instead of
// reporting the report's error in another box, and so on.
TEST_F(ProgramTest, AnErrorWhileReportingOneEndsTheProgram) {
  backend->textFails = true;
  EXPECT_THROW(app->Run(), vcl::EOutOfResources);
  EXPECT_TRUE(app->Terminated());
  EXPECT_EQ(std::count(backend->shows.begin(), backend->shows.end(), app->Title), 1);
}

}  // namespace
