// Tests of the X11 back-end on a real X server (Xvfb + openbox, see scripts/with-xsession.sh).
//
// What the user would see is checked as such: pixels are read back from the root window and
// window-manager properties from a second connection (the "probe", the GUI harness's
// gui::Display). Painting and window management are asynchronous, so every check polls with a
// deadline (WaitUntil), pumping the back-end's own event loop meanwhile.

// Xlib last: its macros (None, Bool, CursorShape, ...) would break the other headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "harness.h"
#include "vcl/backend.h"
#include "vcl/sysutils.h"
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
// clang-format on

#undef CursorShape

namespace {

namespace be = vcl::backend;
using Clock = std::chrono::steady_clock;

constexpr be::Rgb kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kBlue = 0x0000FF;
constexpr be::Rgb kRootGrey = 0x808080;
constexpr be::Rgb kAny = 0xFF000000;  // an expected pixel that may be anything

std::string Describe(const be::Rect& r) {
  std::ostringstream out;
  out << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}";
  return out.str();
}

// Records what a window's listener is told; paints with `paint` (white by default).
struct Recorder : be::WindowListener {
  std::function<void(be::Painter&, const be::Rect&)> paint = [](be::Painter& p, const be::Rect& r) {
    p.FillRect(r, kWhite);
  };
  std::vector<be::Rect> dirty;
  std::vector<std::string> log;

  bool Saw(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }
  static std::string Name(be::MouseButton b) {
    return b == be::MouseButton::kLeft ? "L" : b == be::MouseButton::kMiddle ? "M" : "R";
  }
  static std::string Name(be::Key k) {
    switch (k) {
      case be::Key::kEnter:
        return "enter";
      case be::Key::kSpace:
        return "space";
      case be::Key::kEscape:
        return "escape";
      case be::Key::kTab:
        return "tab";
      default:
        return "other";
    }
  }

