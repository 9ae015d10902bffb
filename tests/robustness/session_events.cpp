// How Crossmet ends when the session around it ends, for the cases tests/gui does not cover:
// the X server going away (with the ruler, and with the modal About box, shown), SIGHUP while
// the About box is shown, and repeated link clicks leaving no zombie children. Each case starts
// the program as its own process; the X server case on a private Xvfb that the test kills.
// Start reading at the tests at the bottom.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ruler_session.h"

namespace {

using gui::Point;
using ruler::kCrossmet;
using ruler::Ruler;

constexpr Point kLink{30, 95};  // on the About box, in its client area

std::string TempDir() {
  char pattern[] = "/tmp/session-events-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir != nullptr ? dir : "/tmp";
}

// Processes whose parent is `parent` and whose state is Z, as "pid (name)".
std::vector<std::string> ZombieChildren(pid_t parent) {
  std::vector<std::string> zombies;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  while (dirent* entry = readdir(proc.get())) {
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // pid (comm) state ppid ...; comm may hold blanks, so parse from the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state == 'Z') zombies.push_back(stat.substr(0, close + 1));
  }
  return zombies;
}

// Clicks "?" and waits for the About box to be shown.
gui::Result<gui::WindowId> OpenAbout(gui::Display& d, Ruler& ruler) {
  gui::Click(d, ruler.ButtonCentre("?"));
  return gui::WaitForWindow(d, gui::WindowQuery(ruler.process().pid(), kCrossmet.aboutCaption));
}

// A private X server without a window manager, on a display number nobody uses.
class PrivateServer {
 public:
  PrivateServer() {
    for (int n = 40 + getpid() % 200; n < 400 && name_.empty(); ++n) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0) continue;
      auto server = gui::Process::Start("/usr/bin/Xvfb", {":" + std::to_string(n), "-nolisten",
                                                          "tcp", "-screen", "0", "640x480x24"});
      if (!server) continue;
      server_ = std::make_unique<gui::Process>(std::move(*server));
      name_ = ":" + std::to_string(n);
    }
  }
  // Waits until the server answers; false if it never does.
  bool Ready() {
    return !name_.empty() &&
           gui::WaitUntil([&] { return access(Socket().c_str(), F_OK) == 0; }, gui::Deadline(10));
  }
  const std::string& name() const { return name_; }
  void Kill() { server_->Kill(); }

 private:
  std::string Socket() const { return "/tmp/.X11-unix/X" + name_.substr(1); }
  std::string name_;
  std::unique_ptr<gui::Process> server_;
};

class SessionEvents : public ::testing::Test {
 protected:
  gui::Display d_;
  gui::ScopedWatchdog watchdog_{120};
};

// The server dies under the main loop and under the About box's modal loop alike; either way
// the program must notice and end by itself instead of waiting forever on a dead connection.
TEST_F(SessionEvents, XServerGoingAwayEndsTheProgram) {
  for (const bool aboutShown : {false, true}) {
    SCOPED_TRACE(aboutShown ? "About box shown" : "ruler shown");
    PrivateServer server;
    ASSERT_TRUE(server.Ready()) << "no private Xvfb";
    gui::ProcessOptions options;
    options.env = {{"DISPLAY", server.name()}};
    auto program = gui::Process::Start(CROSSMET_PATH, options);
    GUI_ASSERT_OK(program);
    {
      // Our own connection must be gone before the server is, or Xlib would end this test.
      gui::Display d(server.name(), /*wait_for_window_manager=*/false);
      auto window = gui::WaitForWindow(d, gui::WindowQuery(program->pid(), "Crossmet"));
      GUI_ASSERT_OK(window);
      if (aboutShown) {
        const auto client = gui::ClientRect(d, *window);
        ASSERT_TRUE(client);
        const Point corner = kCrossmet.buttons.at("?");
        gui::Click(d, {client->x + corner.x + 12, client->y + corner.y + 12});
        GUI_ASSERT_OK(
            gui::WaitForWindow(d, gui::WindowQuery(program->pid(), kCrossmet.aboutCaption)));
      }
    }
    server.Kill();
    const auto code = program->WaitExit(gui::Deadline(5));
    ASSERT_TRUE(code) << "still running 5 s after the X server went away";
    EXPECT_NE(program->Stderr().find("Lost the connection to X display"), std::string::npos)
        << program->Stderr();
  }
}

TEST_F(SessionEvents, HangUpWhileTheAboutBoxIsShownEndsWithExitCodeZero) {
  Ruler ruler(d_, kCrossmet);
  GUI_ASSERT_OK(ruler.Start());
  GUI_ASSERT_OK(OpenAbout(d_, ruler));
  ruler.process().Signal(SIGHUP);
  EXPECT_EQ(ruler.process().WaitExit(gui::Deadline(5)), 0);
  EXPECT_EQ(ruler.process().Stderr(), "");
}

TEST_F(SessionEvents, RepeatedLinkClicksLeaveNoZombies) {
  // An opener of our own, first on the path, that notes each address it is handed.
  const std::string dir = TempDir();
  const std::string record = dir + "/opened";
  std::ofstream(dir + "/xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << record << "'\n";
  chmod((dir + "/xdg-open").c_str(), 0755);
  gui::ProcessOptions options;
  options.env = {{"PATH", dir + ":/usr/bin:/bin"}};
  Ruler ruler(d_, kCrossmet, options);
  GUI_ASSERT_OK(ruler.Start());
  constexpr int kClicks = 10;
  for (int i = 0; i < kClicks; ++i) {
    auto box = OpenAbout(d_, ruler);
    GUI_ASSERT_OK(box);
    GUI_ASSERT_OK(gui::WaitFor(
        "the About box to be active", [&] { return gui::ActiveWindow(d_) == *box; },
        gui::Deadline()));
    const auto client = gui::ClientRect(d_, *box);
    ASSERT_TRUE(client);
    gui::Click(d_, {client->x + kLink.x, client->y + kLink.y});
    GUI_ASSERT_OK(gui::WaitUnmapped(d_, *box));
  }
  auto opened = [&] {
    std::ifstream in(record);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  };
  GUI_ASSERT_OK(gui::WaitFor(
      "every opener to have run", [&] { return opened() == kClicks; }, gui::Deadline()));
  // The openers have finished; give a zombie the moment it would need to appear.
  usleep(200 * 1000);
  const auto zombies = ZombieChildren(ruler.process().pid());
  EXPECT_TRUE(zombies.empty()) << zombies.size() << " zombie children, e.g. " << zombies[0];
  EXPECT_TRUE(ruler.process().Running());
  ruler.process().Signal(SIGTERM);
  EXPECT_EQ(ruler.process().WaitExit(), 0);
}

}  // namespace
