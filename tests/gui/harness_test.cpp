// Self-test of the GUI test harness (harness.h). Runs on a private Xvfb + openbox session
// (scripts/with-xsession.sh) and checks the harness against plain X: helper windows created
// here, rectangles drawn with Xlib, events selected on our own windows, and /bin/sh children.
// Start with WindowTest, which shows the usual flow: create, show, find, measure.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
// Xlib after gtest: its macros (Status, None, Bool) must not reach gtest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using gui::Direction;
using gui::Point;
using gui::Rect;
using gui::Rgb;

// Rgb packs a colour as 0xRRGGBB. The three fills differ from each other and from black and white,
// so the colour of one pixel tells which window is in front there.
constexpr Rgb kRed = 0xC00000;
constexpr Rgb kBlue = 0x0000C0;
constexpr Rgb kGreen = 0x00A000;

// The steady clock keeps the timing bounds below valid even if the wall clock is set during a
// test.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---------------------------------------------------------------------------------------------
// Processes: no display needed.

gui::Process StartShell(const std::string& script, gui::ProcessOptions options = {}) {
  // The script goes in front of the caller's own arguments, which the shell then sees as $0, $1
  // and so on. `options` is a copy, so the caller's stays as it was.
  options.args.insert(options.args.begin(), {"-c", script});
  auto p = gui::Process::Start("/bin/sh", options);
  // An ASSERT macro needs a function returning void, so a failed start is thrown instead, and
  // gtest reports the exception as a failure of the running test.
  if (!p) throw std::runtime_error(p.error());
  // `*p` is an lvalue, so without the move this return would ask for a copy of the Process.
  return std::move(*p);
}

// `expected` is the exit code itself, or 128 plus the signal number for a child that a signal
// ended: SIGTERM is 15, so 143.
struct ExitCase {
  const char* script;
  int expected;
};

class ProcessExitTest : public ::testing::TestWithParam<ExitCase> {};

// WaitExit has to come first, as it reaps the child. From then on the kernel may give the pid to
// another process, which is why Signal must refuse rather than send.
TEST_P(ProcessExitTest, ExitStatusMapsCodesAndSignals) {
  gui::Process p = StartShell(GetParam().script);
  EXPECT_EQ(p.WaitExit(), GetParam().expected);
  EXPECT_FALSE(p.Running());
  EXPECT_FALSE(p.Signal(SIGTERM)) << "a reaped process cannot be signalled";
}

// `$$` is the shell's own pid, so the last two scripts end the shell by a signal, giving 143 and
// 137. 255 is the largest code an exit status can carry.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessExitTest,
                         ::testing::Values(ExitCase{"exit 0", 0}, ExitCase{"exit 3", 3},
                                           ExitCase{"exit 255", 255},
                                           ExitCase{"kill -TERM $$", 128 + SIGTERM},
                                           ExitCase{"kill -KILL $$", 128 + SIGKILL}));

// The two writes to stderr must come back joined in order, with no newline added after the last
// one, and stay readable although the exit code is not zero.
TEST(ProcessTest, CapturesStdoutAndStderrSeparately) {
  gui::Process p = StartShell("echo out; echo err >&2; printf 'more err' >&2; exit 3");
  ASSERT_EQ(p.WaitExit(), 3);
  EXPECT_EQ(p.Stdout(), "out\n");
  EXPECT_EQ(p.Stderr(), "err\nmore err");
}

TEST(ProcessTest, OptionsReachTheChild) {
  gui::ProcessOptions options;
  // PATH is given explicitly because the script runs `tr`, which the shell has to look up.
  options.env = {{"GUI_HARNESS_VAR", "set here"}, {"PATH", "/usr/bin:/bin"}};
  options.unset_env = {"HOME"};
  options.argv0 = "renamed-shell";
  options.working_dir = "/usr";
  // `${HOME-unset}` prints "unset" only if HOME does not exist; an empty HOME would print nothing.
  // The kernel separates the arguments in cmdline with NUL bytes, which `tr` turns into spaces so
  // that they can be compared as text.
  gui::Process p = StartShell(
      "printf '%s|%s|%s|' \"$GUI_HARNESS_VAR\" \"${HOME-unset}\" \"$(pwd)\"; "
      "tr '\\0' ' ' < /proc/$$/cmdline",
      options);
  ASSERT_EQ(p.WaitExit(), 0) << p.Stderr();
  // rfind with position 0 matches only at the start, so this is a prefix test. What follows the
  // prefix is the script's own text, as it is part of the command line.
  EXPECT_EQ(p.Stdout().rfind("set here|unset|/usr|renamed-shell -c ", 0), 0u) << p.Stdout();
}