  void OnPaint(be::Painter& p, const be::Rect& r) override {
    dirty.push_back(r);
    paint(p, r);
  }
  void OnMouseDown(be::MouseButton b, int x, int y) override {
    log.push_back("down " + Name(b) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void OnMouseUp(be::MouseButton b, int x, int y) override {
    log.push_back("up " + Name(b) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void OnMouseLeave() override { log.push_back("leave"); }
  void OnKeyDown(be::Key k) override { log.push_back("key " + Name(k)); }
  void OnKeyUp(be::Key k) override { log.push_back("release " + Name(k)); }
  void OnCloseRequest() override { log.push_back("close"); }
  void OnResize(int w, int h) override {
    log.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
  }
  void OnMove(int x, int y) override {
    log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void OnActivate(bool active) override { log.push_back(active ? "active" : "inactive"); }
};

class BackendTest : public ::testing::Test {
 protected:
  // One back-end for all tests, as in a program: a new connection per test could be handed the
  // window ids of the previous one while the window manager still acts on the old windows.
  //
  // The probe connects first. Both connections install Xlib's one process-wide error handler,
  // and the back-end's must be the one in force: the tests show that X errors about vanished
  // windows do not end the program. The probe's readers manage without their own handler, as
  // each one also checks what its Xlib call returned.
  static void SetUpTestSuite() {
    try {
      probe_ = std::make_unique<gui::Display>();
    } catch (const std::exception& e) {
      FAIL() << e.what() << "; run me under scripts/with-xsession.sh";
    }
    // A known colour wherever no window covers the screen.
    XSetWindowBackground(probe_->raw(), probe_->root(), kRootGrey);
    XClearWindow(probe_->raw(), probe_->root());
    probe_->Sync();
    backend_ = be::Backend::Create();
  }
  static void TearDownTestSuite() {
    backend_.reset();
    probe_.reset();
  }

  // Pumps the back-end until `done` holds or `ms` pass. The short timer only bounds each wait.
  bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      be::TimerId tick = backend_->StartTimer(10, [] {});
      backend_->ProcessMessages(true);
      backend_->StopTimer(tick);
    }
    return true;
  }

  // Creates a top-level window, shows it and waits until it is on the screen and painted.
  std::unique_ptr<be::Window> Open(Recorder& recorder, be::Rect outer, be::FrameStyle style = {}) {
    auto window =
        backend_->CreateWindow(be::WindowKind::kTopLevel, nullptr, 0, 0, style, &recorder);
    window->SetClientSize(outer.w, outer.h);
    window->SetPosition(outer.x, outer.y);
    window->Show();
    EXPECT_TRUE(WaitUntil([&] {
      return gui::Viewable(*probe_, window->NativeHandle()) && !recorder.dirty.empty();
    })) << "window never appeared";
    return window;
  }

  // Returns once the server has handled every request the back-end has made: asking for the
  // screen is a round trip on the back-end's own connection.
  static void Sync(be::Window&) { backend_->PrimaryScreen(); }

  // The client area where the back-end says it is (ClientOrigin is under test too), of the size
  // it was given: the pixel checks then also catch a wrong answer or a wrong size. The back-end
  // knows where its window is from the events it has handled, so its loop runs until it agrees
  // with the server, or for a few seconds.
  be::Rect ClientRect(be::Window& w, int width, int height) {
    int x = 0, y = 0;
    WaitUntil([&] {
      w.ClientOrigin(&x, &y);
      std::optional<gui::Rect> seen = gui::ClientRect(*probe_, w.NativeHandle());
      return seen && seen->x == x && seen->y == y;
    });
    return {x, y, width, height};
  }

  // Compares the screen with `expected` (screen coordinates); returns the first few differences.
  static std::string ScreenDiff(const be::Rect& area,
                                const std::function<be::Rgb(int, int)>& expected) {
    gui::Result<gui::Image> image = gui::Capture(*probe_, {area.x, area.y, area.w, area.h});
    if (!image) return image.error();
    std::ostringstream out;
    int differences = 0;
    for (int y = area.y; y < area.y + area.h; ++y) {
      for (int x = area.x; x < area.x + area.w; ++x) {
        be::Rgb seen = image->At(x, y), want = expected(x, y);
        if (want != kAny && seen != want && differences++ < 5)
          out << "at " << x << "," << y << ": " << std::hex << seen << " instead of " << want
              << std::dec << "; ";
      }
    }
    if (differences > 5) out << differences << " differences in all";
    return out.str();
  }

  // A white 222x60 window with a black child bar, 20 px tall, along its bottom, as the ruler's.
  struct BarWindow {
    std::unique_ptr<be::Window> parent, bar;
    be::Rect client;
  };
  BarWindow OpenBar(Recorder& parentPaint, Recorder& barPaint, int length) {
    barPaint.paint = [](be::Painter& p, const be::Rect& r) { p.FillRect(r, kBlack); };
    BarWindow w;
    w.parent = Open(parentPaint, {100, 100, 222, 60});
    w.client = ClientRect(*w.parent, 222, 60);
    w.bar = backend_->CreateWindow(be::WindowKind::kChild, w.parent.get(), 0, 0, {}, &barPaint);
    w.bar->SetPosition(0, 40);
    w.bar->SetClientSize(length, 20);
    w.bar->Show();
    return w;
  }
  // What the screen shows of such a window with a bar `length` px long.
  static std::function<be::Rgb(int, int)> BarPixels(const be::Rect& client, int length) {
    return [=](int sx, int sy) -> be::Rgb {
      int x = sx - client.x, y = sy - client.y;
      return x < length && y >= 40 ? kBlack : kWhite;
    };
  }

  static bool Contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
  }

  // Where the window manager's frame around `client` is, for messages.
  static std::string DescribeFrame(std::uintptr_t client) {
    std::optional<gui::Rect> frame = gui::FrameRect(*probe_, client);
    return frame ? gui::Str(*frame) : "nowhere";
  }

  // The server's time now: the time it stamps on a change of a property of a window of the
  // probe's own.
  static Time ServerTime() {
    Display* dpy = probe_->raw();
    static const Window stamp = [&] {
      const Window w = XCreateSimpleWindow(dpy, probe_->root(), 0, 0, 1, 1, 0, 0, 0);
      XSelectInput(dpy, w, PropertyChangeMask);
      return w;
    }();
    XChangeProperty(dpy, stamp, XA_STRING, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(dpy, stamp, PropertyChangeMask, &event);
    return event.xproperty.time;
  }

  // The window that has the keyboard focus, as the server says.
  static Window Focused() {
    Window focus;
    int revert;
    XGetInputFocus(probe_->raw(), &focus, &revert);
    return focus;
  }

  static std::unique_ptr<gui::Display> probe_;
  static std::unique_ptr<be::Backend> backend_;
};

std::unique_ptr<gui::Display> BackendTest::probe_;
std::unique_ptr<be::Backend> BackendTest::backend_;

// --- Connecting --------------------------------------------------------------------------------

// A display whose "server" takes every connection and closes it at once, on the abstract socket
// that Xlib tries first, for as long as it lives.
class ClosingServer {
 public:
  ClosingServer() {
    for (int number = 4000; number < 4100 && display_.empty(); ++number) {
      listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, path.data(), path.size());
      const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      struct stat st;
      if (stat(path.c_str(), &st) != 0 &&
          bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
          listen(listener_, 8) == 0) {
        display_ = ":" + std::to_string(number);
      } else {
        close(listener_);
        listener_ = -1;
      }
    }
    if (listener_ >= 0) {
      closer_ = std::thread([this] {
        int client;
        while ((client = accept(listener_, nullptr, nullptr)) >= 0) close(client);
      });
    }
  }
  ~ClosingServer() {
    if (listener_ < 0) return;
    shutdown(listener_, SHUT_RDWR);  // ends the accept
    closer_.join();
    close(listener_);
  }
  const std::string& display() const { return display_; }

 private:
  int listener_ = -1;
  std::string display_;
  std::thread closer_;
};

// An X server that lets in only clients that hold its cookie, which we do not, for as long as it
// lives.
class RefusingServer {
 public:
  RefusingServer() {
    char dir[] = "/tmp/refusing-XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    // One MIT-MAGIC-COOKIE-1 entry for any address and display: big-endian lengths and fields.
    std::string entry;
    auto field = [&entry](const std::string& bytes) {
      entry += static_cast<char>(bytes.size() >> 8);
      entry += static_cast<char>(bytes.size() & 0xFF);
      entry += bytes;
    };
    entry += "\xFF\xFF";  // FamilyWild
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field("0123456789abcdef");
    std::ofstream(dir_ + "/auth", std::ios::binary) << entry;
    auto server = gui::Process::Start(
        "/usr/bin/env", {"Xvfb", "-displayfd", "1", "-auth", dir_ + "/auth", "-nolisten", "tcp"});
    if (!server) return;
    server_.emplace(std::move(*server));
    if (gui::WaitFor(
            "the refusing server's number",
            [&] { return server_->Stdout().find('\n') != std::string::npos; }, gui::Deadline()))
      display_ = ":" + server_->Stdout().substr(0, server_->Stdout().find('\n'));
  }
  ~RefusingServer() {
    if (server_) {
      server_->Signal(SIGTERM);
      server_->WaitExit();
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  const std::string& display() const { return display_; }

 private:
  std::string dir_, display_;
  std::optional<gui::Process> server_;
};

// Each reason a display cannot be used has its own sentence: Xlib tells none of them apart.
TEST(BackendCreate, SaysWhyTheDisplayCannotBeOpened) {
  const std::string session = std::getenv("DISPLAY");
  const std::string number = session.substr(session.rfind(':') + 1);
  ClosingServer closing;
  ASSERT_FALSE(closing.display().empty()) << "no free display number";
  RefusingServer refusing;
  ASSERT_FALSE(refusing.display().empty()) << "no refusing server";
  const std::string noName =
      "this is no display name: one reads [host]:number[.screen], as \":0\" does";
  const std::string refused = "the X server refused the connection";
  struct Case {
    std::optional<std::string> display;  // none: unset
    std::string reason;                  // empty: the display is not named
    bool prefix = false;                 // the reason ends in the resolver's own words
  } cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"ruler", noName},
      {":1.", noName},
      {":x", noName},
      {":999", "no X server is running as display 999 on this machine"},
      {"localhost:" + number, "no X server takes connections on host \"localhost\" at port " +
                                  std::to_string(6000 + std::stoi(number))},
      {"no-such-host.invalid:0", "the host \"no-such-host.invalid\" cannot be found (", true},
      {"bogus/:" + number, "\"bogus\" is no way to reach an X server (unix, tcp, inet, inet6)"},
      {session + ".7", "the X server has no screen 7 (its only screen is 0)"},
      {closing.display(), refused},
      {refusing.display(), refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display.value_or("(unset)"));
    if (c.display)
      setenv("DISPLAY", c.display->c_str(), 1);
    else
      unsetenv("DISPLAY");
    const std::string expected = c.reason.empty()
                                     ? "Cannot open display: DISPLAY is not set"
                                     : "Cannot open display \"" + *c.display + "\": " + c.reason;
    try {
      be::Backend::Create();
      ADD_FAILURE() << "connected";
    } catch (const vcl::EOutOfResources& e) {
      const std::string what = e.what();
      EXPECT_EQ(c.prefix ? what.substr(0, expected.size()) : what, expected);
    }
  }
  setenv("DISPLAY", session.c_str(), 1);
}

TEST_F(BackendTest, LosingTheServerEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Recorder recorder;
        auto window =
            backend_->CreateWindow(be::WindowKind::kTopLevel, nullptr, 0, 0, {}, &recorder);
        Sync(*window);  // the window now exists on the server
        // The server drops our connection, as if it had gone away.
        XKillClient(probe_->raw(), window->NativeHandle());
        probe_->Sync();
        for (;;) backend_->ProcessMessages(true);
      },
      ::testing::ExitedWithCode(1), "^Lost the connection to X display \":[0-9.]+\"\n$");
}

// --- Top-level windows ---------------------------------------------------------------------------

// A manager may take a new window's size from its creation and keep it over the resizes sent
// before the first map: mutter 48 framed the sizeable About box 1x1 now and then. The window is
// made at its size, so nothing has to pass through the manager before it is shown.
TEST_F(BackendTest, TopLevelWindowIsMadeAtItsSize) {
  XWindowAttributes root{};
  XGetWindowAttributes(probe_->raw(), probe_->root(), &root);
  XSelectInput(probe_->raw(), probe_->root(), root.your_event_mask | SubstructureNotifyMask);
  probe_->Sync();
  Recorder recorder;
  auto window = backend_->CreateWindow(be::WindowKind::kTopLevel, nullptr, 294, 154, {}, &recorder);
  window->SetPosition(40, 30);
  window->Show();
  const auto id = static_cast<::Window>(window->NativeHandle());
  std::optional<XCreateWindowEvent> created;
  EXPECT_TRUE(WaitUntil([&] {
    XEvent e;
    while (!created && XCheckTypedEvent(probe_->raw(), CreateNotify, &e)) {
      if (e.xcreatewindow.window == id) created = e.xcreatewindow;
    }
    return created.has_value();
  })) << "no CreateNotify";
  XSelectInput(probe_->raw(), probe_->root(), root.your_event_mask);
  probe_->Sync();
  for (XEvent e; XCheckMaskEvent(probe_->raw(), SubstructureNotifyMask, &e);) {
  }
  ASSERT_TRUE(created);
  EXPECT_EQ(created->width, 294);
  EXPECT_EQ(created->height, 154);
  ASSERT_TRUE(WaitUntil([&] { return gui::Viewable(*probe_, id); }));
  const std::optional<gui::Rect> client = gui::ClientRect(*probe_, id);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->width, 294);
  EXPECT_EQ(client->height, 154);
}

