// The Windows programs under wine, driven from Linux with the X11 GUI harness: wine shows each
// Windows window as an X11 window, so XTest clicks reach it and the screen's pixels show what it
// painted. Run by scripts/test.d/windows.sh (the x86_64 build, the host's wine) and pe32.sh (the
// i686 deliverables, a 32-bit wine under emulation), which prepare the wine prefix and name the
// programs, the helper and the test browser in the environment (see Env below).
//
// Where to start reading: the Wine fixture (Start, ClientOrigin, S), then one test per behaviour.
// The same tests run in both ways people run wine: with wine drawing its own window frames
// (WINE_FRAMES=wine, "Decorated" = N: an X window is exactly a Windows window's outer
// rectangle) and with the window manager drawing them (WINE_FRAMES=manager, wine's default: an
// X window is exactly the client area). And at any pixels per inch (LogPixels): every designed
// place and size is scaled by the form font's text height there, which wine_helper measures.
#include <gtest/gtest.h>
#include <unistd.h>

// After gtest: Xlib's macros (None, Bool, ...) clash with its templates.
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "harness.h"

namespace {

using gui::Point;
using gui::Rect;

// What windows.sh hands over.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool WineDrawsFrames() {
  return Env("WINE_FRAMES") != "manager";
}

struct Program {
  const char* name;
  const char* env;  // the variable naming the .exe
  bool horizontal;
  int clientWidth, clientHeight;
  Point barOrigin;  // in the client area
  int barThickness;
  Rect readout;                          // in the client area
  std::map<std::string, Point> buttons;  // top-left corners; every button is 25 x 25
  const char* aboutCaption;
  Point aboutOrigin;  // the About box's outer top-left
};

// Every place and size as designed, for 96 pixels per inch and a text height of 13.
const Program kCrossmet{"Crossmet",
                        "CROSSMET_EXE",
                        true,
                        222,
                        80,
                        {0, 60},
                        20,
                        {10, 40, 58, 13},
                        {{"+1", {5, 5}},
                         {"-1", {33, 5}},
                         {"+5", {70, 5}},
                         {"-5", {98, 5}},
                         {"+10", {135, 5}},
                         {"-10", {163, 5}},
                         {"?", {192, 5}}},
                        "Quorvel Crossmet",
                        {3, 6}};
const Program kFallmet{"Fallmet",
                       "FALLMET_EXE",
                       false,
                       104,
                       154,
                       {0, 0},
                       20,
                       {45, 8, 58, 13},
                       {{"+1", {40, 30}},
                        {"-1", {70, 30}},
                        {"+5", {40, 60}},
                        {"-5", {70, 60}},
                        {"+10", {40, 90}},
                        {"-10", {70, 90}},
                        {"?", {55, 120}}},
                       "Quorvel Fallmet",
                       {2, 2}};

// tests/windows/reference.cpp: a window with one button "?" (60 x 30 at 10, 10) that opens a
// modal dialog, written with the Windows API alone.
const Program kReference{"Reference",       "REFERENCE_EXE",    true, 240, 80, {0, 0}, 0, {},
                         {{"?", {10, 10}}}, "Reference dialog", {}};

// The About box: its client size and places in its client area.
constexpr int kAboutClientWidth = 294, kAboutClientHeight = 154;
constexpr Point kCloseButton{243, 128};
constexpr Rect kCloseFace{206, 116, 75, 25};
constexpr Point kLink{30, 95};
constexpr Point kByLabel{150, 56};

constexpr gui::Rgb kInfoBk = 0xFFFFE1;  // the tool-tips' background

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs wine_helper with `args` and returns its exit code and standard output.
std::pair<int, std::string> RunHelper(std::vector<std::string> args) {
  args.insert(args.begin(), Env("WINE_HELPER"));
  auto helper = gui::Process::Start(Env("WINE"), args);
  if (!helper) return {-1, helper.error()};
  const std::optional<int> code = helper->WaitExit(gui::Deadline(30));
  if (!code) helper->Kill();
  return {code.value_or(-1), helper->Stdout()};
}