TEST(ProcessTest, CopyAsRunsARenamedCopyAndRemovesIt) {
  gui::ProcessOptions options;
  options.copy_as = "copied-shell";
  // Kept outside the block, because the path is needed after the Process is gone.
  std::string copy;
  {
    gui::Process p = StartShell("readlink /proc/$$/exe", options);
    copy = p.executable();
    ASSERT_EQ(p.WaitExit(), 0) << p.Stderr();
    EXPECT_EQ(p.Stdout(), copy + "\n");
    EXPECT_EQ(std::filesystem::path(copy).filename(), "copied-shell");
    // The program that ran must not be the one under /bin, whatever its file name says.
    EXPECT_NE(copy.rfind("/bin/", 0), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(copy)) << "the copy outlives its Process";
}

TEST(ProcessTest, WaitExitReturnsEmptyAtTheDeadlineAndSignalEndsTheProcess) {
  // `exec` replaces the shell with sleep, so the pid that gets the signal is the sleeping process
  // itself and no grandchild is left behind.
  gui::Process p = StartShell("exec sleep 30");
  auto start = std::chrono::steady_clock::now();
  // An empty result means only that the deadline passed: the child keeps running, and a later
  // WaitExit can still collect its status, as the end of this test does.
  EXPECT_EQ(p.WaitExit(gui::Deadline(0.3)), std::nullopt);
  EXPECT_GE(SecondsSince(start), 0.3);
  // The upper bound leaves room for a slow machine but stays far below the 30 seconds of the
  // sleep, so waiting for the child's own end would fail here.
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_TRUE(p.Running());
  ASSERT_TRUE(p.Signal(SIGTERM));
  EXPECT_EQ(p.WaitExit(), 128 + SIGTERM);
}

TEST(ProcessTest, DestructionKillsAndReapsARunningChild) {
  pid_t pid;
  {
    gui::Process p = StartShell("exec sleep 30");
    pid = p.pid();
    // Signal 0 delivers nothing and only asks whether the pid exists. Without this check the later
    // ESRCH could come from a child that never ran.
    ASSERT_EQ(::kill(pid, 0), 0);
  }
  // Reaped, not a zombie: the pid no longer exists at all.
  EXPECT_EQ(::kill(pid, 0), -1);
  // ESRCH means there is no such process; a pid that exists but may not be signalled would give
  // EPERM.
  EXPECT_EQ(errno, ESRCH);
}

// The moved-from `a` is destroyed after `b`, so it must no longer act on the child. The exit
// status and the captured output both have to be reachable through `b`.
TEST(ProcessTest, MovedProcessKeepsOwnershipOfTheChild) {
  gui::Process a = StartShell("echo moved; exit 4");
  gui::Process b = std::move(a);
  EXPECT_EQ(b.WaitExit(), 4);
  EXPECT_EQ(b.Stdout(), "moved\n");
}

// A sanitizer's report starts at its first line, whatever the program wrote before it.
TEST(ProcessTest, SanitizerReportsAreFoundFromTheirFirstLine) {
  struct Case {
    const char* output;
    const char* report;  // empty: none
  };
  // The first case has an ordinary line before the report, which must be cut off. The third has no
  // `==pid==` prefix and is known by "runtime error:". The fourth contains "Error:" but comes from
  // no sanitizer, so it must yield nothing.
  const Case cases[] = {
      {"note\n==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x1\n    #0 f\n",
       "==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x1\n    #0 f\n"},
      {"==7==ERROR: LeakSanitizer: detected memory leaks\n",
       "==7==ERROR: LeakSanitizer: detected memory leaks\n"},
      {"a.cpp:3:9: runtime error: signed integer overflow\nSUMMARY: x\n",
       "a.cpp:3:9: runtime error: signed integer overflow\nSUMMARY: x\n"},
      {"Application Error: cannot open the display\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(gui::FindSanitizerReport(c.output), c.report) << c.output;
}

TEST(ProcessTest, AProcessThatReportedToASanitizerFailsTheTestAtItsEnd) {
  // The inner braces end the life of `p` inside the checked statement, so a failure raised by its
  // destructor is caught too. The macro wants exactly one nonfatal failure with this text. The
  // shell itself exits with 0, so only what it wrote to stderr can cause it.
  EXPECT_NONFATAL_FAILURE(
      {
        gui::Process p = StartShell("echo '==9==ERROR: LeakSanitizer: detected memory leaks' >&2");
        p.WaitExit();
      },
      "LeakSanitizer: detected memory leaks");
}

// A program that cannot be started is an error from Start itself, not a child with a failing exit
// code, and the message has to name the path.
TEST(ProcessTest, StartFailsWithAReasonForAMissingProgram) {
  auto p = gui::Process::Start("/nonexistent/program");
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().find("/nonexistent/program"), std::string::npos) << p.error();
  // Taking the value of a failed result throws, so a test that forgets to check stops there
  // instead of using a Process that does not exist.
  EXPECT_THROW(p.value(), std::logic_error);
}

// ---------------------------------------------------------------------------------------------
// Waiting.

TEST(WaitTest, ExpiryIsReportedWithTheWaitedForThing) {
  auto start = std::chrono::steady_clock::now();
  gui::Outcome result = gui::WaitFor(
      "the impossible", [] { return false; }, gui::Deadline(0.3));
  double waited = SecondsSince(start);
  ASSERT_FALSE(result);
  // The message must carry both the caller's description and the fact of the timeout, since a
  // failing test may print nothing else.
  EXPECT_NE(result.error().find("the impossible"), std::string::npos) << result.error();
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
  EXPECT_GE(waited, 0.3);
  EXPECT_LT(waited, 5.0);
}

TEST(WaitTest, PollsUntilTheConditionHolds) {
  int polls = 0;
  auto start = std::chrono::steady_clock::now();
  // The condition is false four times and true on the fifth call. The exact count below also shows
  // that it is not called again once it has held.
  EXPECT_TRUE(gui::WaitUntil([&] { return ++polls == 5; }, gui::Deadline()));
  EXPECT_EQ(polls, 5);
  EXPECT_LT(SecondsSince(start), 5.0) << "returned at once, not at the deadline";
}

TEST(WatchdogDeathTest, AbortsAHungTestWithAMessage) {
  // In this style gtest runs the test binary anew for the child instead of only forking, which is
  // the dependable way when threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        gui::ScopedWatchdog watchdog(0.2, "sleepy step");
        std::this_thread::sleep_for(std::chrono::seconds(30));
      },
      "sleepy step still running");
}

// ---------------------------------------------------------------------------------------------
// On the display.