TEST_F(BackendTest, OuterFrameLandsWhereAskedBeforeAndAfterMapping) {
  Recorder recorder;
  auto window = backend_->CreateWindow(be::WindowKind::kTopLevel, nullptr, 0, 0, {}, &recorder);
  window->SetClientSize(222, 60);
  window->SetPosition(100, 80);

  // The call waits for the manager's answer, but only briefly (200 ms from the request): far
  // less than a second even on a busy machine.
  auto start = Clock::now();
  be::FrameExtents before = window->GetFrameExtents();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  if (before.top == 0) {
    // On a busy machine the manager may answer after that wait: once it has, the answer is
    // what the window tells.
    ASSERT_TRUE(WaitUntil([&] {
      return !gui::GetCardinals(*probe_, window->NativeHandle(), "_NET_FRAME_EXTENTS").empty();
    })) << "the window manager never answered";
    before = window->GetFrameExtents();
  }
  EXPECT_GT(before.top, 0);

  window->Show();
  ASSERT_TRUE(WaitUntil([&] { return gui::Viewable(*probe_, window->NativeHandle()); }));
  be::FrameExtents after = window->GetFrameExtents();
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.right, after.right);
  EXPECT_EQ(before.top, after.top);
  EXPECT_EQ(before.bottom, after.bottom);
  EXPECT_EQ(gui::GetCardinals(*probe_, window->NativeHandle(), "_NET_FRAME_EXTENTS"),
            (std::vector<long>{after.left, after.right, after.top, after.bottom}));

  std::optional<gui::Rect> frame = gui::FrameRect(*probe_, window->NativeHandle());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->x, 100);
  EXPECT_EQ(frame->y, 80);
  EXPECT_EQ(frame->width, after.left + 222 + after.right);
  EXPECT_EQ(frame->height, after.top + 60 + after.bottom);
  be::Rect client = ClientRect(*window, 222, 60);
  EXPECT_EQ(client.x, 100 + after.left);
  EXPECT_EQ(client.y, 80 + after.top);

  // Moving a mapped window keeps the meaning: the frame goes there, not the client.
  window->SetPosition(300, 250);
  EXPECT_TRUE(WaitUntil([&] {
    std::optional<gui::Rect> f = gui::FrameRect(*probe_, window->NativeHandle());
    return f && f->x == 300 && f->y == 250;
  })) << "frame at "
      << DescribeFrame(window->NativeHandle());
  // Our own moves and sizes are not reported back as if someone else had made them.
  for (const std::string& entry : recorder.log)
    EXPECT_TRUE(entry.rfind("move", 0) != 0 && entry.rfind("resize", 0) != 0) << entry;

  // Shown again (a dialog opened twice), it comes back where it was. While openbox frames it
  // anew, a passing position may be reported; the last word must be right.
  window->Hide();
  ASSERT_TRUE(WaitUntil([&] { return !gui::Viewable(*probe_, window->NativeHandle()); }));
  window->Show();
  ASSERT_TRUE(WaitUntil([&] { return gui::Viewable(*probe_, window->NativeHandle()); }));
  auto lastMove = [&] {
    std::string last = "move 300,250";
    for (const std::string& entry : recorder.log)
      if (entry.rfind("move", 0) == 0) last = entry;
    return last;
  };
  EXPECT_TRUE(WaitUntil([&] {
    std::optional<gui::Rect> f = gui::FrameRect(*probe_, window->NativeHandle());
    return f && f->x == 300 && f->y == 250 && lastMove() == "move 300,250";
  })) << "frame at "
      << DescribeFrame(window->NativeHandle()) << ", told " << lastMove();
}

// Any client may write _NET_FRAME_EXTENTS on our windows. A frame wider or taller than the
// screen, or of a negative size, is none a manager made: it is not believed, before the window
// is shown or after, and nothing is reported moved by it.
TEST_F(BackendTest, FrameExtentsBeyondTheScreenAreNotBelieved) {
  const long w = probe_->width(), h = probe_->height();
  const std::vector<std::vector<long>> bogus = {
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
      {-1, 0, -20, 0},
      {w + 1, 1, 20, 5},
      {1, 1, h + 1, 5},
  };
  auto write = [&](std::uintptr_t window, const std::vector<long>& e) {
    XChangeProperty(probe_->raw(), window, probe_->Atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(e.data()), 4);
    probe_->Sync();
  };
  for (const std::vector<long>& e : bogus) {
    SCOPED_TRACE(gui::Str(e[0], ",", e[1], ",", e[2], ",", e[3]));
    Recorder recorder;
    auto hidden = backend_->CreateWindow(be::WindowKind::kTopLevel, nullptr, 0, 0, {}, &recorder);
    hidden->SetClientSize(100, 50);
    Sync(*hidden);
    write(hidden->NativeHandle(), e);
    const be::FrameExtents seen = hidden->GetFrameExtents();
    EXPECT_TRUE(seen.left >= 0 && seen.left <= w && seen.right >= 0 && seen.right <= w &&
                seen.top >= 0 && seen.top <= h && seen.bottom >= 0 && seen.bottom <= h)
        << seen.left << "," << seen.right << "," << seen.top << "," << seen.bottom;

    // Shown, the window is where it was asked to be; the change of the property is handled (it
    // reached the back-end before the answer to its round trip) and moves nothing.
    auto shown = Open(recorder, {200, 150, 100, 50});
    write(shown->NativeHandle(), e);
    Sync(*shown);
    backend_->ProcessMessages(false);
    for (const std::string& entry : recorder.log) {
      if (entry.rfind("move", 0) == 0) {
        EXPECT_EQ(entry, "move 200,150");
      }
    }
  }
}

TEST_F(BackendTest, FrameExtentsAreZeroForOtherKinds) {
  Recorder recorder;
  auto popup = backend_->CreateWindow(be::WindowKind::kPopup, nullptr, 0, 0, {}, &recorder);
  auto child = backend_->CreateWindow(be::WindowKind::kChild, popup.get(), 0, 0, {}, &recorder);
  for (be::Window* w : {popup.get(), child.get()}) {
    be::FrameExtents e = w->GetFrameExtents();
    EXPECT_EQ(e.left + e.right + e.top + e.bottom, 0);
  }
}

TEST_F(BackendTest, MovesAndResizesByOthersAreReported) {
  Recorder recorder;
  auto window = Open(recorder, {100, 100, 200, 80});
  recorder.log.clear();
  // Another client (a pager, a script) asks the window manager to move and resize us; with
  // north-west gravity the position is the frame's.
  XMoveResizeWindow(probe_->raw(), window->NativeHandle(), 400, 300, 250, 90);
  XFlush(probe_->raw());
  EXPECT_TRUE(WaitUntil([&] {
    return recorder.Saw("move 400,300") && recorder.Saw("resize 250x90");
  })) << ::testing::PrintToString(recorder.log);
  EXPECT_TRUE(WaitUntil([&] { return !recorder.dirty.empty() && recorder.dirty.back().w == 250; }))
      << "the grown window was not repainted";
}