// The screen as the programs see it: pixels per inch and the form font's text height there.
struct ScreenScale {
  int ppi = 0, textHeight = 0;
};
const ScreenScale& Measured() {
  static const ScreenScale scale = [] {
    ScreenScale s;
    const auto [code, out] = RunHelper({"text-height"});
    std::istringstream(out) >> s.ppi >> s.textHeight;
    if (code != 0) s = {};
    return s;
  }();
  return scale;
}

bool TooltipShown(const gui::Image& screen) {
  return gui::CountPixels(screen, kInfoBk) > 100;
}

class Wine : public ::testing::TestWithParam<const Program*> {
 protected:
  const Program& P() const { return *GetParam(); }

  void SetUp() override {
    ASSERT_GT(Measured().textHeight, 0) << "wine_helper could not measure the form font";
    if (!Env("WINE_PPI").empty()) {
      ASSERT_EQ(Measured().ppi, std::atoi(Env("WINE_PPI").c_str())) << "LogPixels not in effect";
    }
  }

  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "screenshot: " << gui::SaveScreenshot(d_, P().name + std::string("-wine"))
                << "\n";
      if (process_) std::cerr << "stderr: " << process_->Stderr() << "\n";
    }
    Stop();
  }

  void Stop() {
    if (process_ && process_->Running()) process_->Kill();
    if (window_ != 0) gui::WaitUnmanaged(d_, window_);
    process_.reset();
    window_ = 0;
    readouts_.clear();
  }

  // A designed length or place at this screen's text height; S(Rect) scales the edges, as the
  // forms do, so that neighbours stay neighbours.
  static int S(int v) {
    return static_cast<int>(std::lround(static_cast<double>(v) * Measured().textHeight / 13));
  }
  static Rect S(const Rect& r) {
    return {S(r.x), S(r.y), S(r.right()) - S(r.x), S(r.bottom()) - S(r.y)};
  }
  static Point S(Point p) { return {S(p.x), S(p.y)}; }
  int ClientWidth() const { return S(P().clientWidth); }
  int ClientHeight() const { return S(P().clientHeight); }

  // Starts the program under wine and waits for its window, shown with an empty bar.
  void Start() {
    const std::string exe = Env(P().env);
    ASSERT_FALSE(exe.empty()) << P().env << " is not set";
    auto started = gui::Process::Start(Env("WINE"), std::vector<std::string>{exe});
    GUI_ASSERT_OK(started);
    process_.emplace(std::move(*started));
    // Wine's processes are not the one started here, so the window is found by its title.
    auto window = FindWindow(P().name, ClientWidth(), gui::Deadline(30));
    GUI_ASSERT_OK(window);
    window_ = *window;
    GUI_ASSERT_OK(WaitForBar(0));
  }

  // The one shown window titled `title` that is at least `minWidth` wide. The application
  // window carries the program's title too: wine shows its zero size as a 1 x 1 X window.
  gui::Result<gui::WindowId> FindWindow(const std::string& title, int minWidth,
                                        const gui::Deadline& deadline) {
    std::vector<gui::WindowId> found;
    auto one = [&] {
      found.clear();
      for (gui::WindowId w : gui::FindWindows(d_, gui::WindowQuery(0, title))) {
        if (gui::ClientRect(d_, w).value_or(Rect{}).width >= minWidth) found.push_back(w);
      }
      return found.size() == 1;
    };
    // A program that has ended shows no window later: that is told at once.
    auto ended = [&] { return process_ && process_->ExitCode().has_value(); };
    gui::Outcome seen = gui::WaitFor(
        gui::Str("one window titled ", title), [&] { return one() || ended(); }, deadline);
    if (seen && found.size() == 1) return found.front();
    return gui::Fail(gui::Str(seen ? gui::Str("no window titled ", title) : seen.error(),
                              ", found ", found.size(), StartSeen(title)));
  }

  // Where a start that shows no window stopped: whether the program still runs, and every X
  // window with that title, shown or not (a window made but never mapped, or mapped and left
  // without a frame by the manager, tells a different story from none at all).
  std::string StartSeen(const std::string& title) {
    std::string seen = "\nprogram: ";
    if (!process_) {
      seen += "not started";
    } else if (const std::optional<int> code = process_->ExitCode()) {
      seen += gui::Str("ended with exit code ", *code);
    } else {
      seen += "running";
    }
    seen += gui::Str("\nX windows titled ", title, ":");
    const auto all = gui::FindWindows(d_, gui::WindowQuery(0, title, false));
    for (gui::WindowId w : all) {
      seen +=
          gui::Str("\n  0x", std::hex, w, std::dec, " ", gui::ClientRect(d_, w).value_or(Rect{}),
                   gui::Viewable(d_, w) ? " viewable" : " not viewable",
                   gui::GetProperty(d_, w, "WM_STATE") ? ", managed" : ", not managed");
    }
    if (all.empty()) seen += " none";
    return seen;
  }

  // The application window: the program's title, and the only one of its windows that the
  // task bar shows.
  gui::WindowId AppWindow() {
    for (gui::WindowId w : gui::FindWindows(d_, gui::WindowQuery(0, P().name, false))) {
      if (w != window_) return w;
    }
    return 0;
  }

  // The client area's top-left on the screen. With the manager's frames the X window is the
  // client area. With wine's own, the X window is the outer frame: Windows frames are even on
  // the left, right and bottom, and the caption adds to the top.
  Point ClientOrigin(gui::WindowId w, int clientWidth, int clientHeight) {
    const Rect outer = gui::ClientRect(d_, w).value_or(Rect{});
    if (!WineDrawsFrames()) return {outer.x, outer.y};
    const int side = (outer.width - clientWidth) / 2;
    return {outer.x + side, outer.y + outer.height - clientHeight - side};
  }
  Point RulerClient() { return ClientOrigin(window_, ClientWidth(), ClientHeight()); }

  Point ButtonCentre(const std::string& button) {
    const Point c = RulerClient();
    const Rect face = S(Rect{P().buttons.at(button).x, P().buttons.at(button).y, 25, 25});
    return {c.x + face.x + face.width / 2, c.y + face.y + face.height / 2};
  }
  void Click(const std::string& button) { gui::Click(d_, ButtonCentre(button)); }

  // The bar as drawn: black pixels from its origin along its direction, and across it.
  Point BarOrigin() {
    const Point c = RulerClient(), o = S(P().barOrigin);
    return {c.x + o.x, c.y + o.y};
  }
  int BarLength(const gui::Image& image) {
    return gui::RunLength(image, BarOrigin(),
                          P().horizontal ? gui::Direction::kRight : gui::Direction::kDown,
                          gui::kBlack);
  }

  Rect ClientRect() {
    const Point c = RulerClient();
    return {c.x, c.y, ClientWidth(), ClientHeight()};
  }

  // The readout's pixels, as a key to compare readouts by.
  std::vector<gui::Rgb> Readout(const gui::Image& image) {
    const Point c = RulerClient();
    const Rect r = S(P().readout);
    std::vector<gui::Rgb> pixels;
    for (int y = c.y + r.y; y < c.y + r.bottom(); ++y)
      for (int x = c.x + r.x; x < c.x + r.right(); ++x) pixels.push_back(image.At(x, y));
    return pixels;
  }

  // Waits until the bar is `length` long and the readout shows what it showed for that length
  // before (the first time: anything not shown for another length, and some black text).
  gui::Outcome WaitForBar(int length) {
    int seen = -1;
    std::vector<gui::Rgb> text;
    gui::Outcome done = gui::WaitForImage(
        d_, ClientRect(),
        [&](const gui::Image& image) {
          seen = BarLength(image);
          text = Readout(image);
          if (seen != length) return false;
          if (auto known = readouts_.find(length); known != readouts_.end())
            return known->second == text;
          for (const auto& [other, pixels] : readouts_)
            if (pixels == text) return false;
          return std::count(text.begin(), text.end(), gui::kBlack) > 20;
        },
        gui::Str(P().name, " showing length ", length));
    if (!done) return gui::Fail(gui::Str(done.error(), "\nlast seen: bar ", seen));
    readouts_.emplace(length, text);
    return done;
  }

  gui::Result<gui::WindowId> OpenAbout() {
    Click("?");
    return FindWindow(P().aboutCaption, S(kAboutClientWidth), gui::Deadline(20));
  }

  Point AboutPoint(gui::WindowId box, Point local) {
    const Point c = ClientOrigin(box, S(kAboutClientWidth), S(kAboutClientHeight));
    const Point at = S(local);
    return {c.x + at.x, c.y + at.y};
  }

  // Whether Windows has made `w` its foreground window, the one it sends the keys to. Neither
  // the X focus nor _NET_ACTIVE_WINDOW tells: wine keeps its own foreground window and follows
  // the window manager's focus only when it gets round to the manager's messages, which on a
  // busy machine can come well after the manager has moved the focus, and a key typed before
  // goes to the window wine still has in front (measured: a Return lost now and then, with both
  // cores busy, where the keys were sent as soon as the manager had focused the box). So Windows
  // itself is asked (wine_helper), by the window's title and its width (the application window
  // carries the program's title too, with no size).
  bool Foreground(gui::WindowId w) {
    const std::optional<std::string> title = gui::Title(d_, w);
    if (!title) return false;
    const auto [code, out] = RunHelper({"foreground"});
    lastForeground_ = out;
    std::istringstream line(out);
    int width = 0;
    std::string seen;
    line >> width >> std::ws;
    std::getline(line, seen);
    if (!seen.empty() && seen.back() == '\r') seen.pop_back();
    return code == 0 && width > 0 && seen == *title;
  }
  // A failure says which window Windows had in front instead, and which one the window manager
  // had made active, as evidence of whose hand-over of the focus went wrong.
  gui::Outcome WaitActive(gui::WindowId w, const char* what, bool active = true) {
    gui::Outcome done = gui::WaitFor(
        what, [&] { return Foreground(w) == active; }, gui::Deadline(20));
    if (done) return done;
    const gui::WindowId managers = gui::ActiveWindow(d_).value_or(0);
    return gui::Fail(gui::Str(done.error(), "\nWindows' foreground window (width, title): ",
                              lastForeground_, "the manager's active window: ", managers, " (",
                              gui::Title(d_, managers).value_or("no title"), ", ",
                              gui::ClientRect(d_, managers).value_or(Rect{}), ")"));
  }

  void ExpectExitCodeZero() {
    const std::optional<int> code = process_->WaitExit(gui::Deadline(20));
    ASSERT_TRUE(code.has_value()) << P().name << " did not end";
    EXPECT_EQ(*code, 0) << process_->Stderr();
  }

  gui::Display d_;
  gui::ScopedWatchdog watchdog_{150};
  std::optional<gui::Process> process_;
  gui::WindowId window_ = 0;
  std::map<int, std::vector<gui::Rgb>> readouts_;
  std::string lastForeground_;
};

