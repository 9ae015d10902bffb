// What a hostile user or another program does to the programs under openbox: ends them in
// unusual ways, destroys their windows, sets a nonsense or an absurd resolution (and, beside
// them, a sound one), gives the program file odd names; and, on an 8-bit screen with a colour
// map, clicks a lot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ruler_session.h"

// After gtest and the harness: Xlib's macros (None, Bool, ...) clash with templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>

namespace {

using gui::Point;
using gui::Rect;
using ruler::kCrossmet;
using ruler::kFallmet;
using ruler::Profile;
using ruler::Ruler;

void Destroy(gui::Display& d, gui::WindowId w) {
  XDestroyWindow(d.raw(), w);  // what `xdotool windowclose` does
  XSync(d.raw(), False);
}

class HostileTest : public ::testing::TestWithParam<const Profile*> {
 protected:
  const Profile& P() const { return *GetParam(); }

  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "screenshot: "
                << gui::SaveScreenshot(d_, P().name + std::string("-hostile-failure")) << "\n";
    }
  }

  gui::Display d_;
  gui::ScopedWatchdog watchdog_{150};
};

TEST_P(HostileTest, EndsAsIfClosed) {
  enum class Way { kInterrupt, kRulerDestroyed, kRulerDestroyedUnderTheBox };
  for (Way way : {Way::kInterrupt, Way::kRulerDestroyed, Way::kRulerDestroyedUnderTheBox}) {
    SCOPED_TRACE(static_cast<int>(way));
    Ruler ruler(d_, P());
    GUI_ASSERT_OK(ruler.Start());
    switch (way) {
      case Way::kInterrupt:
        ruler.process().Signal(SIGINT);
        break;
      case Way::kRulerDestroyedUnderTheBox:
        GUI_ASSERT_OK(ruler.OpenAbout());
        [[fallthrough]];
      case Way::kRulerDestroyed:
        Destroy(d_, ruler.window());
        break;
    }
    EXPECT_EQ(ruler.process().WaitExit(), 0) << ruler.process().Stderr();
  }
}

TEST_P(HostileTest, DestroyedAboutBoxCountsAsClosedAndOpensAgain) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  auto box = ruler.OpenAbout();
  GUI_ASSERT_OK(box);
  // The click is made while the server holds everyone else, so the program reads it together
  // with the news that the box is gone: it belongs to the ruler enabled again.
  XGrabServer(d_.raw());
  Destroy(d_, *box);
  gui::Click(d_, ruler.ButtonCentre("+1"));
  XUngrabServer(d_.raw());
  d_.Sync();
  GUI_ASSERT_OK(ruler.WaitForLength(1));
  auto again = ruler.OpenAbout();
  GUI_ASSERT_OK(again);
  EXPECT_NE(*again, *box);
  GUI_ASSERT_OK(gui::TapKey(d_, "Return"));
  GUI_ASSERT_OK(gui::WaitUnmapped(d_, *again));
  ruler.process().Signal(SIGTERM);
  EXPECT_EQ(ruler.process().WaitExit(), 0) << ruler.process().Stderr();
}

// Another program makes the ruler as large as X allows, far larger than any pixmap the server
// can hold: the ruler goes on painting what the screen shows of it, without an X error.
TEST_P(HostileTest, SizedToTheLargestWindowPaintsWithoutErrors) {
  Ruler ruler(d_, P());
  GUI_ASSERT_OK(ruler.Start());
  XResizeWindow(d_.raw(), ruler.window(), 65535, 65535);
  d_.Sync();
  // A manager takes its frame off the size (and may move the window to the screen's corner);
  // it stays far larger than any screen.
  GUI_ASSERT_OK(gui::WaitForClientRect(
      d_, ruler.window(), [](const Rect& c) { return c.width > 65000 && c.height > 65000; }));
  GUI_ASSERT_OK(gui::WaitForSettled(d_, ruler.window()));
  // The bar still grows where the buttons are.
  const Rect client = ruler.Client();
  const Point plus5 = P().buttons.at("+5");
  gui::Click(d_, {client.x + plus5.x + 12, client.y + plus5.y + 12});
  const Point bar{client.x + P().barOrigin.x, client.y + P().barOrigin.y};
  GUI_EXPECT_OK(gui::WaitForPixel(d_, bar, gui::kBlack));
  ruler.process().Signal(SIGTERM);
  EXPECT_EQ(ruler.process().WaitExit(), 0);
  EXPECT_EQ(ruler.process().Stderr().find("X error"), std::string::npos)
      << ruler.process().Stderr();
}