TEST_F(BackendTest, ApplicationIdentityIsOnEveryTopLevelWindow) {
  be::Image icon{2, 1, {0xFF112233, 0x80445566}};
  backend_->SetApplication("Rulers", "rulers", &icon);
  Recorder recorder;
  be::FrameStyle dialogStyle;
  dialogStyle.dialog = true;
  auto main = backend_->CreateWindow(be::WindowKind::kTopLevel, nullptr, 0, 0, {}, &recorder);
  auto dialog =
      backend_->CreateWindow(be::WindowKind::kTopLevel, nullptr, 0, 0, dialogStyle, &recorder);
  be::Image own{1, 1, {0xFFABCDEF}};
  dialog->SetIcon(own);
  main->SetCaption("Ruler — 100 px");
  Sync(*main);

  std::optional<gui::WindowId> group = gui::WindowGroup(*probe_, main->NativeHandle());
  ASSERT_TRUE(group) << "no window group";
  const gui::WindowId leader = *group;
  EXPECT_NE(leader, main->NativeHandle());
  EXPECT_FALSE(gui::Viewable(*probe_, leader));
  auto text = [&](gui::WindowId w, const char* property) {
    return gui::GetText(*probe_, w, property).value_or("");
  };
  for (gui::WindowId w :
       {leader, gui::WindowId{main->NativeHandle()}, gui::WindowId{dialog->NativeHandle()}}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(text(w, "WM_CLASS"), std::string("rulers\0Rulers\0", 14));
    EXPECT_EQ(gui::GetCardinals(*probe_, w, "_NET_WM_PID"), std::vector<long>{getpid()});
    EXPECT_FALSE(text(w, "WM_CLIENT_MACHINE").empty());
  }
  for (const char* p : {"WM_NAME", "_NET_WM_NAME", "WM_ICON_NAME", "_NET_WM_ICON_NAME"})
    EXPECT_EQ(text(leader, p), "Rulers") << p;
  // Xlib widens 32-bit items to long with their sign; the server keeps only the 32 bits.
  auto iconOf = [&](gui::WindowId w) {
    std::vector<long> items = gui::GetCardinals(*probe_, w, "_NET_WM_ICON");
    for (long& item : items) item = static_cast<std::uint32_t>(item);
    return items;
  };
  EXPECT_EQ(iconOf(leader), (std::vector<long>{2, 1, 0xFF112233, 0x80445566}));
  EXPECT_EQ(iconOf(main->NativeHandle()), iconOf(leader));
  EXPECT_EQ(iconOf(dialog->NativeHandle()), (std::vector<long>{1, 1, 0xFFABCDEF}));
  EXPECT_EQ(text(main->NativeHandle(), "_NET_WM_NAME"), "Ruler — 100 px");

  for (be::Window* w : {main.get(), dialog.get()}) {
    EXPECT_TRUE(Contains(gui::GetAtomNames(*probe_, w->NativeHandle(), "WM_PROTOCOLS"),
                         "WM_DELETE_WINDOW"));
    EXPECT_EQ(gui::WindowGroup(*probe_, w->NativeHandle()), leader);
  }
  // A dialog is an ordinary member of the group: a dialog type or a transient-for makes one
  // window manager or another lift it above the group's stay-on-top windows.
  for (be::Window* w : {main.get(), dialog.get()}) {
    EXPECT_TRUE(gui::GetCardinals(*probe_, w->NativeHandle(), "WM_TRANSIENT_FOR").empty());
    EXPECT_EQ(gui::GetAtomNames(*probe_, w->NativeHandle(), "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
  }
}

TEST_F(BackendTest, FrameStyleBecomesMotifHintsAndSizeHints) {
  // Motif's bits: functions resize 2, move 4, minimize 8, maximize 16, close 32; decorations
  // border 2, resize handle 4, title 8, menu 16, minimize 32, maximize 64.
  struct Case {
    const char* name;
    be::FrameStyle style;
    long functions, decorations;
  } cases[] = {
      {"sizeable, menu, close", {}, 4 | 2 | 32, 2 | 4 | 8 | 16},
      {"fixed dialog without menu", {false, false, false, false, true, false, true}, 4 | 32, 2 | 8},
      {"everything",
       {true, true, true, true, true, true, false},
       4 | 2 | 8 | 16 | 32,
       2 | 4 | 8 | 16 | 32 | 64},
      {"no close button", {true, true, false, false, false, false, false}, 4 | 2, 2 | 4 | 8 | 16},
  };
  Recorder recorder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = backend_->CreateWindow(be::WindowKind::kTopLevel, nullptr, 0, 0, c.style, &recorder);
    w->SetClientSize(150, 40);
    Sync(*w);
    std::vector<long> motif = gui::GetCardinals(*probe_, w->NativeHandle(), "_MOTIF_WM_HINTS");
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_EQ(motif[0], 1 | 2);
    EXPECT_EQ(motif[1], c.functions);
    EXPECT_EQ(motif[2], c.decorations);
    // Disabled, the window offers no functions; its frame stays as it was. Enabled again, it
    // offers them again.
    w->SetEnabled(false);
    Sync(*w);
    EXPECT_EQ(gui::GetCardinals(*probe_, w->NativeHandle(), "_MOTIF_WM_HINTS"),
              (std::vector<long>{1 | 2, 0, c.decorations, 0, 0}));
    w->SetEnabled(true);
    Sync(*w);
    EXPECT_EQ(gui::GetCardinals(*probe_, w->NativeHandle(), "_MOTIF_WM_HINTS"), motif);

    XSizeHints hints;
    long supplied;
    ASSERT_TRUE(XGetWMNormalHints(probe_->raw(), w->NativeHandle(), &hints, &supplied));
    EXPECT_TRUE(hints.flags & PWinGravity);
    EXPECT_EQ(hints.win_gravity, NorthWestGravity);
    if (c.style.sizeable) {
      EXPECT_FALSE(hints.flags & (PMinSize | PMaxSize));
    } else {
      ASSERT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
      EXPECT_EQ(hints.min_width, 150);
      EXPECT_EQ(hints.max_width, 150);
      EXPECT_EQ(hints.min_height, 40);
      EXPECT_EQ(hints.max_height, 40);
    }
  }
}

TEST_F(BackendTest, DialogStaysBelowStayOnTopWindowWhereTheyOverlap) {
  Recorder rulerPaint, dialogPaint;
  rulerPaint.paint = [](be::Painter& p, const be::Rect& r) { p.FillRect(r, kBlack); };
  dialogPaint.paint = [](be::Painter& p, const be::Rect& r) { p.FillRect(r, kRed); };
  be::FrameStyle onTop;
  onTop.stayOnTop = true;
  be::FrameStyle dialog;
  dialog.dialog = true;
  dialog.sizeable = false;
  auto ruler = Open(rulerPaint, {200, 200, 150, 100}, onTop);
  EXPECT_TRUE(Contains(gui::GetAtomNames(*probe_, ruler->NativeHandle(), "_NET_WM_STATE"),
                       "_NET_WM_STATE_ABOVE"));
  auto about = Open(dialogPaint, {260, 260, 200, 120}, dialog);
  about->Activate();
  be::Rect rulerClient = ClientRect(*ruler, 150, 100), aboutClient = ClientRect(*about, 200, 120);
  // Where both are, the ruler shows; elsewhere the dialog does.
  EXPECT_TRUE(WaitUntil([&] {
    return gui::ReadPixel(*probe_, {rulerClient.x + 140, rulerClient.y + 90}) == kBlack &&
           gui::ReadPixel(*probe_, {aboutClient.x + 150, aboutClient.y + 100}) == kRed;
  }));
}

// --- Painting ------------------------------------------------------------------------------------

TEST_F(BackendTest, PaintingIsExactToThePixel) {
  // White ground; a black rectangle; red through a clip that cuts it; an image whose
  // transparent pixels (alpha below 128) leave the ground alone.
  be::Image image{3, 2, {0xFF0000FF, 0x7F00FF00, 0x80FF0000, 0x00000000, 0xFF00FF00, 0xFF0000FF}};
  Recorder recorder;
  recorder.paint = [&](be::Painter& p, const be::Rect& r) {
    p.FillRect(r, kWhite);
    p.FillRect({10, 10, 50, 20}, kBlack);
    p.SetClip({70, 10, 30, 30});
    p.FillRect({60, 0, 60, 80}, kRed);
    p.SetClip({0, 0, 0, 0});
    p.FillRect(r, kBlue);  // an empty clip draws nothing
    p.SetClip(r);
    p.DrawImage(image, 20, 50);
  };
  auto window = Open(recorder, {100, 100, 120, 80});
  be::Rect client = ClientRect(*window, 120, 80);
  auto expected = [&](int sx, int sy) -> be::Rgb {
    int x = sx - client.x, y = sy - client.y;
    if (x >= 10 && x < 60 && y >= 10 && y < 30) return kBlack;
    if (x >= 70 && x < 100 && y >= 10 && y < 40) return kRed;
    if (x >= 20 && x < 23 && y >= 50 && y < 52) {
      std::uint32_t argb = image.pixels[(y - 50) * 3 + (x - 20)];
      if ((argb >> 24) >= 128) return argb & 0xFFFFFF;
    }
    return kWhite;
  };
  std::string diff;
  EXPECT_TRUE(WaitUntil([&] { return (diff = ScreenDiff(client, expected)).empty(); })) << diff;
}

TEST_F(BackendTest, InvalidateRepaintsOnlyTheDirtyAreas) {
  be::Rgb colour = kWhite;
  Recorder recorder;
  recorder.paint = [&](be::Painter& p, const be::Rect&) { p.FillRect({0, 0, 1000, 1000}, colour); };
  auto window = Open(recorder, {100, 100, 100, 60});
  be::Rect client = ClientRect(*window, 100, 60);
  ASSERT_TRUE(
      WaitUntil([&] { return ScreenDiff(client, [](int, int) { return kWhite; }).empty(); }));

  recorder.dirty.clear();
  colour = kBlue;
  window->Invalidate({5, 5, 10, 10});
  window->Invalidate({90, 50, 30, 30});  // partly outside: clipped to the window
  window->Invalidate({8, 8, 10, 4});     // overlaps the first: the two are painted as one
  auto inside = [](int x, int y, const be::Rect& r) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
  };
  const be::Rect first{5, 5, 13, 10}, second{90, 50, 10, 10};
  auto expected = [&](int sx, int sy) {
    int x = sx - client.x, y = sy - client.y;
    return inside(x, y, first) || inside(x, y, second) ? kBlue : kWhite;
  };
  std::string diff;
  EXPECT_TRUE(WaitUntil([&] { return (diff = ScreenDiff(client, expected)).empty(); })) << diff;
  std::vector<std::string> painted;
  for (const be::Rect& r : recorder.dirty) painted.push_back(Describe(r));
  std::sort(painted.begin(), painted.end());
  EXPECT_EQ(painted, (std::vector<std::string>{Describe(first), Describe(second)}));
}