// The steps add up exactly on screen, the readout follows, and a double click counts twice.
// The window stays above others, and closing it from the window manager ends the program with
// exit code 0.
TEST_P(Wine, StepsDrawTheBarAndCloseEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto has = [](const std::vector<std::string>& list, const char* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  const auto state = gui::NetWmState(d_, window_);
  EXPECT_TRUE(has(state, "_NET_WM_STATE_ABOVE"));
  // Owned by the application window, the ruler leaves the task bar entry to it.
  EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_TASKBAR"));
  const gui::WindowId app = AppWindow();
  ASSERT_NE(app, 0u) << "no application window";
  EXPECT_FALSE(has(gui::NetWmState(d_, app), "_NET_WM_STATE_SKIP_TASKBAR"));

  const struct {
    const char* button;
    int length;
  } steps[] = {{"+10", 10}, {"+1", 11}, {"-5", 6}, {"+5", 11}, {"-10", 1}, {"-1", 0}};
  for (const auto& step : steps) {
    Click(step.button);
    GUI_ASSERT_OK(WaitForBar(step.length));
  }
  gui::DoubleClick(d_, ButtonCentre("+1"));
  GUI_ASSERT_OK(WaitForBar(2));

  gui::RequestClose(d_, window_);
  ExpectExitCodeZero();
}

// Closing the task bar entry (the application window) closes the main window, so the program
// ends as if its own window had been closed.
TEST_P(Wine, ClosingTheTaskBarEntryEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const gui::WindowId app = AppWindow();
  ASSERT_NE(app, 0u) << "no application window";
  gui::RequestClose(d_, app);
  ExpectExitCodeZero();
}

// "?" opens the About box with its outer frame at the place its description gives; its Close
// button closes it and leaves the ruler working; Alt+F4 on the ruler then ends the program.
TEST_P(Wine, AboutBoxOpensInPlaceAndCloses) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto box = OpenAbout();
  GUI_ASSERT_OK(box);
  const Rect seen = gui::ClientRect(d_, *box).value_or(Rect{});
  if (WineDrawsFrames()) {
    EXPECT_EQ((Point{seen.x, seen.y}), P().aboutOrigin);
    EXPECT_GT(seen.width, S(kAboutClientWidth));
  } else {
    // The client area lies inside the outer frame at the designed place, by the frame wine
    // computed (which the manager's own frame then surrounds).
    EXPECT_EQ(seen.width, S(kAboutClientWidth));
    EXPECT_EQ(seen.height, S(kAboutClientHeight));
    EXPECT_GT(seen.x, P().aboutOrigin.x);
    EXPECT_LE(seen.x, P().aboutOrigin.x + 16);
    EXPECT_GT(seen.y, P().aboutOrigin.y + 10);
    EXPECT_LE(seen.y, P().aboutOrigin.y + 60);
  }

  // While the box is shown the ruler takes no input (it is modal).
  Click("+10");
  gui::Click(d_, AboutPoint(*box, kCloseButton));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  GUI_ASSERT_OK(WaitForBar(0));
  Click("+5");
  GUI_ASSERT_OK(WaitForBar(5));

  GUI_ASSERT_OK(gui::Activate(d_, window_));
  // Alt+F4 goes to the window wine has made active, which may come a moment after the X focus.
  GUI_ASSERT_OK(WaitActive(window_, "the ruler active"));
  GUI_ASSERT_OK(gui::PressAltF4(d_));
  ExpectExitCodeZero();
}