// On a machine without a single font the program cannot show even its error box: it says why
// once, on standard error, and ends with exit code 1.
TEST_P(HostileTest, NoFontAtAllIsReportedOnce) {
  char dir[] = "/tmp/no-fonts-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string config = std::string(dir) + "/fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << dir << "</dir><cachedir>"
                        << dir << "</cachedir></fontconfig>\n";
  gui::ProcessOptions options;
  options.env = {{"FONTCONFIG_FILE", config}};
  auto process = gui::Process::Start(P().path, options);
  GUI_ASSERT_OK(process);
  EXPECT_EQ(process->WaitExit(), 1);
  const std::string err = process->Stderr();
  const size_t first = err.find("No font is installed");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("No font is installed", first + 1), std::string::npos) << err;
  std::filesystem::remove_all(dir);
}

// Sets the root's resource database (as `xrdb -merge` would) for as long as it lives.
class ScopedResources {
 public:
  ScopedResources(gui::Display& d, const std::string& text) : d_(d) {
    XChangeProperty(d_.raw(), d_.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    XSync(d_.raw(), False);
  }
  ~ScopedResources() {
    XDeleteProperty(d_.raw(), d_.root(), XA_RESOURCE_MANAGER);
    XSync(d_.raw(), False);
  }

 private:
  gui::Display& d_;
};

TEST_P(HostileTest, ResolutionsNoScreenHasCountAs96) {
  for (const char* dpi : {"0.4", "1", "23.4", "20000"}) {
    SCOPED_TRACE(dpi);
    ScopedResources resources(d_, std::string("Xft.dpi:\t") + dpi + "\n");
    Ruler ruler(d_, P());
    GUI_ASSERT_OK(ruler.Start());  // laid out as at 96: the bar and readout where they belong
    const Rect client = ruler.Client();
    EXPECT_EQ(client.width, P().clientWidth);
    EXPECT_EQ(client.height, P().clientHeight);
    ruler.process().Signal(SIGTERM);
    EXPECT_EQ(ruler.process().WaitExit(), 0);
    EXPECT_NE(ruler.process().Stderr().find("out of range: using 96"), std::string::npos)
        << ruler.process().Stderr();
    EXPECT_EQ(ruler.process().Stderr().find("X error"), std::string::npos)
        << ruler.process().Stderr();
  }
}

// The desktop's chosen resolution wins over the screen's own (96 here): the layout follows it,
// and the bar is still exactly as many screen pixels long as the readout says; only its
// thickness (20 as designed) grows with the layout.
TEST_P(HostileTest, LaysOutForTheResolutionTheDesktopChose) {
  ScopedResources resources(d_, "Xft.dpi:\t144\n");
  const Profile p = ruler::LaidOutFor144(P());
  Ruler ruler(d_, p);
  GUI_ASSERT_OK(ruler.Start());  // the readout drawn at 16.5 pixels where the layout puts it
  const Rect client = ruler.Client();
  EXPECT_EQ(client.width, p.clientWidth);
  EXPECT_EQ(client.height, p.clientHeight);
  GUI_ASSERT_OK(ruler.Click("+10", 3));
  GUI_ASSERT_OK(ruler.Click("+1"));
  GUI_ASSERT_OK(ruler.WaitForLength(31));
  const Point origin{client.x + p.barOrigin.x, client.y + p.barOrigin.y};
  const gui::Direction across = p.horizontal ? gui::Direction::kDown : gui::Direction::kRight;
  EXPECT_EQ(gui::RunLength(gui::CaptureScreen(d_), origin, across, gui::kBlack),
            ruler::kBarThicknessAt144);
}

// Laid out for a resolution at which it would not fit (Xft.dpi 960 on 1280 x 1024), the ruler is
// laid out for the largest text height at which it fits with openbox's frame (1, 1, 20, 5):
// Crossmet 74 (222 x 74 / 13 = 1264 wide, 1266 with the frame; 75 would make 1283), Fallmet 84
// (154 x 84 / 13 = 995 high, 1020 with the frame; 85 would make 1032). It starts wholly on the
// screen, and its buttons work.
TEST_P(HostileTest, ResolutionTooLargeForTheScreenStillShowsTheWholeRuler) {
  const Rect screen{0, 0, DisplayWidth(d_.raw(), 0), DisplayHeight(d_.raw(), 0)};
  ASSERT_EQ(screen.width, 1280);
  ASSERT_EQ(screen.height, 1024);
  ScopedResources resources(d_, "Xft.dpi:\t960\n");
  struct Fitted {
    int textHeight, clientWidth, clientHeight;
  };
  const Fitted f = P().horizontal ? Fitted{74, 1264, 455} : Fitted{84, 672, 995};
  auto s = [&f](int v) { return static_cast<int>(std::lround(v * f.textHeight / 13.0)); };
  // Not Ruler::Start, which reads the readout in a font of a size this test does not pin.
  Ruler ruler(d_, P());
  auto window = gui::WaitForWindow(d_, gui::WindowQuery(ruler.process().pid(), P().name));
  GUI_ASSERT_OK(window);
  GUI_ASSERT_OK(gui::WaitForSettled(d_, *window));
  const Rect client = gui::ClientRect(d_, *window).value_or(Rect{});
  EXPECT_EQ(client.width, f.clientWidth);
  EXPECT_EQ(client.height, f.clientHeight);
  const auto frame = gui::FrameRect(d_, *window);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(screen.Contains(*frame))
      << frame->x << "," << frame->y << " " << frame->width << "x" << frame->height;
  const Point plus10 = P().buttons.at("+10");
  gui::Click(d_, {client.x + s(plus10.x) + s(25) / 2, client.y + s(plus10.y) + s(25) / 2});
  const Point bar{client.x + s(P().barOrigin.x), client.y + s(P().barOrigin.y)};
  const gui::Direction along = P().horizontal ? gui::Direction::kRight : gui::Direction::kDown;
  const Point last = P().horizontal ? Point{bar.x + 9, bar.y} : Point{bar.x, bar.y + 9};
  GUI_ASSERT_OK(gui::WaitForPixel(d_, last, gui::kBlack));
  EXPECT_EQ(gui::RunLength(gui::CaptureScreen(d_), bar, along, gui::kBlack), 10);
  ruler.process().Signal(SIGTERM);
  EXPECT_EQ(ruler.process().WaitExit(), 0) << ruler.process().Stderr();
}

TEST_P(HostileTest, AnyFileNameGivesValidWindowProperties) {
  struct Case {
    const char* file;
    const char* title;     // UTF-8: the application window's _NET_WM_NAME
    const char* klass;     // Latin-1: WM_CLASS
    const char* instance;  // Latin-1: WM_CLASS
  } cases[] = {
      {".hidden", ".hidden", ".hidden", ".hidden"},  // the title rule leaves nothing: the name
      {"\xC3\x84\xC3\x96-RULER", "\xC3\x84\xC3\xB6-ruler", "\xC4\xF6-ruler", "\xC4\xD6-RULER"},
      {"\xD0\x9B\xD0\x98\xD0\x9D.bin", "\xD0\x9B\xD0\xB8\xD0\xBD", "???", "???.bin"},
      {"R\xFF\xFEx.bin", "R\xEF\xBF\xBD\xEF\xBF\xBDx", "R??x", "R??x.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    gui::ProcessOptions options;
    options.copy_as = c.file;
    Ruler ruler(d_, P(), options);
    GUI_ASSERT_OK(ruler.Start());
    const auto leader = gui::WindowGroup(d_, ruler.window());
    ASSERT_TRUE(leader);
    for (gui::WindowId w : {ruler.window(), *leader}) {
      const auto wmClass = gui::WmClass(d_, w);
      ASSERT_TRUE(wmClass);
      EXPECT_EQ(wmClass->klass, c.klass);
      EXPECT_EQ(wmClass->instance, c.instance);
    }
    for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
      const auto text = gui::GetProperty(d_, *leader, name);
      ASSERT_TRUE(text) << name;
      EXPECT_EQ(text->type, "UTF8_STRING");
      EXPECT_EQ(std::string(text->bytes.begin(), text->bytes.end()), c.title) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, HostileTest, ::testing::Values(&kCrossmet, &kFallmet),
                         [](const auto& info) { return std::string(info.param->name); });

// Counts the colour allocations (AllocColor requests) one client makes, through the RECORD
// extension, which sees every request the server gets.
class AllocationCounter {
 public:
  AllocationCounter(gui::Display& d, gui::WindowId clientsWindow)
      : control_(d.raw()), data_(XOpenDisplay(nullptr)) {
    XRecordRange* range = XRecordAllocRange();
    range->core_requests.first = range->core_requests.last = X_AllocColor;
    XRecordClientSpec client = clientsWindow;  // any resource names its client
    context_ = XRecordCreateContext(control_, 0, &client, 1, &range, 1);
    XFree(range);
    XSync(control_, False);
    XRecordEnableContextAsync(data_, context_, &AllocationCounter::Intercept,
                              reinterpret_cast<XPointer>(this));
    XFlush(data_);
  }
  ~AllocationCounter() {
    XRecordFreeContext(control_, context_);
    XSync(control_, False);
    XCloseDisplay(data_);
  }

  // Stops recording and returns how many allocations were seen.
  int Finish() {
    XRecordDisableContext(control_, context_);
    XSync(control_, False);
    gui::Deadline deadline;
    while (!ended_ && !deadline.Expired()) {
      XRecordProcessReplies(data_);
      pollfd fd{ConnectionNumber(data_), POLLIN, 0};
      poll(&fd, 1, 50);
    }
    return count_;
  }

 private:
  static void Intercept(XPointer self, XRecordInterceptData* data) {
    auto* counter = reinterpret_cast<AllocationCounter*>(self);
    if (data->category == XRecordFromClient) ++counter->count_;
    if (data->category == XRecordEndOfData) counter->ended_ = true;
    XRecordFreeData(data);
  }

  Display* control_;
  Display* data_;
  XRecordContext context_ = 0;
  int count_ = 0;
  bool ended_ = false;
};

TEST(ColourMap, ClicksAllocateNoColoursAfterTheFirstPaint) {
  gui::Display d;
  Visual* visual = DefaultVisual(d.raw(), DefaultScreen(d.raw()));
  if (visual->c_class != PseudoColor) GTEST_SKIP() << "needs an 8-bit screen with a colour map";
  int major, firstEvent, firstError;
  ASSERT_TRUE(XQueryExtension(d.raw(), "RECORD", &major, &firstEvent, &firstError));

  for (const Profile* p : {&kCrossmet, &kFallmet}) {
    SCOPED_TRACE(p->name);
    Ruler ruler(d, *p);
    GUI_ASSERT_OK(ruler.Start());
    // Every colour a click shows has been shown once: raised and pressed buttons, bar, readout.
    GUI_ASSERT_OK(ruler.Click("+5"));
    GUI_ASSERT_OK(ruler.WaitForLength(5));

    AllocationCounter counter(d, ruler.window());
    constexpr int kClicks = 20;
    GUI_ASSERT_OK(ruler.Click("+1", kClicks));
    GUI_ASSERT_OK(ruler.WaitForLength(5 + kClicks));  // the bar's pixels still right
    EXPECT_EQ(counter.Finish(), 0);
  }
}

// A screen whose default visual is DirectColor shows every pixel through a colour map, which
// drawing through RENDER does not consult. Read back through the map installed on the screen,
// the ruler's face, its raised buttons and its bar have their own colours, as closely as the
// window's visual has bits for them (at 8 bits 3 for red and green, 2 for blue).
TEST(ColourMap, DirectColourScreenShowsTheRulersColours) {
  gui::Display d;
  if (DefaultVisual(d.raw(), DefaultScreen(d.raw()))->c_class != DirectColor)
    GTEST_SKIP() << "needs a screen whose default visual is DirectColor";

  for (const Profile* p : {&kCrossmet, &kFallmet}) {
    SCOPED_TRACE(p->name);
    // Not Ruler::Start, which compares colours exactly.
    Ruler ruler(d, *p);
    auto window = gui::WaitForWindow(d, gui::WindowQuery(ruler.process().pid(), p->name));
    GUI_ASSERT_OK(window);
    GUI_ASSERT_OK(gui::WaitForSettled(d, *window));
    const auto client = gui::ClientRect(d, *window);
    ASSERT_TRUE(client);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(d.raw(), *window, &attributes));
    int bits = 8;
    for (unsigned long mask :
         {attributes.visual->red_mask, attributes.visual->green_mask, attributes.visual->blue_mask})
      bits = std::min(bits, __builtin_popcountl(mask));
    const int tolerance = 256 >> bits;
    auto shows = [&](Point inClient, gui::Rgb expected) {
      const Point at{client->x + inClient.x, client->y + inClient.y};
      gui::Rgb seen = 0;
      auto near = [&] {
        seen = gui::ReadPixel(d, at);
        for (int shift : {0, 8, 16}) {
          if (std::abs(int((seen >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) >= tolerance)
            return false;
        }
        return true;
      };
      gui::Outcome outcome = gui::WaitFor(gui::Str("pixel ", at, " near 0x", std::hex, expected),
                                          near, gui::Deadline());
      if (!outcome)
        return gui::Outcome(gui::Fail(gui::Str(outcome.error(), ", seen 0x", std::hex, seen)));
      return outcome;
    };
    const Point plus1 = p->buttons.at("+1");
    GUI_EXPECT_OK(shows({2, 2}, ruler::kBtnFace));
    GUI_EXPECT_OK(shows(plus1, ruler::kRaisedEdge));
    gui::Click(d, {client->x + plus1.x + 12, client->y + plus1.y + 12});
    GUI_EXPECT_OK(shows(p->barOrigin, gui::kBlack));
    ruler.process().Signal(SIGTERM);
    EXPECT_EQ(ruler.process().WaitExit(), 0) << ruler.process().Stderr();
    EXPECT_EQ(ruler.process().Stderr().find("X error"), std::string::npos)
        << ruler.process().Stderr();
  }
}

}  // namespace