// A bar that grows a pixel at a time, then shrinks and grows again, as the ruler's does (each
// resize followed by an invalidation of the whole bar): every step shows exactly the bar,
// painted once (the server's exposure of the resized bar needs no second painting), and while
// the bar only grows, the window around it is not painted at all.
TEST_F(BackendTest, GrowingChildShowsEveryStepPaintedOnce) {
  Recorder parentPaint, barPaint;
  BarWindow w = OpenBar(parentPaint, barPaint, 0);
  const be::Rect client = w.client;
  be::Window* bar = w.bar.get();
  ASSERT_TRUE(WaitUntil([&] { return !parentPaint.dirty.empty(); }));
  Sync(*bar);
  backend_->ProcessMessages(false);
  parentPaint.dirty.clear();

  std::vector<int> lengths;
  for (int length = 1; length <= 70; ++length) lengths.push_back(length);
  const size_t growing = lengths.size();
  for (int length : {50, 3, 4, 5, 40, 41}) lengths.push_back(length);
  std::string diff;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const int length = lengths[i];
    if (i == growing) {
      EXPECT_TRUE(parentPaint.dirty.empty());
    }
    barPaint.dirty.clear();
    bar->SetClientSize(length, 20);
    bar->Invalidate({0, 0, length, 20});
    backend_->ProcessMessages(false);
    ASSERT_TRUE(WaitUntil([&] {
      return (diff = ScreenDiff(client, BarPixels(client, length))).empty();
    })) << "bar "
        << length << ": " << diff;
    // Whatever the server has still to say about this step has arrived and been handled.
    Sync(*bar);
    backend_->ProcessMessages(false);
    EXPECT_EQ(barPaint.dirty.size(), 1u) << "bar " << length;
  }
}