// The link hands the home page to the browser registered for the prefix (through ShellExecute
// and winebrowser).
TEST_P(Wine, LinkOpensTheHomePage) {
  const std::string record = Env("BROWSER_RECORD");
  ASSERT_FALSE(record.empty()) << "BROWSER_RECORD is not set";
  unlink(record.c_str());
  ASSERT_NO_FATAL_FAILURE(Start());
  auto box = OpenAbout();
  GUI_ASSERT_OK(box);
  gui::Click(d_, AboutPoint(*box, kLink));
  GUI_EXPECT_OK(gui::WaitFor(
      "the test browser to be started", [&] { return access(record.c_str(), F_OK) == 0; },
      gui::Deadline(20)));
  EXPECT_EQ(ReadFile(record), std::string(HOME_PAGE) + "\n");

  gui::Click(d_, AboutPoint(*box, kCloseButton));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  gui::RequestClose(d_, window_);
  ExpectExitCodeZero();
}

// At the screen's pixels per inch (96, 144, 192: windows.sh sets LogPixels) the layout follows
// the form font's text height, the window is centred by its outer frame, and the bar is
// exactly as many screen pixels long as the readout says.
TEST_P(Wine, LayoutFollowsThePixelsPerInchAndTheBarIsExact) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Rect seen = gui::ClientRect(d_, window_).value_or(Rect{});
  if (WineDrawsFrames()) {
    EXPECT_EQ(seen.x, (d_.width() - seen.width) / 2);
    EXPECT_EQ(seen.y, (d_.height() - seen.height) / 2);
  } else {
    EXPECT_EQ(seen.width, ClientWidth());
    EXPECT_EQ(seen.height, ClientHeight());
    // The frames left and right are even; the caption puts the client area lower.
    EXPECT_NEAR(seen.x, (d_.width() - seen.width) / 2, 1);
    EXPECT_GE(seen.y, (d_.height() - seen.height) / 2);
    EXPECT_LE(seen.y, (d_.height() - seen.height) / 2 + 30);
  }
  for (const auto& [button, length] : {std::pair{"+10", 10}, {"+1", 11}, {"+10", 21}}) {
    Click(button);
    GUI_ASSERT_OK(WaitForBar(length));
  }
  // The bar's thickness is scaled and reaches the client area's edge; its length is not.
  const gui::Image image = gui::CaptureScreen(d_);
  const int thickness =
      gui::RunLength(image, BarOrigin(),
                     P().horizontal ? gui::Direction::kDown : gui::Direction::kRight, gui::kBlack);
  EXPECT_EQ(thickness, S(P().barOrigin.y + P().barThickness) - S(P().barOrigin.y));
  EXPECT_EQ(thickness, P().horizontal ? ClientHeight() - S(P().barOrigin.y) : S(P().barThickness));
  gui::RequestClose(d_, window_);
  ExpectExitCodeZero();
}

