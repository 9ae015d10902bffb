// The Windows programs (x86_64 builds) under wine, driven from Linux with the X11 GUI harness:
// wine shows each Windows window as an X11 window, so XTest clicks reach it and the screen's
// pixels show what it painted. Run by scripts/test.d/windows.sh, which prepares the wine prefix
// and names the programs and the test browser in the environment (see kEnv below).
//
// Where to start reading: the Wine fixture (Start, ClientOrigin), then one test per behaviour.
// The prefix is set up with wine drawing its own window frames ("Decorated" = N), so an X
// window is exactly a Windows window's outer rectangle: positions of outer frames are measured
// directly, and the client area lies inside by the frame Windows computed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "harness.h"

namespace {

using gui::Point;
using gui::Rect;

// What windows.sh hands over.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

struct Program {
  const char* name;
  const char* env;  // the variable naming the .exe
  bool horizontal;
  int clientWidth, clientHeight;
  Point barOrigin;                       // in the client area
  Rect readout;                          // in the client area
  std::map<std::string, Point> buttons;  // top-left corners; every button is 25 x 25
  const char* aboutCaption;
  Point aboutOrigin;  // the About box's outer top-left
};

const Program kCrossmet{"Crossmet",
                        "CROSSMET_EXE",
                        true,
                        222,
                        80,
                        {0, 60},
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

// The About box: its client size and places in its client area.
constexpr int kAboutClientWidth = 294, kAboutClientHeight = 154;
constexpr Point kCloseButton{243, 128};
constexpr Point kLink{30, 95};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Wine : public ::testing::TestWithParam<const Program*> {
 protected:
  const Program& P() const { return *GetParam(); }

  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "screenshot: " << gui::SaveScreenshot(d_, P().name + std::string("-wine"))
                << "\n";
      if (process_) std::cerr << "stderr: " << process_->Stderr() << "\n";
    }
    if (process_ && process_->Running()) process_->Kill();
    if (window_ != 0) gui::WaitUnmanaged(d_, window_);
  }

  // Starts the program under wine and waits for its window, shown with an empty bar.
  void Start() {
    const std::string exe = Env(P().env);
    ASSERT_FALSE(exe.empty()) << P().env << " is not set";
    auto started = gui::Process::Start(Env("WINE"), std::vector<std::string>{exe});
    GUI_ASSERT_OK(started);
    process_.emplace(std::move(*started));
    // Wine's processes are not the one started here, so the window is found by its title.
    auto window = FindWindow(P().name, P().clientWidth, gui::Deadline(30));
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
    gui::Outcome seen = gui::WaitFor(gui::Str("one window titled ", title), one, deadline);
    if (!seen) return gui::Fail(gui::Str(seen.error(), ", found ", found.size()));
    return found.front();
  }

  // The application window: the program's title, and the only one of its windows that the
  // task bar shows.
  gui::WindowId AppWindow() {
    for (gui::WindowId w : gui::FindWindows(d_, gui::WindowQuery(0, P().name, false))) {
      if (w != window_) return w;
    }
    return 0;
  }

  // The client area's top-left on the screen. Windows frames are even on the left, right and
  // bottom; the caption adds to the top.
  Point ClientOrigin(gui::WindowId w, int clientWidth, int clientHeight) {
    const Rect outer = gui::ClientRect(d_, w).value_or(Rect{});
    const int side = (outer.width - clientWidth) / 2;
    return {outer.x + side, outer.y + outer.height - clientHeight - side};
  }
  Point RulerClient() { return ClientOrigin(window_, P().clientWidth, P().clientHeight); }

  void Click(const std::string& button) {
    const Point c = RulerClient(), corner = P().buttons.at(button);
    gui::Click(d_, {c.x + corner.x + 12, c.y + corner.y + 12});
  }

  // The bar as drawn: black pixels from its origin along its direction.
  int BarLength(const gui::Image& image) {
    const Point c = RulerClient();
    return gui::RunLength(image, {c.x + P().barOrigin.x, c.y + P().barOrigin.y},
                          P().horizontal ? gui::Direction::kRight : gui::Direction::kDown,
                          gui::kBlack);
  }

  Rect ClientRect() {
    const Point c = RulerClient();
    return {c.x, c.y, P().clientWidth, P().clientHeight};
  }

  // The readout's pixels, as a key to compare readouts by.
  std::vector<gui::Rgb> Readout(const gui::Image& image) {
    const Point c = RulerClient();
    const Rect r = P().readout;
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
    return FindWindow(P().aboutCaption, kAboutClientWidth, gui::Deadline(20));
  }

  Point AboutPoint(gui::WindowId box, Point local) {
    const Point c = ClientOrigin(box, kAboutClientWidth, kAboutClientHeight);
    return {c.x + local.x, c.y + local.y};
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
  const Point c = RulerClient(), plus = P().buttons.at("+1");
  gui::DoubleClick(d_, {c.x + plus.x + 12, c.y + plus.y + 12});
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
  const Rect outer = gui::ClientRect(d_, *box).value_or(Rect{});
  EXPECT_EQ((Point{outer.x, outer.y}), P().aboutOrigin);
  EXPECT_GT(outer.width, kAboutClientWidth);

  // While the box is shown the ruler takes no input (it is modal).
  Click("+10");
  gui::Click(d_, AboutPoint(*box, kCloseButton));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  GUI_ASSERT_OK(WaitForBar(0));
  Click("+5");
  GUI_ASSERT_OK(WaitForBar(5));

  GUI_ASSERT_OK(gui::Activate(d_, window_));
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

INSTANTIATE_TEST_SUITE_P(Programs, Wine, ::testing::Values(&kCrossmet, &kFallmet),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