// Saves a screenshot at the first failure of each test, while the test's windows still exist,
// and prints where it is.
class ScreenshotOnFailure : public ::testing::EmptyTestEventListener {
  // gtest calls this before each test's body, so the name and the flag are fresh for every test.
  void OnTestStart(const ::testing::TestInfo& info) override {
    // Taken here: gtest holds its lock while reporting a failure, so asking it then deadlocks.
    name_ = std::string(info.test_suite_name()) + "." + info.name();
    // Parameterized tests have slashes in their names, as in
    // Cases/ClickTest.ButtonEventsArriveAtTheClickedPoint/Double. Replaced by underscores, they
    // cannot be taken for directories in the screenshot's name.
    std::replace(name_.begin(), name_.end(), '/', '_');
    saved_ = false;
  }
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    // Successes arrive here as well in principle, hence the check. The process and waiting tests
    // can run with no display at all, and then there is nothing to capture.
    if (!result.failed() || saved_ || !std::getenv("DISPLAY")) return;
    // Set before the attempt, so that one which goes wrong is not repeated at the next failure of
    // the same test.
    saved_ = true;
    // The listener cannot reach the fixture's connection, so it opens one of its own for the time
    // of the capture.
    gui::Display d;
    std::printf("screenshot at the failure: %s\n", gui::SaveScreenshot(d, name_).c_str());
  }
  std::string name_;
  bool saved_ = false;
};
// The initializer runs before main, so the listener is in place before the first test. gtest takes
// ownership of it, which is why nothing here deletes it.
const bool kScreenshotOnFailure = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ScreenshotOnFailure);
  return true;
}();

// One connection per test, and a watchdog against a hang.
class ScreenTest : public ::testing::Test {
 protected:
  // Waits for an event of `type` on `w`; earlier events of other types stay queued.
  std::optional<XEvent> WaitForEvent(gui::WindowId w, int type,
                                     const gui::Deadline& deadline = gui::Deadline()) {
    XEvent event;
    // The check does not block, so the deadline stays in charge, and it removes the event it
    // returns: a second call gives the next one. It also finds ClientMessage events, which no
    // event mask covers.
    if (gui::WaitUntil([&] { return XCheckTypedWindowEvent(d.raw(), w, type, &event) != 0; },
                       deadline))
      return event;
    return std::nullopt;
  }

  // XSelectInput replaces this connection's whole mask for the window, so StructureNotifyMask is
  // added each time to keep map and configure events coming. The sync makes the server apply the
  // selection before any input is generated; earlier events would not be delivered.
  void Select(gui::WindowId w, long mask) {
    XSelectInput(d.raw(), w, mask | StructureNotifyMask);
    d.Sync();
  }

  // Members of derived fixtures and windows local to a test body are destroyed before this
  // connection, so they can still use it when they clean up.
  gui::Display d;
  // Declared after the connection, so it is destroyed first. It covers the whole test body with a
  // limit of 120 seconds.
  gui::ScopedWatchdog watchdog{120, "screen test"};
};

using WindowTest = ScreenTest;

TEST_F(WindowTest, HelperWindowIsFoundByPidAndTitleWhereItWasAsked) {
  // This is the client area alone. The manager's frame lies around it, which is why ClientRect
  // must equal it exactly while FrameRect is larger.
  const Rect where{100, 120, 200, 150};
  gui::HelperWindow w(d, where, kRed, "harness red");
  GUI_ASSERT_OK(w.Show());

  auto found = gui::WaitForWindow(d, {getpid(), "harness red"});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, w.id());
  EXPECT_EQ(gui::ClientRect(d, w.id()), where);

  // The frame the window manager put around it, seen two ways: its extents property and the
  // geometry of the reparenting frame window.
  auto extents = gui::GetFrameExtents(d, w.id());
  ASSERT_TRUE(extents);
  EXPECT_GT(extents->top, extents->bottom) << "a title bar above";
  auto frame = gui::TopLevelAncestor(d, w.id());
  ASSERT_TRUE(frame);
  EXPECT_NE(*frame, w.id()) << "openbox reparents";
  // FrameRect is asked about the client, and the other side measures the frame window directly;
  // the two must agree on the same rectangle.
  EXPECT_EQ(gui::FrameRect(d, w.id()), gui::ClientRect(d, *frame));

  // The pixels at the client's corners are ours, those just outside belong to the frame.
  auto image = gui::Capture(d, *gui::FrameRect(d, w.id()));
  ASSERT_TRUE(image) << image.error();
  // At takes screen coordinates, not offsets into the image. The far corners are the last pixels
  // inside: 100 + 200 - 1 = 299 and 120 + 150 - 1 = 269.
  for (Point p : {Point{100, 120}, Point{299, 120}, Point{100, 269}, Point{299, 269}})
    EXPECT_EQ(gui::Hex(image->At(p)), gui::Hex(kRed)) << p;
  // One pixel beyond each side: left 99, right 300, above 119, below 270.
  for (Point p : {Point{99, 150}, Point{300, 150}, Point{150, 119}, Point{150, 270}})
    EXPECT_NE(gui::Hex(image->At(p)), gui::Hex(kRed)) << p;
  // The capture spans the whole frame, so 200 * 150 = 30000 means that no part of the client is
  // covered and that the frame itself has no pixel of this red.
  EXPECT_EQ(gui::CountPixels(*image, kRed), where.width * where.height);
}