// The About box works by its keys: Escape does nothing (there is no cancel button), Tab keeps
// the focus on Close, Space presses and releases it, Enter closes it too. The pressed look of
// Space proves that the program handled the keys before it with the box still shown.
TEST_P(Wine, AboutBoxKeys) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto box = OpenAbout();
  GUI_ASSERT_OK(box);
  GUI_ASSERT_OK(WaitActive(*box, "the About box active"));
  GUI_ASSERT_OK(WaitActive(window_, "the ruler inactive", false));
  // As a user would click its frame first: the X focus then rests on the box, where wine's own
  // hand-over of the focus between its windows and openbox's has been seen to drop a key.
  GUI_ASSERT_OK(gui::Activate(d_, *box));
  GUI_ASSERT_OK(WaitActive(*box, "the About box active"));
  const Point corner = AboutPoint(*box, {kCloseFace.x, kCloseFace.y});
  const Rect face{corner.x, corner.y, S(kCloseFace.width), S(kCloseFace.height)};
  auto before = gui::Capture(d_, face);
  GUI_ASSERT_OK(before);
  GUI_ASSERT_OK(gui::TapKey(d_, "Escape"));
  GUI_ASSERT_OK(gui::TapKey(d_, "Tab"));
  GUI_ASSERT_OK(gui::PressKey(d_, "space"));
  GUI_ASSERT_OK(gui::WaitForImage(
      d_, face, [&](const gui::Image& now) { return now.pixels() != before->pixels(); },
      "Close drawn pressed"));
  EXPECT_TRUE(gui::Viewable(d_, *box));
  GUI_ASSERT_OK(gui::ReleaseKey(d_, "space"));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  // The activation goes back to the ruler, which had it.
  GUI_ASSERT_OK(WaitActive(window_, "the ruler active again"));

  box = OpenAbout();
  GUI_ASSERT_OK(box);
  GUI_ASSERT_OK(gui::Activate(d_, *box));
  GUI_ASSERT_OK(WaitActive(*box, "the About box active"));
  GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  Click("+1");
  GUI_ASSERT_OK(WaitForBar(1));
  gui::RequestClose(d_, window_);
  ExpectExitCodeZero();
}