// What another window covered is painted again once it goes, also where the covered window
// has just been painted.
TEST_F(BackendTest, UncoveredAreasArePaintedAgain) {
  Recorder parentPaint, barPaint;
  BarWindow w = OpenBar(parentPaint, barPaint, 30);
  const be::Rect client = w.client;
  be::Window* bar = w.bar.get();
  const auto expected = BarPixels(client, 30);
  std::string diff;
  ASSERT_TRUE(WaitUntil([&] { return (diff = ScreenDiff(client, expected)).empty(); })) << diff;

  // A window of another program, red and without a manager's frame, over both.
  Display* other = probe_->raw();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = kRed;
  ::Window cover =
      XCreateWindow(other, probe_->root(), client.x + 10, client.y + 20, 100, 40, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  for (int round = 0; round < 2; ++round) {
    XMapRaised(other, cover);
    probe_->Sync();
    ASSERT_TRUE(WaitUntil([&] {
      return gui::ReadPixel(*probe_, {client.x + 20, client.y + 50}) == kRed;
    }));
    // The bar is painted again just before the cover goes: the exposure comes after that copy.
    bar->SetClientSize(30, 20);
    bar->Invalidate({0, 0, 30, 20});
    backend_->ProcessMessages(false);
    XUnmapWindow(other, cover);
    probe_->Sync();
    EXPECT_TRUE(WaitUntil([&] { return (diff = ScreenDiff(client, expected)).empty(); }))
        << "round " << round << ": " << diff;
  }
  XDestroyWindow(other, cover);
  probe_->Sync();
}

TEST_F(BackendTest, TextSitsOnItsBaselineInsideItsCell) {
  be::FontId font = backend_->OpenFont({"DejaVu Sans", 11});
  be::FontMetrics m = backend_->GetFontMetrics(font);
  int width = backend_->TextWidth(font, "0Ag");
  Recorder recorder;
  recorder.paint = [&](be::Painter& p, const be::Rect& r) {
    p.FillRect(r, kWhite);
    p.DrawText(font, 10, 10, "0Ag", kBlack);
  };
  auto window = Open(recorder, {100, 100, 80, 40});
  be::Rect client = ClientRect(*window, 80, 40);
  // Ink only inside the cell: text drawn with its top (not its baseline) at y would poke out.
  auto expected = [&](int sx, int sy) {
    int x = sx - client.x, y = sy - client.y;
    bool inCell = x >= 10 && x < 10 + width && y >= 10 && y < 10 + m.Height();
    return inCell ? kAny : kWhite;
  };
  std::string diff;
  EXPECT_TRUE(WaitUntil([&] {
    gui::Result<gui::Image> cell =
        gui::Capture(*probe_, {client.x + 10, client.y + 10, width, m.Height()});
    int ink = !cell ? 0
                    : static_cast<int>(std::count_if(cell->pixels().begin(), cell->pixels().end(),
                                                     [](be::Rgb p) { return p != kWhite; }));
    return ink > 20 && (diff = ScreenDiff(client, expected)).empty();
  })) << diff;
}

// --- Child and popup windows ---------------------------------------------------------------------

TEST_F(BackendTest, ChildWindowsAreClippedByTheParentAndHiddenWhenEmpty) {
  Recorder parentPaint, barPaint, boxPaint;
  barPaint.paint = [](be::Painter& p, const be::Rect& r) { p.FillRect(r, kBlack); };
  boxPaint.paint = [](be::Painter& p, const be::Rect& r) { p.FillRect(r, kRed); };
  auto parent = Open(parentPaint, {100, 100, 222, 60});
  be::Rect client = ClientRect(*parent, 222, 60);
  be::FrameExtents frame = parent->GetFrameExtents();

  // A bar far longer than its parent, as a long ruler needs.
  auto bar = backend_->CreateWindow(be::WindowKind::kChild, parent.get(), 0, 0, {}, &barPaint);
  bar->SetPosition(10, 20);
  bar->SetClientSize(809, 5);
  bar->Show();
  // An empty child is not shown at all, and comes back once it has a size.
  auto box = backend_->CreateWindow(be::WindowKind::kChild, parent.get(), 0, 0, {}, &boxPaint);
  box->SetPosition(100, 40);
  box->SetClientSize(0, 10);
  box->Show();

  auto expected = [&](bool boxVisible) {
    return [=](int sx, int sy) -> be::Rgb {
      int x = sx - client.x, y = sy - client.y;
      if (x >= 222 + frame.right) return kRootGrey;  // past the parent's frame: untouched
      if (x >= 222) return kAny;                     // the frame's own border
      if (x >= 10 && y >= 20 && y < 25) return kBlack;
      if (boxVisible && x >= 100 && x < 130 && y >= 40 && y < 50) return kRed;
      return kWhite;
    };
  };
  be::Rect area{client.x, client.y, 222 + frame.right + 40, 60};
  std::string diff;
  EXPECT_TRUE(WaitUntil([&] { return (diff = ScreenDiff(area, expected(false))).empty(); }))
      << diff;
  box->SetClientSize(30, 10);
  EXPECT_TRUE(WaitUntil([&] { return (diff = ScreenDiff(area, expected(true))).empty(); })) << diff;
  box->SetClientSize(30, 0);
  EXPECT_TRUE(WaitUntil([&] { return (diff = ScreenDiff(area, expected(false))).empty(); }))
      << diff;
  box->SetClientSize(30, 10);
  box->Hide();
  backend_->ProcessMessages(false);
  EXPECT_TRUE(WaitUntil([&] { return (diff = ScreenDiff(area, expected(false))).empty(); }))
      << diff;
}

TEST_F(BackendTest, DestroyingAParentBeforeItsChildIsHarmless) {
  Recorder recorder;
  auto parent = backend_->CreateWindow(be::WindowKind::kTopLevel, nullptr, 0, 0, {}, &recorder);
  auto child = backend_->CreateWindow(be::WindowKind::kChild, parent.get(), 0, 0, {}, &recorder);
  child->SetClientSize(10, 10);
  child->Show();
  parent.reset();  // X destroys the child window with it
  child->SetClientSize(20, 20);
  child.reset();
  // By the end of a round trip the errors about the vanished child have arrived; Xlib's default
  // handler would have ended the program.
  auto other = backend_->CreateWindow(be::WindowKind::kPopup, nullptr, 0, 0, {}, &recorder);
  Sync(*other);
}

TEST_F(BackendTest, PopupShowsAboveStayOnTopWindowAtScreenPosition) {
  Recorder rulerPaint, tipPaint;
  rulerPaint.paint = [](be::Painter& p, const be::Rect& r) { p.FillRect(r, kBlack); };
  tipPaint.paint = [](be::Painter& p, const be::Rect& r) { p.FillRect(r, kBlue); };
  be::FrameStyle onTop;
  onTop.stayOnTop = true;
  auto ruler = Open(rulerPaint, {200, 200, 200, 100}, onTop);
  auto tip = backend_->CreateWindow(be::WindowKind::kPopup, nullptr, 0, 0, {}, &tipPaint);
  tip->SetPosition(250, 240);
  tip->SetClientSize(40, 20);
  tip->Show();
  std::string diff;
  EXPECT_TRUE(WaitUntil([&] {
    return (diff = ScreenDiff({250, 240, 40, 20}, [](int, int) { return kBlue; })).empty();
  })) << diff;
  XWindowAttributes a;
  XGetWindowAttributes(probe_->raw(), tip->NativeHandle(), &a);
  EXPECT_TRUE(a.override_redirect);
}

// --- Input ---------------------------------------------------------------------------------------

TEST_F(BackendTest, MouseButtonsGoToThePressedWindowEvenOutsideIt) {
  Recorder recorder;
  auto window = Open(recorder, {100, 100, 100, 50});
  be::Rect client = ClientRect(*window, 100, 50);
  auto moveTo = [&](int x, int y) {
    XTestFakeMotionEvent(probe_->raw(), -1, x, y, CurrentTime);
    XFlush(probe_->raw());
  };
  auto button = [&](unsigned b, bool down) {
    XTestFakeButtonEvent(probe_->raw(), b, down, CurrentTime);
    XFlush(probe_->raw());
  };
  moveTo(client.x + 10, client.y + 12);
  button(1, true);
  ASSERT_TRUE(WaitUntil([&] { return recorder.Saw("down L 10,12"); }))
      << ::testing::PrintToString(recorder.log);
  moveTo(client.x + 150, client.y + 5);
  button(1, false);
  EXPECT_TRUE(WaitUntil([&] { return recorder.Saw("up L 150,5"); }))
      << ::testing::PrintToString(recorder.log);
  EXPECT_TRUE(recorder.Saw("leave"));

  // The wheel is not a button; the right button is.
  recorder.log.clear();
  moveTo(client.x + 20, client.y + 20);
  for (unsigned b : {4u, 5u, 3u}) {
    button(b, true);
    button(b, false);
  }
  EXPECT_TRUE(WaitUntil([&] { return recorder.Saw("up R 20,20"); }));
  std::vector<std::string> buttons;
  for (const std::string& e : recorder.log)
    if (e.rfind("down", 0) == 0 || e.rfind("up", 0) == 0) buttons.push_back(e);
  EXPECT_EQ(buttons, (std::vector<std::string>{"down R 20,20", "up R 20,20"}));
}

TEST_F(BackendTest, ActivatedWindowGetsTheKeys) {
  Recorder first, second;
  auto a = Open(first, {100, 100, 100, 50});
  auto b = Open(second, {300, 100, 100, 50});
  a->Activate();
  ASSERT_TRUE(WaitUntil([&] {
    return Focused() == a->NativeHandle() && !first.log.empty() && first.log.back() == "active";
  })) << ::testing::PrintToString(first.log);
  for (KeySym key : {XK_Return, XK_KP_Enter, XK_space, XK_Escape, XK_Tab, XK_a}) {
    KeyCode code = XKeysymToKeycode(probe_->raw(), key);
    XTestFakeKeyEvent(probe_->raw(), code, True, CurrentTime);
    XTestFakeKeyEvent(probe_->raw(), code, False, CurrentTime);
  }
  XFlush(probe_->raw());
  std::vector<std::string> expected{"key enter",  "key enter", "key space",
                                    "key escape", "key tab",   "key other"};
  std::vector<std::string> keys;
  EXPECT_TRUE(WaitUntil([&] {
    keys.clear();
    for (const std::string& e : first.log)
      if (e.rfind("key", 0) == 0) keys.push_back(e);
    return keys.size() >= expected.size();
  }));
  EXPECT_EQ(keys, expected);

  b->Activate();
  EXPECT_TRUE(WaitUntil([&] {
    return first.log.back() == "inactive" && !second.log.empty() && second.log.back() == "active";
  })) << ::testing::PrintToString(first.log)
      << ::testing::PrintToString(second.log);
}

// A manager that takes the first press on a window through a grab of its own (openbox as
// Debian configures it) freezes the pointer until it hands the press on; keys go on meanwhile.
// A click on a disabled window followed by a key that enables it (Return closing the box over
// the ruler) then comes as the key first and the press after: that press was made while the
// window was disabled, and is not reported. A click made after the key is.
TEST_F(BackendTest, PressHandedOnAfterTheWindowWasEnabledAgainIsNotReported) {
  struct Enabling : Recorder {
    be::Window* window = nullptr;
    void OnKeyDown(be::Key k) override {
      Recorder::OnKeyDown(k);
      window->SetEnabled(true);
    }
  } recorder;
  auto window = Open(recorder, {100, 100, 100, 50});
  recorder.window = window.get();
  const be::Rect client = ClientRect(*window, 100, 50);
  window->Activate();
  ASSERT_TRUE(WaitUntil([&] { return Focused() == window->NativeHandle(); }));
  window->SetEnabled(false);
  Display* dpy = probe_->raw();
  const Window id = window->NativeHandle();
  XGrabButton(dpy, Button1, AnyModifier, id, False, ButtonPressMask | ButtonReleaseMask,
              GrabModeSync, GrabModeAsync, None, None);
  probe_->Sync();
  XTestFakeMotionEvent(dpy, -1, client.x + 10, client.y + 12, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  const KeyCode enter = XKeysymToKeycode(dpy, XK_Return);
  XTestFakeKeyEvent(dpy, enter, True, CurrentTime);
  XTestFakeKeyEvent(dpy, enter, False, CurrentTime);
  probe_->Sync();
  ASSERT_TRUE(WaitUntil([&] { return recorder.Saw("key enter"); }))
      << ::testing::PrintToString(recorder.log);
  // The grab's owner hands the press on, as openbox does once it has activated the window.
  XEvent press;
  ASSERT_TRUE(XCheckTypedEvent(dpy, ButtonPress, &press)) << "the grab took no press";
  XAllowEvents(dpy, ReplayPointer, CurrentTime);
  XUngrabButton(dpy, Button1, AnyModifier, id);
  probe_->Sync();
  EXPECT_TRUE(WaitUntil([&] { return recorder.Saw("up L 10,12"); }))
      << ::testing::PrintToString(recorder.log);
  EXPECT_FALSE(recorder.Saw("down L 10,12")) << ::testing::PrintToString(recorder.log);

  // A press in the key's millisecond counts as made before it: the next one comes later.
  const Time keyed = ServerTime();
  while (ServerTime() == keyed) {
  }
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XFlush(dpy);
  EXPECT_TRUE(WaitUntil([&] { return recorder.Saw("down L 10,12"); }))
      << ::testing::PrintToString(recorder.log);
}

// A window activated while the activation of another is still being checked keeps the focus:
// the earlier check, which makes sure the manager did not refuse, must not take it back when it
// runs out (as with an About box opened right after it closed and its owner was activated).
TEST_F(BackendTest, LaterActivationKeepsTheFocus) {
  Recorder first, second;
  auto a = Open(first, {100, 100, 100, 50});
  auto b = Open(second, {300, 100, 100, 50});
  // The manager's word as well as the focus: it has then done all it had to do before (some
  // focus each new window when they get round to it).
  auto has = [&](const std::unique_ptr<be::Window>& w) {
    return Focused() == w->NativeHandle() && gui::ActiveWindow(*probe_) == w->NativeHandle();
  };
  a->Activate();
  ASSERT_TRUE(WaitUntil([&] { return has(a); }));
  b->Activate();
  ASSERT_TRUE(WaitUntil([&] { return has(b); }));
  // Not for a moment, until well past the time a manager has to carry out an activation.
  EXPECT_FALSE(WaitUntil([&] { return Focused() != b->NativeHandle(); }, 1500))
      << "the focus went to " << (Focused() == a->NativeHandle() ? "the first window" : "another");
}

// A key held down repeats as presses only, the way a person holding it means it: the server's
// own repeats, without a release before each, so that a button pressed by the space bar stays
// pressed until the key really comes up.
TEST_F(BackendTest, HeldKeyRepeatsWithoutReleasesUntilItComesUp) {
  Recorder recorder;
  auto window = Open(recorder, {100, 100, 100, 50});
  window->Activate();
  ASSERT_TRUE(WaitUntil([&] { return recorder.Saw("active"); }))
      << ::testing::PrintToString(recorder.log);
  // The server repeats held keys unless the session turned that off.
  XKeyboardState keyboard;
  XGetKeyboardControl(probe_->raw(), &keyboard);
  XKeyboardControl repeat{};
  repeat.auto_repeat_mode = AutoRepeatModeOn;
  XChangeKeyboardControl(probe_->raw(), KBAutoRepeatMode, &repeat);
  const KeyCode space = XKeysymToKeycode(probe_->raw(), XK_space);
  struct Held {  // never leaves the key down or the session changed, whatever fails
    KeyCode key;
    int mode;
    ~Held() {
      XTestFakeKeyEvent(probe_->raw(), key, False, CurrentTime);
      XKeyboardControl restore{};
      restore.auto_repeat_mode = mode;
      XChangeKeyboardControl(probe_->raw(), KBAutoRepeatMode, &restore);
      XFlush(probe_->raw());
    }
  } held{space, keyboard.global_auto_repeat};
  recorder.log.clear();
  XTestFakeKeyEvent(probe_->raw(), space, True, CurrentTime);
  XFlush(probe_->raw());

  // Three presses: the key's own and two repeats, after the server's repeat delay.
  auto presses = [&] { return std::count(recorder.log.begin(), recorder.log.end(), "key space"); };
  EXPECT_TRUE(WaitUntil([&] { return presses() >= 3; }, 20000))
      << ::testing::PrintToString(recorder.log);
  EXPECT_FALSE(recorder.Saw("release space")) << ::testing::PrintToString(recorder.log);

  XTestFakeKeyEvent(probe_->raw(), space, False, CurrentTime);
  XFlush(probe_->raw());
  EXPECT_TRUE(WaitUntil([&] { return recorder.Saw("release space"); }));
  EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "release space"), 1)
      << ::testing::PrintToString(recorder.log);
}