TEST_F(WindowTest, QueriesTellWindowsApartAndAmbiguityIsAFailure) {
  gui::HelperWindow first(d, {50, 50, 100, 80}, kRed, "first");
  gui::HelperWindow second(d, {300, 50, 100, 80}, kBlue, "second");
  // Never shown in this test, so that it exists on the server without being on the screen.
  gui::HelperWindow hidden(d, {550, 50, 100, 80}, kGreen, "hidden");
  GUI_ASSERT_OK(first.Show());
  GUI_ASSERT_OK(second.Show());

  EXPECT_EQ(gui::FindWindows(d, {getpid(), "second"}), std::vector<gui::WindowId>{second.id()});
  EXPECT_EQ(gui::FindWindows(d, {getpid(), "hidden"}), std::vector<gui::WindowId>{});
  // With the third field false, windows that are not shown count as well; left at its default, as
  // in the line before, the same query finds nothing.
  EXPECT_EQ(gui::FindWindows(d, {getpid(), "hidden", false}),
            std::vector<gui::WindowId>{hidden.id()});
  // No title means any title, so this counts all three helpers of this process.
  auto mine = gui::FindWindows(d, {getpid(), std::nullopt, false});
  EXPECT_EQ(mine.size(), 3u);
  EXPECT_TRUE(gui::FindWindows(d, {getpid() + 1, std::nullopt, false}).empty());

  // Both shown windows match. WaitForWindow must not pick one of them, so it runs into its
  // deadline and fails with the count.
  auto ambiguous = gui::WaitForWindow(d, {getpid()}, gui::Deadline(0.3));
  ASSERT_FALSE(ambiguous);
  EXPECT_NE(ambiguous.error().find("2 windows"), std::string::npos) << ambiguous.error();
  EXPECT_NE(ambiguous.error().find("\"hidden\""), std::string::npos)
      << "the message lists what exists: " << ambiguous.error();

  auto missing = gui::WaitForWindow(d, {getpid(), "no such title"}, gui::Deadline(0.3));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("no window"), std::string::npos) << missing.error();

  // A vanished window reads as empty instead of killing the test with Xlib's default error
  // handler.
  gui::WindowId gone = second.id();
  // The id is saved beforehand because the queries below need it once the window is gone.
  second.Destroy();
  EXPECT_EQ(gui::Title(d, gone), std::nullopt);
  EXPECT_EQ(gui::ClientRect(d, gone), std::nullopt);
  EXPECT_FALSE(gui::Viewable(d, gone));
}

TEST_F(WindowTest, PropertiesAreDecoded) {
  gui::HelperWindow owner(d, {600, 400, 120, 90}, kBlue, "owner");
  gui::HelperWindow w(d, {400, 400, 120, 90}, kRed, "props");
  ::Display* x = d.raw();

  // Set the properties as a program would, then read them back through the harness.
  const unsigned char latin1_title[] = {'G', 'r', 0xF6, 0xDF, 'e'};  // "Größe"
  XChangeProperty(x, w.id(), XA_WM_NAME, XA_STRING, 8, PropModeReplace, latin1_title, 5);
  // With the UTF-8 title gone, Title can only answer from WM_NAME, whose STRING type means
  // Latin-1: the byte 0xF6 has to come back as U+00F6.
  XDeleteProperty(x, w.id(), d.Atom("_NET_WM_NAME"));
  // The length is in bytes, not characters: "icön" has four letters, but ö takes two bytes in
  // UTF-8.
  XChangeProperty(x, w.id(), d.Atom("_NET_WM_ICON_NAME"), d.Atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("icön"), 5);
  long motif[5] = {2, 0, 0, 0, 0};
  // For format 32, Xlib expects an array of long even where long has 64 bits, hence the element
  // type here and for the icon.
  XChangeProperty(x, w.id(), d.Atom("_MOTIF_WM_HINTS"), d.Atom("_MOTIF_WM_HINTS"), 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
  // Two icons, 2x1 and 1x1.
  long icon[] = {2, 1, long(0xFF112233), long(0x80445566), 1, 1, long(0xFFFFFFFF)};
  // Each icon is its width, its height and then its pixels: 2 + 2 longs for the 2x1 icon and 2 + 1
  // for the 1x1 one, which makes 7.
  XChangeProperty(x, w.id(), d.Atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(icon), 7);
  XSetTransientForHint(x, w.id(), owner.id());
  XWMHints hints{};
  // Readers ignore window_group unless its flag is set.
  hints.flags = WindowGroupHint;
  hints.window_group = owner.id();
  XSetWMHints(x, w.id(), &hints);
  // A program may write _NET_WM_STATE itself only before the window is mapped; the manager reads
  // it at that moment and maintains it afterwards. So this has to stay ahead of Show.
  Atom above = d.Atom("_NET_WM_STATE_ABOVE");
  XChangeProperty(x, w.id(), d.Atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&above), 1);
  GUI_ASSERT_OK(owner.Show());
  GUI_ASSERT_OK(w.Show());

  EXPECT_EQ(gui::Title(d, w.id()), "Gr\u00f6\u00dfe");
  // Unlike Title, NetWmName reads only its own property and does not fall back.
  EXPECT_EQ(gui::NetWmName(d, w.id()), std::nullopt);
  EXPECT_EQ(gui::GetText(d, w.id(), "_NET_WM_ICON_NAME"), "ic\u00f6n");
  auto wm_class = gui::WmClass(d, w.id());
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "gui-harness");
  EXPECT_EQ(wm_class->klass, "GuiHarness");
  EXPECT_EQ(gui::MotifWmHints(d, w.id()), (std::array<long, 5>{2, 0, 0, 0, 0}));
  auto icons = gui::NetWmIcon(d, w.id());
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].width, 2);
  EXPECT_EQ(icons[0].height, 1);
  EXPECT_EQ(icons[0].argb, (std::vector<std::uint32_t>{0xFF112233, 0x80445566}));
  EXPECT_EQ(icons[1].argb, (std::vector<std::uint32_t>{0xFFFFFFFF}));
  EXPECT_EQ(gui::TransientFor(d, w.id()), owner.id());
  EXPECT_EQ(gui::WindowGroup(d, w.id()), owner.id());
  EXPECT_EQ(gui::WmPid(d, w.id()), getpid());
  EXPECT_EQ(gui::WmProtocols(d, w.id()), std::vector<std::string>{"WM_DELETE_WINDOW"});

  // Properties the window manager maintains.
  ASSERT_TRUE(gui::WaitFor(
      "the window manager to keep _NET_WM_STATE_ABOVE",
      [&] {
        // The manager rewrites this property in its own time after the map, so it is polled rather
        // than read once.
        auto state = gui::NetWmState(d, w.id());
        return std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE") != state.end();
      },
      gui::Deadline()));
  auto stacking = gui::ClientListStacking(d);
  EXPECT_NE(std::find(stacking.begin(), stacking.end(), w.id()), stacking.end());

  // Absent properties are empty, not errors.
  EXPECT_EQ(gui::WmIconName(d, w.id()), std::nullopt);
  EXPECT_EQ(gui::TransientFor(d, owner.id()), std::nullopt);
}