// While the About box is shown, Windows itself disables the ruler: clicks, activation and
// closing from the window manager do nothing to it, and the box keeps the keyboard, so Enter
// still closes it. The ruler then has the activation back.
TEST_P(Wine, DisabledRulerRefusesActivationWhileTheBoxIsShown) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto box = OpenAbout();
  GUI_ASSERT_OK(box);
  GUI_ASSERT_OK(WaitActive(*box, "the About box active"));
  Click("+10");
  (void)gui::Activate(d_, window_, gui::Deadline(2));  // refused, or handed on to the box
  gui::RequestClose(d_, window_);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  GUI_ASSERT_OK(WaitActive(*box, "the About box active again"));
  GUI_ASSERT_OK(WaitActive(window_, "the ruler inactive", false));
  EXPECT_TRUE(process_->Running());
  EXPECT_TRUE(gui::Viewable(d_, window_));
  GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  GUI_ASSERT_OK(WaitActive(window_, "the ruler active again"));
  GUI_ASSERT_OK(WaitForBar(0));
  Click("+5");
  GUI_ASSERT_OK(WaitForBar(5));
  gui::RequestClose(d_, window_);
  ExpectExitCodeZero();
}

// Both tool-tips: "?" on the ruler and the link in the About box show theirs after a rest and
// hide it again. The link shows the drag cursor (an arrow pointing with its tip, hot spot 0, 0).
TEST_P(Wine, ToolTipsAndTheDragCursor) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Rect screen{0, 0, d_.width(), d_.height()};
  auto hidden = [](const gui::Image& i) { return !TooltipShown(i); };
  const auto moved = std::chrono::steady_clock::now();
  gui::MovePointer(d_, ButtonCentre("?"));
  GUI_ASSERT_OK(gui::WaitForImage(d_, screen, TooltipShown, "the tool-tip of ?"));
  EXPECT_GE(std::chrono::steady_clock::now() - moved, std::chrono::milliseconds(300));
  GUI_ASSERT_OK(gui::WaitForImage(d_, screen, hidden, "the tool-tip of ? hidden"));

  auto box = OpenAbout();
  GUI_ASSERT_OK(box);
  // The program's plain cursor over the box, not the screen's own: wine 10 defines it on the
  // window only once the program has answered the first move there, and until then the
  // screen's shows through. The screen's is read in its corner, away from every window.
  gui::MovePointer(d_, {d_.width() - 1, d_.height() - 1});
  const gui::CursorSeen screens = gui::CurrentCursor(d_);
  gui::MovePointer(d_, AboutPoint(*box, kByLabel));
  gui::CursorSeen plain{};
  GUI_ASSERT_OK(gui::WaitFor(
      "the program's cursor over the box",
      [&] {
        plain = gui::CurrentCursor(d_);
        return plain.serial != 0 && plain.serial != screens.serial;
      },
      gui::Deadline()));
  gui::MovePointer(d_, AboutPoint(*box, kLink));
  gui::CursorSeen drag{};
  GUI_ASSERT_OK(gui::WaitFor(
      "another cursor over the link",
      [&] { return (drag = gui::CurrentCursor(d_)).serial != plain.serial; }, gui::Deadline()));
  EXPECT_EQ(drag.xhot, 0);
  EXPECT_EQ(drag.yhot, 0);
  GUI_ASSERT_OK(gui::WaitForImage(d_, screen, TooltipShown, "the link's tool-tip"));
  GUI_ASSERT_OK(gui::WaitForImage(d_, screen, hidden, "the link's tool-tip hidden"));
  gui::MovePointer(d_, AboutPoint(*box, kByLabel));
  GUI_ASSERT_OK(gui::WaitFor(
      "the plain cursor back", [&] { return gui::CurrentCursor(d_).serial == plain.serial; },
      gui::Deadline()));
  GUI_ASSERT_OK(gui::Activate(d_, *box));
  GUI_ASSERT_OK(WaitActive(*box, "the About box active"));
  GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  gui::RequestClose(d_, window_);
  ExpectExitCodeZero();
}