TEST_F(BackendTest, WindowManagerCloseBecomesCloseRequest) {
  Recorder recorder;
  auto window = Open(recorder, {100, 100, 100, 50});
  // What the window manager sends for the close button or Alt+F4.
  gui::SendDeleteWindow(*probe_, window->NativeHandle());
  EXPECT_TRUE(WaitUntil([&] { return recorder.Saw("close"); }));
  EXPECT_TRUE(gui::Viewable(*probe_, window->NativeHandle()))
      << "closing is the listener's decision";
}

// A loop that waits gets one event per turn, so that it can end between two of them: a modal
// display ends on one event, and the click right behind it belongs to the windows after it.
TEST_F(BackendTest, WaitingHandsOutOneEventPerTurn) {
  Recorder recorder;
  auto window = Open(recorder, {100, 100, 100, 50});
  gui::SendDeleteWindow(*probe_, window->NativeHandle());
  gui::SendDeleteWindow(*probe_, window->NativeHandle());
  auto closes = [&] { return std::count(recorder.log.begin(), recorder.log.end(), "close"); };
  // Both requests are in the connection now; other events may be ahead of them.
  while (closes() == 0) backend_->ProcessMessages(true);
  EXPECT_EQ(closes(), 1) << ::testing::PrintToString(recorder.log);
  EXPECT_TRUE(WaitUntil([&] { return closes() == 2; }));
}

// --- Fonts and the screen ------------------------------------------------------------------------