TEST_F(WindowTest, ServerLogHasMotionsAndMapsInOrderWithTheTimesClientsSee) {
  // Created before the window, so that the window's first map is already in the log.
  gui::ServerLog log(d);
  gui::HelperWindow w(d, {100, 100, 200, 150}, kRed, "logged");
  GUI_ASSERT_OK(w.Show());
  // Another client's view of the motion: its event carries the server's time.
  gui::Display watcher(false);
  // Event masks are kept per connection, so this selection leaves the one on `d` alone.
  XSelectInput(watcher.raw(), w.id(), PointerMotionMask);
  // Without the sync the pointer could move before the server knows of the selection, and the
  // motion event would never come.
  watcher.Sync();
  // Inside the window, which covers x from 100 to 299 and y from 100 to 249.
  gui::MovePointer(d, {150, 160});
  XEvent motion;
  ASSERT_TRUE(gui::WaitUntil(
      [&] { return XCheckTypedWindowEvent(watcher.raw(), w.id(), MotionNotify, &motion) != 0; },
      gui::Deadline()));
  // Only after the watcher has its motion event, so the server has certainly handled the motion
  // before the unmap.
  XUnmapWindow(d.raw(), w.id());
  d.Sync();

  auto entries = log.Entries();
  GUI_ASSERT_OK(entries);
  // In order: our map (openbox maps and unmaps the window too, as it frames it), the motion
  // with the time the watcher was given, our unmap.
  using Kind = gui::ServerLog::Entry::Kind;
  std::string ours, all;
  for (size_t i = 0; i < entries->size(); ++i) {
    const auto& e = (*entries)[i];
    all += gui::Str(e, "; ");
    if (i > 0) {
      EXPECT_LE((*entries)[i - 1].time, e.time) << all;
    }
    // The first entry of our window is taken, and then none until the motion has been seen; that
    // skips the manager's own unmaps and maps while framing. `ours` grows from "map " to "map
    // motion " to "map motion unmap ", after which later entries of the window are ignored.
    if (e.window == w.id() && (ours.empty() || ours == "map motion ")) {
      ours += e.kind == Kind::kMap ? "map " : "unmap ";
    } else if (e.kind == Kind::kMotion && e.pointer == Point{150, 160}) {
      ours += "motion ";
      EXPECT_EQ(e.time, motion.xmotion.time) << all;
    }
  }
  EXPECT_EQ(ours, "map motion unmap ") << all;
  // What came after the first call is in the next.
  const size_t before = entries->size();
  XMapWindow(d.raw(), w.id());
  d.Sync();
  // Mapped before it goes, or the manager may map the next test's window of the same id for it.
  GUI_ASSERT_OK(gui::WaitViewable(d, w.id()));
  entries = log.Entries();
  GUI_ASSERT_OK(entries);
  bool mapped_again = false;
  // Entries gives the whole log again, old entries included, so the new ones begin at the index
  // `before`.
  for (size_t i = before; i < entries->size(); ++i)
    mapped_again |= (*entries)[i].kind == Kind::kMap && (*entries)[i].window == w.id();
  EXPECT_TRUE(mapped_again);
}

TEST_F(WindowTest, ActivationRaisesAndThePixelsShowTheStacking) {
  gui::HelperWindow below(d, {200, 200, 200, 200}, kRed, "below");
  gui::HelperWindow above(d, {300, 300, 200, 200}, kBlue, "above");
  GUI_ASSERT_OK(below.Show());
  GUI_ASSERT_OK(above.Show());
  // The windows cover 200 to 399 and 300 to 499 on both axes, so this point lies in both and shows
  // whichever is on top.
  const Point overlap{350, 350};
  // Blue has to be seen first; otherwise red later would not prove that anything was raised.
  ASSERT_TRUE(gui::WaitForPixel(d, overlap, kBlue));

  gui::Outcome raised = below.Raise();
  ASSERT_TRUE(raised) << raised.error();
  // Read without a wait, so Raise may return success only once the window is active.
  EXPECT_EQ(gui::ActiveWindow(d), below.id());
  // The colour is waited for, since the exposed part is painted some time after the restacking.
  gui::Outcome shown = gui::WaitForPixel(d, overlap, kRed);
  EXPECT_TRUE(shown) << shown.error();

  // Nothing here is green, so the wait uses up its deadline; a short one keeps the test quick.
  gui::Outcome wrong = gui::WaitForPixel(d, overlap, kGreen, gui::Deadline(0.2));
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find(gui::Hex(kRed)), std::string::npos)
      << "the message names the colour seen: " << wrong.error();
}

struct MoveCase {
  const char* name;
  void (*move)(gui::Display&, gui::WindowId, const Rect&);
};

// ScreenTest already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class MoveResizeTest : public ScreenTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveResizeTest, ClientAreaEndsUpAtTheRequestedRect) {
  gui::HelperWindow w(d, {100, 100, 150, 100}, kGreen, "moved");
  GUI_ASSERT_OK(w.Show());
  // Differs from the starting rectangle in position and in both dimensions, so a way that only
  // moves or only resizes fails.
  const Rect target{420, 310, 260, 170};
  GetParam().move(d, w.id(), target);
  gui::Outcome moved =
      gui::WaitForClientRect(d, w.id(), [&](const Rect& r) { return r == target; });
  EXPECT_TRUE(moved) << moved.error();
  // right() and bottom() are one past the end, so this is the last pixel inside, (679, 479). It
  // lies outside the old rectangle, so green here means that the new area has been painted.
  EXPECT_TRUE(gui::WaitForPixel(d, {target.right() - 1, target.bottom() - 1}, kGreen));
}