// Ends from outside: a quit message from another program (PostThreadMessage, whatever code it
// carries) and the end of the Windows session (every top-level window asked, then told, as
// Windows does). Either ends the program with exit code 0, from the ruler alone and with the
// modal About box shown, and the program answers the session's end before it goes.
TEST_P(Wine, EndsFromOutsideEndTheProgramWithExitCodeZero) {
  const std::vector<std::string> quit{"quit", P().name, "7"}, session{"endsession", P().name};
  for (const auto& request : {quit, session}) {
    for (const bool withBox : {false, true}) {
      SCOPED_TRACE(request[0] + (withBox ? ", About box shown" : ", ruler alone"));
      ASSERT_NO_FATAL_FAILURE(Start());
      if (withBox) GUI_ASSERT_OK(OpenAbout());
      const auto [sent, out] = RunHelper(request);
      ASSERT_EQ(sent, 0) << "wine_helper " << request[0] << ": " << out;
      ExpectExitCodeZero();
      Stop();
    }
  }
}

// While the About box is shown every other visible window of the program is disabled: the
// ruler, and the application window too, whose task bar entry would otherwise still minimise
// and restore the program. All of them are enabled again when the box closes.
TEST_P(Wine, ModalDisplayDisablesEveryOtherWindowOfTheProgram) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // "width height enabled" of each visible top-level window, sorted by width: the application
  // window (zero size), the ruler, and the box while it is shown.
  auto windows = [&] {
    const auto [code, out] = RunHelper({"windows", P().name});
    std::vector<std::array<int, 3>> seen;
    std::istringstream lines(out);
    for (std::array<int, 3> w; lines >> w[0] >> w[1] >> w[2];) seen.push_back(w);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(code, 0) << out;
    return seen;
  };
  auto enabled = [&](const std::vector<std::array<int, 3>>& seen) {
    std::vector<int> flags;
    for (const auto& w : seen) flags.push_back(w[2]);
    return flags;
  };
  auto before = windows();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0][0], 0) << "the application window has no size";
  EXPECT_EQ(enabled(before), (std::vector<int>{1, 1}));

  auto box = OpenAbout();
  GUI_ASSERT_OK(box);
  const auto during = windows();
  ASSERT_EQ(during.size(), 3u);
  // The box is wider than the ruler for both programs at every scale.
  EXPECT_EQ(enabled(during), (std::vector<int>{0, 0, 1}));

  gui::Click(d_, AboutPoint(*box, kCloseButton));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  EXPECT_EQ(enabled(windows()), (std::vector<int>{1, 1}));
  gui::RequestClose(d_, window_);
  ExpectExitCodeZero();
}