TEST_F(BackendTest, FontsMatchTheInstalledFamiliesWithXftMetrics) {
  // The height is what forms scale by: 13 at 11 px (a form font of Height -11 at 96 ppi) for
  // both families, although DejaVu's rounded-up ascent and descent would add up to 14.
  struct Case {
    be::FontSpec wanted;
    const char* family;
    int ascent, height;
  } cases[] = {
      {{"DejaVu Sans", 11}, "DejaVu Sans", 11, 13},
      {{"MS Sans Serif", 11}, "Liberation Sans", 10, 13},  // not installed: our stand-in
      {{"Arial", 11}, "Liberation Sans", 10, 13},
      {{"Arial", 11, true}, "Liberation Sans", 10, 13},
      {{"MS Sans Serif", 16.5}, "Liberation Sans", 15, 19},
      {{"Arial", 16.5}, "Liberation Sans", 15, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted.face + " " + std::to_string(c.wanted.pixelSize) +
                 (c.wanted.bold ? " bold" : ""));
    be::FontId font = backend_->OpenFont(c.wanted);
    EXPECT_EQ(backend_->FontFamily(font), c.family);
    be::FontMetrics m = backend_->GetFontMetrics(font);
    EXPECT_EQ(m.ascent, c.ascent);
    EXPECT_EQ(m.Height(), c.height);
    EXPECT_EQ(backend_->OpenFont(c.wanted), font) << "fonts are cached";
  }

  be::FontId regular = backend_->OpenFont({"Arial", 11});
  be::FontId bold = backend_->OpenFont({"Arial", 11, true});
  EXPECT_NE(regular, bold);
  EXPECT_EQ(backend_->TextWidth(regular, ""), 0);
  EXPECT_GT(backend_->TextWidth(regular, "0"), 0);
  EXPECT_EQ(backend_->TextWidth(regular, "000"), 3 * backend_->TextWidth(regular, "0"));
  EXPECT_GT(backend_->TextWidth(bold, "Wide text"), backend_->TextWidth(regular, "Wide text"));
}

TEST_F(BackendTest, ScreenIsTheWholeVirtualScreenAtItsResolution) {
  int width = DisplayWidth(probe_->raw(), 0), height = DisplayHeight(probe_->raw(), 0);
  EXPECT_EQ(Describe(backend_->PrimaryScreen()), Describe({0, 0, width, height}));

  // The desktop's Xft.dpi wins; without it the screen's size in millimetres decides. The
  // resource database is read when connecting, hence a new back-end for each case.
  const int physical =
      static_cast<int>(std::lround(width * 25.4 / DisplayWidthMM(probe_->raw(), 0)));
  struct Case {
    const char* resources;  // null: none
    int ppi;
  } cases[] = {
      {nullptr, physical}, {"Xft.dpi:\t144\n", 144}, {"Xft.antialias: 1\nXft.dpi: 120.4\n", 120}};
  Window root = probe_->root();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources ? c.resources : "no resources");
    if (c.resources)
      XChangeProperty(probe_->raw(), root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(c.resources),
                      static_cast<int>(strlen(c.resources)));
    else
      XDeleteProperty(probe_->raw(), root, XA_RESOURCE_MANAGER);
    probe_->Sync();
    EXPECT_EQ(be::Backend::Create()->PixelsPerInch(), c.ppi);
  }
  XDeleteProperty(probe_->raw(), root, XA_RESOURCE_MANAGER);
  probe_->Sync();
}

// --- The event loop ------------------------------------------------------------------------------

TEST_F(BackendTest, TimersFireOnceInOrderAndCanBeStopped) {
  std::vector<std::string> fired;
  be::TimerId late = 0;
  backend_->StartTimer(60, [&] { fired.push_back("60"); });
  late = backend_->StartTimer(90, [&] { fired.push_back("90"); });
  be::TimerId stopped = backend_->StartTimer(30, [&] { fired.push_back("stopped"); });
  backend_->StartTimer(20, [&] {
    fired.push_back("20");
    backend_->StopTimer(late);  // stopping from a callback
    backend_->StartTimer(0, [&] { fired.push_back("started by 20"); });
  });
  backend_->StopTimer(stopped);
  backend_->StopTimer(12345);  // unknown ids are ignored
  WaitUntil([] { return false; }, 200);
  EXPECT_EQ(fired, (std::vector<std::string>{"20", "started by 20", "60"}));
}

TEST_F(BackendTest, IdleWaitSleepsUntilTheNextTimer) {
  // Let the window manager finish with windows of earlier tests, whose events would wake us.
  WaitUntil([] { return false; }, 100);
  bool fired = false;
  backend_->StartTimer(300, [&] { fired = true; });
  timespec cpu0, cpu1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  auto start = Clock::now();
  int calls = 0;
  while (!fired && calls < 1000) {
    backend_->ProcessMessages(true);
    ++calls;
  }
  auto elapsed = Clock::now() - start;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
  double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
  EXPECT_TRUE(fired);
  EXPECT_LE(calls, 2) << "the wait woke up without anything to do";
  // Never early; late only as much as a busy machine makes it (a wait that missed the timer
  // would last until some other event, if any).
  EXPECT_GE(elapsed, std::chrono::milliseconds(295));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_LT(cpuMs, 50) << "waiting used the processor";
}

TEST_F(BackendTest, EndSessionSignalRunsTheHandlerFromTheLoop) {
  for (int sig : {SIGTERM, SIGHUP}) {
    int calls = 0;
    backend_->SetEndSessionHandler([&] { ++calls; });
    raise(sig);
    EXPECT_EQ(calls, 0) << "never from the signal handler itself";
    auto start = Clock::now();
    backend_->ProcessMessages(true);  // no timers: only the signal can end this wait
    EXPECT_EQ(calls, 1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  }
}

// --- Opening documents ---------------------------------------------------------------------------

class OpenDocumentTest : public BackendTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/opener.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_, savedPath_;
};

TEST_F(OpenDocumentTest, AddressIsOneArgumentAndTheCallDoesNotWait) {
  // A stand-in opener that reports its arguments and then, like xdg-open waiting for a browser,
  // takes its time.
  std::string out = dir_ + "/args";
  std::ofstream(dir_ + "/xdg-open") << "#!/bin/sh\nexec >/dev/null 2>&1\n"
                                    << "printf '%s\\n' \"$#\" \"$@\" > " << out << ".tmp\n"
                                    << "mv " << out << ".tmp " << out << "\nsleep 30\n";
  chmod((dir_ + "/xdg-open").c_str(), 0755);
  setenv("PATH", (dir_ + ":" + savedPath_).c_str(), 1);

  const std::string address = "https://example.org/a b?x=1&y=$(touch gotcha);`id` 'q'";
  auto start = Clock::now();
  backend_->OpenDocument(nullptr, address);
  // Waiting for the opener would take its 30 s; a busy machine takes a second at most.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

  std::string args;
  EXPECT_TRUE(WaitUntil([&] {
    std::ifstream in(out);
    args.assign(std::istreambuf_iterator<char>(in), {});
    return !args.empty();
  }));
  EXPECT_EQ(args, "1\n" + address + "\n");

  // No child of ours is left behind, not even as a zombie: the opener belongs to init now.
  std::vector<std::string> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      char state;
      long ppid;
      if (rest >> state >> ppid && ppid == getpid()) children.push_back(line);
    }
    closedir(proc);
  }
  EXPECT_TRUE(children.empty()) << ::testing::PrintToString(children);
}

TEST_F(OpenDocumentTest, MissingOpenerIsIgnored) {
  setenv("PATH", dir_.c_str(), 1);  // no xdg-open anywhere
  EXPECT_NO_THROW(backend_->OpenDocument(nullptr, "https://example.org/"));
}

// --- Odds and ends -------------------------------------------------------------------------------

TEST(ProgramFilePath, IsThisTestProgram) {
  std::string path = be::ProgramFilePath();
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "backend_x11_test");
}

}  // namespace