// Both ways must lead to the same client rectangle, although one asks the manager and the other
// acts on the client window. gtest allows only letters, digits and underscores in the generated
// names.
INSTANTIATE_TEST_SUITE_P(Ways, MoveResizeTest,
                         ::testing::Values(MoveCase{"ThroughTheWindowManager",
                                                    gui::RequestMoveResize},
                                           MoveCase{"OnTheClient", gui::MoveResizeClient}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window mapped inside a frame that does not yet hold it, as kwin maps a new client in a 1x1
// wrapper at 0,0 and only then sizes and moves it: viewable, yet not on the screen. Settling
// there would aim captures and clicks at a place that shows nothing of the window.
TEST_F(WindowTest, AWindowCutOffByItsFrameHasNotSettled) {
  ::Display* dpy = d.raw();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // no manager's frame around the test's own
  const ::Window frame = XCreateWindow(dpy, d.root(), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect, &attributes);
  // Child of the 1x1 frame, so only one pixel of its 60x40 can show.
  const ::Window client = XCreateWindow(dpy, frame, 0, 0, 60, 40, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, 0, nullptr);
  XMapWindow(dpy, client);
  XMapWindow(dpy, frame);
  d.Sync();
  // Viewable means that the window and all its ancestors are mapped. Being clipped by a parent
  // does not count, so this alone cannot tell that a window can be seen.
  ASSERT_TRUE(gui::Viewable(d, client));
  // The result is the reason why the window is not shown whole, and empty when it is.
  const auto cut = gui::NotShownWhole(d, client);
  ASSERT_TRUE(cut);
  EXPECT_NE(cut->find("cuts off"), std::string::npos) << *cut;
  gui::Outcome settled = gui::WaitForSettled(d, client, gui::Deadline(1));
  ASSERT_FALSE(settled);
  EXPECT_NE(settled.error().find("cuts off"), std::string::npos) << settled.error();

  // The frame now has exactly the client's size, so nothing is cut off any more.
  XMoveResizeWindow(dpy, frame, 30, 20, 60, 40);
  d.Sync();
  EXPECT_EQ(gui::NotShownWhole(d, client), std::nullopt);
  settled = gui::WaitForSettled(d, client);
  EXPECT_TRUE(settled) << settled.error();

  // Unmapping the parent makes the client unviewable although the client itself stays mapped.
  XUnmapWindow(dpy, frame);
  d.Sync();
  const auto hidden = gui::NotShownWhole(d, client);
  ASSERT_TRUE(hidden);
  EXPECT_NE(hidden->find("not viewable"), std::string::npos) << *hidden;
  // Destroying the frame destroys the client inside it too.
  XDestroyWindow(dpy, frame);
  d.Sync();
}

// ---------------------------------------------------------------------------------------------
// Pixels.

// A white window with a black bar 137x3 drawn into it, as the ruler draws its bar.
class BarTest : public ScreenTest {
 protected:
  // The bar is drawn only after Show, because X discards drawing on an unmapped window. The wait
  // is for its bottom-right pixel, (346, 342) on the screen. A fatal failure here keeps the test
  // body from running.
  void SetUp() override {
    GUI_ASSERT_OK(window.Show());
    window.FillRect({10, 40, 137, 3}, gui::kBlack);
    ASSERT_TRUE(gui::WaitForPixel(d, {origin.x + 10 + 136, origin.y + 42}, gui::kBlack));
  }
  // Must stay ahead of `bar` and `window`: members are initialized in the order of declaration,
  // and both use it.
  const Point origin{200, 300};
  // The same bar in screen coordinates, (210, 340) with size 137x3, whereas FillRect takes it
  // relative to the window.
  const Rect bar{origin.x + 10, origin.y + 40, 137, 3};
  gui::HelperWindow window{d, {origin.x, origin.y, 300, 100}, gui::kWhite, "bar"};
};

struct RunCase {
  Point start;  // relative to the bar's top-left pixel
  Direction direction;
  int expected;
};

class BarRunTest : public BarTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(BarRunTest, RunLengthOnTheScreenAndOnACapture) {
  const RunCase& c = GetParam();
  Point start{bar.x + c.start.x, bar.y + c.start.y};
  EXPECT_EQ(gui::RunLength(d, start, c.direction, gui::kBlack), c.expected);
  // The capture covers only the window, yet the same screen coordinates are valid for it, so both
  // forms of RunLength get the same start and must agree.
  auto image = gui::Capture(d, *gui::ClientRect(d, window.id()));
  ASSERT_TRUE(image);
  EXPECT_EQ(gui::RunLength(*image, start, c.direction, gui::kBlack), c.expected);
}

// A run includes its starting pixel: from column 100 it takes columns 100 to 136, which is 37. If
// the starting pixel has another colour, the run is 0 even with the bar right beside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarRunTest,
    ::testing::Values(RunCase{{0, 0}, Direction::kRight, 137},   // whole length
                      RunCase{{136, 2}, Direction::kLeft, 137},  // from the other end
                      RunCase{{100, 1}, Direction::kRight, 37},  // from the middle
                      RunCase{{5, 0}, Direction::kDown, 3},      // thickness
                      RunCase{{5, 2}, Direction::kUp, 3},        //
                      RunCase{{-1, 0}, Direction::kRight, 0},    // starts on white
                      RunCase{{137, 0}, Direction::kLeft, 0}));  // just past the end

TEST_F(BarTest, CountAndBoundingBoxLocateTheBar) {
  auto image = gui::Capture(d, *gui::ClientRect(d, window.id()));
  ASSERT_TRUE(image) << image.error();
  // 137 * 3 = 411 pixels: the window holds no other black.
  EXPECT_EQ(gui::CountPixels(*image, gui::kBlack), bar.width * bar.height);
  EXPECT_EQ(gui::BoundingBox(*image, gui::kBlack), bar);
  // A colour that does not occur gives no box at all, not one of zero size.
  EXPECT_EQ(gui::BoundingBox(*image, kRed), std::nullopt);
}

TEST_F(ScreenTest, RunsStopAtTheScreenEdgeAndCapturesMustBeOnScreen) {
  // A black window flush with the bottom-right corner of the screen.
  const Rect corner{d.width() - 40, d.height() - 30, 40, 30};
  gui::HelperWindow w(d, corner, gui::kBlack, "corner");
  GUI_ASSERT_OK(w.Show());
  // Fatal, because the runs below end at the screen edge only if the manager left the window in
  // its corner.
  ASSERT_EQ(gui::ClientRect(d, w.id()), corner);
  EXPECT_EQ(gui::RunLength(d, {corner.x, corner.y + 5}, Direction::kRight, gui::kBlack), 40);
  EXPECT_EQ(gui::RunLength(d, {corner.x + 5, corner.y}, Direction::kDown, gui::kBlack), 30);
  // Columns run from 0 to width - 1, so this start is the first one off the screen.
  EXPECT_EQ(gui::RunLength(d, {d.width(), 0}, Direction::kLeft, gui::kBlack), 0) << "off screen";

  // Half of this area lies beyond the right edge. It has to be refused as a whole, not cut to fit.
  auto off = gui::Capture(d, {d.width() - 10, 0, 20, 20});
  ASSERT_FALSE(off);
  // The message gives the area as WIDTHxHEIGHT+X+Y. The 1270 is width - 10, so this line relies on
  // a screen 1280 pixels wide.
  EXPECT_NE(off.error().find("20x20+1270+0"), std::string::npos) << off.error();
  EXPECT_FALSE(gui::Capture(d, {0, 0, 0, 5}));
  auto image = gui::Capture(d, corner);
  ASSERT_TRUE(image);
  EXPECT_THROW(image->At(corner.x - 1, corner.y), std::out_of_range);
}

// A saved picture reads back, through libpng's reader, as the pixels it was made from.
TEST_F(ScreenTest, SavedPngDecodesToTheCapturedPixels) {
  std::vector<Rgb> pixels;
  // A row of 251 RGB pixels takes 753 bytes, which is no multiple of four, so padding added to or
  // expected at row ends would shift the picture and show up.
  const Rect area{0, 0, 251, 97};
  // Row by row from the top, the order in which the decoded bytes are compared below. The formula
  // gives neighbours different values: (1, 0) is 0x0003D1 and (0, 1) is 0x01FFFF, so swapped
  // channels or axes are noticed.
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x) pixels.push_back(Rgb((x * 977 + y * 131071) & 0xFFFFFF));
  gui::Image image(area, pixels);
  std::string path = testing::TempDir() + "harness_test.png";
  ASSERT_TRUE(gui::SavePng(image, path));

  png_image png{};
  // libpng's simplified reader needs the structure zeroed and the version set before the first
  // call.
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << png.message;
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which computes the buffer from it.
  png.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) << png.message;
  ASSERT_EQ(png.width, 251u);
  ASSERT_EQ(png.height, 97u);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const Rgb read = Rgb(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
    // Fatal, so that a broken picture stops at the first wrong pixel instead of reporting up to
    // 24347 of them.
    ASSERT_EQ(read, pixels[i]) << "pixel " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Input.

using InputTest = ScreenTest;

struct ClickCase {
  const char* name;
  Point offset;  // in the window
  bool twice;
};

class ClickTest : public ScreenTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickTest, ButtonEventsArriveAtTheClickedPoint) {
  const Rect where{300, 200, 160, 120};
  gui::HelperWindow w(d, where, kGreen, "clicks");
  GUI_ASSERT_OK(w.Show());
  // Before the click, since the server sends button events only to clients that have already asked
  // for them.
  Select(w.id(), ButtonPressMask | ButtonReleaseMask);