// The reference program (tests/windows/reference.cpp, the Windows API alone) clicked and typed
// at as the rulers are, with the same waits: where it loses an input too, the input went missing
// below our library, in wine or in these waits. Its own account of the input it took is on its
// standard error, which a failure prints.
class WineReference : public Wine {};

TEST_P(WineReference, ClicksOpenTheDialogAndAltF4Ends) {
  const std::string exe = Env(P().env);
  if (exe.empty()) GTEST_SKIP() << P().env << " is not set";
  auto started = gui::Process::Start(Env("WINE"), std::vector<std::string>{exe, "trace"});
  GUI_ASSERT_OK(started);
  process_.emplace(std::move(*started));
  auto window = FindWindow(P().name, ClientWidth(), gui::Deadline(30));
  GUI_ASSERT_OK(window);
  window_ = *window;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(gui::Str("round ", round));
    Click("?");
    auto box = FindWindow(P().aboutCaption, 100, gui::Deadline(20));
    GUI_ASSERT_OK(box);
    GUI_ASSERT_OK(gui::Activate(d_, *box));
    GUI_ASSERT_OK(WaitActive(*box, "the dialog active"));
    GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
    GUI_ASSERT_OK(gui::WaitUnmanaged(d_, *box));
  }
  GUI_ASSERT_OK(gui::Activate(d_, window_));
  GUI_ASSERT_OK(WaitActive(window_, "the window active"));
  GUI_ASSERT_OK(gui::PressAltF4(d_));
  ExpectExitCodeZero();
}

INSTANTIATE_TEST_SUITE_P(Programs, WineReference, ::testing::Values(&kReference),
                         [](const auto& info) { return std::string(info.param->name); });

INSTANTIATE_TEST_SUITE_P(Programs, Wine, ::testing::Values(&kCrossmet, &kFallmet),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