  const ClickCase& c = GetParam();
  const Point at{where.x + c.offset.x, where.y + c.offset.y};
  if (c.twice)
    gui::DoubleClick(d, at);
  else
    gui::Click(d, at);

  // A double click must arrive as two complete pairs. Each wait removes its event from the queue,
  // so the second round cannot see the first press again.
  for (int i = 0; i < (c.twice ? 2 : 1); ++i) {
    auto press = WaitForEvent(w.id(), ButtonPress);
    ASSERT_TRUE(press) << "press " << i << " did not arrive";
    EXPECT_EQ(press->xbutton.button, 1u);
    // x and y are relative to the window, x_root and y_root to the screen. For the offset {25, 30}
    // they are (25, 30) and (325, 230).
    EXPECT_EQ((Point{press->xbutton.x, press->xbutton.y}), c.offset);
    EXPECT_EQ((Point{press->xbutton.x_root, press->xbutton.y_root}), at);
    ASSERT_TRUE(WaitForEvent(w.id(), ButtonRelease)) << "release " << i << " did not arrive";
  }
}

// The corner cases use the first and the last pixel of the 160x120 window, so a click that is off
// by one lands outside it.
INSTANTIATE_TEST_SUITE_P(Cases, ClickTest,
                         ::testing::Values(ClickCase{"Inside", {25, 30}, false},
                                           ClickCase{"TopLeftPixel", {0, 0}, false},
                                           ClickCase{"BottomRightPixel", {159, 119}, false},
                                           ClickCase{"Double", {80, 60}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, PressAndReleaseAreSeparateAndOtherButtonsWork) {
  const Rect where{300, 200, 160, 120};
  gui::HelperWindow w(d, where, kGreen, "drag");
  GUI_ASSERT_OK(w.Show());
  Select(w.id(), ButtonPressMask | ButtonReleaseMask);

  gui::MovePointer(d, {where.x + 10, where.y + 10});
  gui::PressButton(d, 3);
  auto press = WaitForEvent(w.id(), ButtonPress);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->xbutton.button, 3u);
  XEvent early;
  // Checked without waiting: the press has already arrived, and a release sent along with it would
  // be following.
  EXPECT_FALSE(XCheckTypedWindowEvent(d.raw(), w.id(), ButtonRelease, &early))
      << "no release before ReleaseButton";

  // Released off the window: the implicit grab still delivers it here.
  gui::MovePointer(d, {where.right() + 50, where.y + 10});
  gui::ReleaseButton(d, 3);
  auto release = WaitForEvent(w.id(), ButtonRelease);
  ASSERT_TRUE(release);
  // The pointer is at 460 + 50 = 510 on the screen and the window begins at 300, so the event says
  // 210, beyond the window's width of 160.
  EXPECT_EQ(release->xbutton.x, where.width + 50);
}

TEST_F(InputTest, KeysReachTheActiveWindowWithTheirModifiers) {
  gui::HelperWindow w(d, {300, 200, 160, 120}, kGreen, "keys");
  GUI_ASSERT_OK(w.Show());
  Select(w.id(), KeyPressMask | KeyReleaseMask | FocusChangeMask);
  GUI_ASSERT_OK(w.Raise());
  // Keys go to the window with the input focus, which is a separate thing from being the active
  // window, so it is waited for on its own. A key sent too early would go elsewhere.
  ASSERT_TRUE(gui::WaitFor(
      "keyboard focus on the helper",
      [&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(d.raw(), &focus, &revert);
        return focus == w.id();
      },
      gui::Deadline()));

  struct KeyCase {
    const char* key;
    std::vector<std::string> modifiers;
    unsigned state;
  };
  for (const KeyCase& c : {KeyCase{"Return", {}, 0}, KeyCase{"space", {}, 0},
                           KeyCase{"Escape", {}, 0}, KeyCase{"Tab", {"Shift_L"}, ShiftMask},
                           KeyCase{"a", {"Control_L", "Shift_L"}, ControlMask | ShiftMask}}) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(gui::TapKey(d, c.key, c.modifiers));
    // Modifier presses come first as their own events; find the key itself.
    std::optional<XEvent> press;
    KeyCode expected = XKeysymToKeycode(d.raw(), XStringToKeysym(c.key));
    // Takes presses off the queue until the key itself comes: for "a" the presses of Control_L and
    // Shift_L go first. If it never comes, WaitForEvent runs into its deadline and the loop ends
    // with `press` empty.
    while ((press = WaitForEvent(w.id(), KeyPress)) && press->xkey.keycode != expected) {
    }
    ASSERT_TRUE(press) << "no key press of " << c.key;
    // The mask drops bits such as Num Lock, which depend on the session and not on TapKey.
    EXPECT_EQ(press->xkey.state & (ShiftMask | ControlMask | Mod1Mask), c.state);
  }

  // Every key is up again afterwards: a stuck modifier would spoil later tests.
  char keys[32];
  // The answer has one bit for each of 256 keycodes, set while that key is down.
  XQueryKeymap(d.raw(), keys);
  for (char byte : keys) EXPECT_EQ(byte, 0);

  gui::Outcome unknown = gui::TapKey(d, "NoSuchKeyName");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("NoSuchKeyName"), std::string::npos) << unknown.error();
  // The first modifier is valid and the second is not, so a TapKey that stopped halfway would
  // leave Shift_L pressed.
  gui::Outcome bad_modifier = gui::TapKey(d, "Return", {"Shift_L", "Bogus"});
  EXPECT_FALSE(bad_modifier);
  XQueryKeymap(d.raw(), keys);
  for (char byte : keys) EXPECT_EQ(byte, 0) << "Shift_L was left down";
}

// ---------------------------------------------------------------------------------------------
// Closing through the window manager.

struct CloseCase {
  const char* name;
  void (*close)(gui::Display&, gui::WindowId);
};

class CloseTest : public ScreenTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, TheWindowIsAskedToDelete) {
  // A bystander, there to show that the request does not reach other windows of the same program.
  gui::HelperWindow other(d, {600, 200, 100, 100}, kBlue, "other");
  gui::HelperWindow w(d, {300, 200, 160, 120}, kGreen, "close me");
  GUI_ASSERT_OK(other.Show());
  GUI_ASSERT_OK(w.Show());
  // Alt+F4 goes to whichever window is active, so the target has to be active before the keys are
  // pressed.
  GUI_ASSERT_OK(w.Raise());

  GetParam().close(d, w.id());
  // No Select is needed: a ClientMessage sent to the window reaches its creator without any event
  // mask.
  auto message = WaitForEvent(w.id(), ClientMessage);
  ASSERT_TRUE(message) << "no WM_DELETE_WINDOW arrived";
  EXPECT_EQ(message->xclient.message_type, d.Atom("WM_PROTOCOLS"));
  // The message only asks. The window stays until the program destroys it, so `w` is still valid
  // here.
  EXPECT_EQ(Atom(message->xclient.data.l[0]), d.Atom("WM_DELETE_WINDOW"));
  XEvent stray;
  EXPECT_FALSE(XCheckTypedWindowEvent(d.raw(), other.id(), ClientMessage, &stray))
      << "only the target is asked";
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         ::testing::Values(CloseCase{"NetCloseWindow", gui::RequestClose},
                                           CloseCase{"AltF4",
                                                     [](gui::Display& d, gui::WindowId) {
                                                       // The window id goes unused, since the keys act on
                                                       // the active window. ASSERT_TRUE is allowed because
                                                       // the lambda returns void, but it leaves only the
                                                       // lambda: the test goes on to wait for the message.
                                                       ASSERT_TRUE(gui::PressAltF4(d));
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
