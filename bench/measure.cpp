// Measures X11 programs on the current display: start-up until the window is painted, memory
// (PSS) once idle, the time from a click to the bar's new pixel on screen, and wake-ups while
// idle. Used by bench/run.sh; see bench/README.md.
//
//   measure [--runs N] [--warmup N] [--settle MS] [--idle S] [--reference NAME] [--raw FILE]
//           [--snapshots DIR] [--clicks N] [--click NAME=CX,CY,PX,PY,DX,DY]...
//           [--move-before-release] [--program-display DISPLAY] NAME=PROGRAM...
//
// --program-display: the programs connect there (a proxy adding latency, see delay_proxy.cpp)
// while the measuring connection stays on the display itself.
//
// Clicks: after each start, N XTest clicks at (CX, CY) of the program's window (with
// --move-before-release, each release follows a one-pixel motion); the k-th click
// (k = 1, 2, ...) must turn the pixel at (PX + (k-1)*DX, PY + (k-1)*DY) black. The time from
// the release being sent to that pixel being on screen is the click's latency.
//
// Start-up: the clock starts just before posix_spawn (which returns once the child has exec'd).
// We watch the root window's children: every new top-level window is watched for MapNotify;
// the program's window is the first one mapped that the window manager reparented (or, without
// a window manager, the first one mapped; one found mapped when it is reparented or made is
// taken then, as its MapNotify came before we listened). From then on, the window's pixels are
// read with XGetImage every ~0.2 ms and hashed, until they have not changed for --settle ms.
// "Painted" is the time of the first sample of that final, stable image: the moment the
// finished window was on screen. Nothing is assumed about what a program draws, so the method
// is the same for every program.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Program {
  std::string name, path;
  std::vector<double> mapMs, paintMs, clickMs;
  // Where to click and which pixel each click turns black, in window coordinates.
  bool clicks = false;
  int cx = 0, cy = 0, px = 0, py = 0, dx = 0, dy = 0;
  std::vector<long> pssKb, ussKb;
  long wakeups = -1, voluntary = -1, involuntary = -1;
  int failures = 0;
};

struct Options {
  int runs = 20;
  int warmup = 1;
  int settleMs = 400;
  int idleSeconds = 10;
  std::string reference = "minimal_xft";
  std::string rawFile;
  std::string snapshotDir;
  int clicks = 5;
  // Each release follows a motion of one pixel within the button, as a hand on a mouse makes.
  bool moveBeforeRelease = false;
  // The display the measured programs connect to, when not ours (a slow link's proxy).
  std::string programDisplay;
};

// X errors are expected: windows vanish, and XGetImage fails while a window is not viewable.
int g_xErrors = 0;
int OnXError(Display*, XErrorEvent*) {
  ++g_xErrors;
  return 0;
}

// Waits up to timeoutMs for the next X event; false on time-out.
bool NextEvent(Display* dpy, XEvent* event, double timeoutMs) {
  const double deadline = NowMs() + timeoutMs;
  while (XPending(dpy) == 0) {
    const double left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left) + 1);
  }
  XNextEvent(dpy, event);
  return true;
}

std::uint64_t HashImage(const XImage* image) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the rows' pixels
  const int rowBytes = image->width * image->bits_per_pixel / 8;
  for (int y = 0; y < image->height; ++y) {
    const auto* row =
        reinterpret_cast<const unsigned char*>(image->data) + y * image->bytes_per_line;
    for (int i = 0; i < rowBytes; ++i) h = (h ^ row[i]) * 1099511628211ull;
  }
  return h;
}

// The sum over a process's threads of voluntary and involuntary context switches.
std::optional<std::pair<long, long>> ContextSwitches(pid_t pid) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (!tasks) return std::nullopt;
  long voluntary = 0, involuntary = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(dir + "/" + entry->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        voluntary += std::atol(line.c_str() + 24);
      else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        involuntary += std::atol(line.c_str() + 27);
    }
  }
  closedir(tasks);
  return std::make_pair(voluntary, involuntary);
}

// PSS and USS (private clean + private dirty) in KiB from smaps_rollup.
std::pair<long, long> Memory(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  long pss = -1, priv = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    long kb = 0;
    fields >> key >> kb;
    if (key == "Pss:") pss = kb;
    if (key == "Private_Clean:" || key == "Private_Dirty:") priv += kb;
  }
  return {pss, priv};
}

class Session {
 public:
  explicit Session(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    // The pointer goes to a corner, away from every window: no enter, motion or hint events.
    XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)) - 1,
                 DisplayHeight(dpy_, DefaultScreen(dpy_)) - 1);
    XSync(dpy_, True);
  }

  struct Started {
    pid_t pid = -1;
    ::Window window = 0;
    double mapMs = -1, paintMs = -1;
    std::vector<unsigned char> rgb;  // the final image, 8-bit RGB rows
    int width = 0, height = 0;
    std::string failure;  // why no painted window was found, for the report
  };

  // The measured programs' environment: ours, with DISPLAY replaced where asked.
  void SetProgramDisplay(const std::string& display) {
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env_.push_back(*e);
    env_.push_back("DISPLAY=" + display);
  }

  // Starts one program and follows it until its window is painted and has settled.
  Started Start(const std::string& path, int settleMs) {
    Started s;
    XSync(dpy_, True);  // events of earlier runs are of no interest
    std::set<::Window> created, reparented;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const double t0 = NowMs();
    std::vector<char*> env;
    for (std::string& e : env_) env.push_back(e.data());
    env.push_back(nullptr);
    int error = posix_spawn(&s.pid, path.c_str(), &actions, nullptr, argv,
                            env_.empty() ? environ : env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      std::fprintf(stderr, "measure: cannot start %s: %s\n", path.c_str(), std::strerror(error));
      s.pid = -1;
      return s;
    }

    // Until the program's window is mapped.
    const double deadline = t0 + 10000;
    while (s.window == 0) {
      XEvent e;
      if (!NextEvent(dpy_, &e, deadline - NowMs())) {
        s.failure = Unseen(s.pid, created, reparented);
        return s;
      }
      const double t = NowMs();
      if (e.type == CreateNotify && e.xcreatewindow.parent == root_ &&
          !e.xcreatewindow.override_redirect) {
        ::Window w = e.xcreatewindow.window;
        created.insert(w);
        XSelectInput(dpy_, w, StructureNotifyMask);
        // It may have been mapped before we asked to hear about it.
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy_, w, &a) && a.map_state != IsUnmapped && !HasManager()) {
          s.window = w;
          s.mapMs = NowMs() - t0;
        }
      } else if (e.type == ReparentNotify && created.count(e.xreparent.window) &&
                 e.xreparent.parent != root_) {
        ::Window w = e.xreparent.window;
        reparented.insert(w);
        // Its MapNotify goes only to those who listen to the window itself: when we were slow to
        // act on its CreateNotify (a busy machine), the manager may have mapped it before we
        // listened, and no MapNotify comes. The root's ReparentNotify always comes, after the
        // CreateNotify, so by now we listen: mapped already, it is taken as mapped now.
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy_, w, &a) && a.map_state != IsUnmapped) {
          s.window = w;
          s.mapMs = NowMs() - t0;
        }
      } else if (e.type == MapNotify && e.xmap.event == e.xmap.window &&
                 created.count(e.xmap.window) &&
                 (reparented.count(e.xmap.window) || !HasManager())) {
        s.window = e.xmap.window;
        s.mapMs = t - t0;
      }
    }

    // Pixels, until they have settled.
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, s.window, &a)) {
      s.failure = "its window was gone once mapped";
      return s;
    }
    std::vector<std::pair<double, std::uint64_t>> samples;
    double lastChange = NowMs();
    const double end = NowMs() + 10000;
    while (NowMs() < end) {
      const int errors = g_xErrors;
      XImage* image = XGetImage(dpy_, s.window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
      const double t = NowMs();
      if (image && errors == g_xErrors) {
        const std::uint64_t h = HashImage(image);
        if (samples.empty() || samples.back().second != h) lastChange = t;
        samples.emplace_back(t, h);
      }
      if (image && errors == g_xErrors && t - lastChange >= settleMs) {
        s.width = image->width;
        s.height = image->height;
        for (int y = 0; y < image->height; ++y) {
          for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            for (unsigned long mask : {image->red_mask, image->green_mask, image->blue_mask})
              s.rgb.push_back(static_cast<unsigned char>((pixel & mask) * 255 / mask));
          }
        }
      }
      if (image) XDestroyImage(image);
      if (!samples.empty() && t - lastChange >= settleMs) break;
      while (XPending(dpy_) > 0) {  // nothing to act on, but the queue must not grow
        XEvent e;
        XNextEvent(dpy_, &e);
      }
      timespec pause{0, 200000};
      nanosleep(&pause, nullptr);
    }
    if (samples.empty()) {
      s.failure = "its mapped window could not be read for 10 s";
      return s;
    }
    // The first sample of the final run of equal images.
    size_t first = samples.size() - 1;
    while (first > 0 && samples[first - 1].second == samples.back().second) --first;
    s.paintMs = samples[first].first - t0;
    return s;
  }

  // Clicks `count` times and returns each click's time from the release to its pixel turning
  // black; a click whose pixel does not turn black within 2 s ends the series.
  std::vector<double> Clicks(const Started& s, const Program& p, int count, bool move) {
    std::vector<double> times;
    int rx = 0, ry = 0;
    ::Window child;
    if (s.window == 0 ||
        !XTranslateCoordinates(dpy_, s.window, root_, p.cx, p.cy, &rx, &ry, &child))
      return times;
    XTestFakeMotionEvent(dpy_, -1, rx, ry, CurrentTime);
    for (int k = 0; k < count; ++k) {
      XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
      XSync(dpy_, False);
      timespec pressed{0, 30000000};  // the press handled (a pressed look drawn) before the release
      nanosleep(&pressed, nullptr);
      const int x = p.px + k * p.dx, y = p.py + k * p.dy;
      if (move) XTestFakeMotionEvent(dpy_, -1, rx + 1 - k % 2, ry, CurrentTime);
      XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
      XFlush(dpy_);
      const double t0 = NowMs();
      bool black = false;
      while (!black && NowMs() - t0 < 2000) {
        const int errors = g_xErrors;
        XImage* image = XGetImage(dpy_, s.window, x, y, 1, 1, AllPlanes, ZPixmap);
        black = image && errors == g_xErrors && XGetPixel(image, 0, 0) == 0;
        if (image) XDestroyImage(image);
      }
      if (!black) break;
      times.push_back(NowMs() - t0);
    }
    // Back to the corner, away from every window.
    XTestFakeMotionEvent(dpy_, -1, DisplayWidth(dpy_, DefaultScreen(dpy_)) - 1,
                         DisplayHeight(dpy_, DefaultScreen(dpy_)) - 1, CurrentTime);
    XSync(dpy_, True);
    return times;
  }

  // Ends a program (SIGTERM, SIGKILL if it lingers) and waits until its window is gone.
  void Stop(const Started& s) {
    if (s.pid <= 0) return;
    kill(s.pid, SIGTERM);
    int status;
    const double deadline = NowMs() + 2000;
    while (waitpid(s.pid, &status, WNOHANG) == 0) {
      if (NowMs() > deadline) {
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &status, 0);
        break;
      }
      usleep(1000);
    }
    if (s.window == 0) return;
    const double end = NowMs() + 2000;
    XEvent e;
    while (NextEvent(dpy_, &e, end - NowMs()))
      if (e.type == DestroyNotify && e.xdestroywindow.window == s.window) break;
  }

 private:
  // Why no window was taken for the program's within 10 s: what became of the windows it made.
  std::string Unseen(pid_t pid, const std::set<::Window>& created,
                     const std::set<::Window>& reparented) {
    int status;
    std::string why = waitpid(pid, &status, WNOHANG) == pid ? "it ended" : "it runs";
    why += "; " + std::to_string(created.size()) + " top-level windows made, " +
           std::to_string(reparented.size()) + " reparented";
    for (::Window w : created) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_, w, &a)) continue;
      char id[32];
      std::snprintf(id, sizeof id, "; 0x%lx ", w);
      why += id;
      why += a.map_state == IsViewable   ? "viewable"
             : a.map_state == IsUnmapped ? "unmapped"
                                         : "unviewable";
    }
    return why;
  }

  bool HasManager() {
    if (manager_ < 0) {
      Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      manager_ = XGetWindowProperty(dpy_, root_, check, 0, 1, False, AnyPropertyType, &type,
                                    &format, &count, &after, &data) == Success &&
                 count > 0;
      if (data) XFree(data);
    }
    return manager_ > 0;
  }

  Display* dpy_;
  ::Window root_;
  int manager_ = -1;
  std::vector<std::string> env_;  // empty: ours
};

// The final image as a binary PPM, to check by eye what "painted" was.
void WriteSnapshot(const std::string& file, const Session::Started& s) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return;
  std::fprintf(out, "P6\n%d %d\n255\n", s.width, s.height);
  std::fwrite(s.rgb.data(), 1, s.rgb.size(), out);
  std::fclose(out);
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return T{};
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : static_cast<T>((v[n / 2 - 1] + v[n / 2]) / 2);
}

// The spread of a sample: its first and third quartiles (nearest rank).
template <typename T>
std::pair<T, T> Quartiles(std::vector<T> v) {
  if (v.empty()) return {T{}, T{}};
  std::sort(v.begin(), v.end());
  return {v[(v.size() - 1) / 4], v[(3 * (v.size() - 1) + 3) / 4]};
}

std::string Ratio(double value, double reference) {
  if (reference <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", value / reference);
  return text;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: measure [--runs N] [--warmup N] [--settle MS] [--idle S] "
      "[--reference NAME] [--raw FILE] [--snapshots DIR] [--clicks N] "
      "[--click NAME=CX,CY,PX,PY,DX,DY]... [--move-before-release] [--program-display DISPLAY] "
      "NAME=PROGRAM...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<Program> programs;
  std::vector<std::string> clickArgs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--runs")
      o.runs = std::atoi(value().c_str());
    else if (arg == "--warmup")
      o.warmup = std::atoi(value().c_str());
    else if (arg == "--settle")
      o.settleMs = std::atoi(value().c_str());
    else if (arg == "--idle")
      o.idleSeconds = std::atoi(value().c_str());
    else if (arg == "--reference")
      o.reference = value();
    else if (arg == "--raw")
      o.rawFile = value();
    else if (arg == "--snapshots")
      o.snapshotDir = value();
    else if (arg == "--clicks")
      o.clicks = std::atoi(value().c_str());
    else if (arg == "--click")
      clickArgs.push_back(value());
    else if (arg == "--move-before-release")
      o.moveBeforeRelease = true;
    else if (arg == "--program-display")
      o.programDisplay = value();
    else if (auto eq = arg.find('='); eq != std::string::npos && eq > 0) {
      Program p;
      p.name = arg.substr(0, eq);
      p.path = arg.substr(eq + 1);
      programs.push_back(p);
    } else
      return Usage();
  }
  if (programs.empty() || o.runs < 1 || o.settleMs < 1 || o.idleSeconds < 0 || o.clicks < 0)
    return Usage();
  for (const std::string& click : clickArgs) {
    const auto eq = click.find('=');
    Program* p = nullptr;
    for (Program& candidate : programs)
      if (eq != std::string::npos && candidate.name == click.substr(0, eq)) p = &candidate;
    if (p == nullptr || std::sscanf(click.c_str() + eq + 1, "%d,%d,%d,%d,%d,%d", &p->cx, &p->cy,
                                    &p->px, &p->py, &p->dx, &p->dy) != 6)
      return Usage();
    p->clicks = true;
  }

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "measure: cannot open display\n");
    return 1;
  }
  XSetErrorHandler(OnXError);
  Session session(dpy);
  if (!o.programDisplay.empty()) session.SetProgramDisplay(o.programDisplay);
  FILE* raw = o.rawFile.empty() ? nullptr : std::fopen(o.rawFile.c_str(), "w");
  if (raw) std::fprintf(raw, "run\tprogram\tmap_ms\tpainted_ms\tpss_kib\tuss_kib\tclick_ms\n");

  // Start-up and memory, interleaved so that every program sees the same machine noise.
  for (int run = -o.warmup; run < o.runs; ++run) {
    for (Program& p : programs) {
      Session::Started s = session.Start(p.path, o.settleMs);
      if (run >= 0) {
        if (s.paintMs < 0) {
          ++p.failures;
          std::fprintf(stderr, "measure: %s run %d: no painted window (%s)\n", p.name.c_str(), run,
                       s.failure.c_str());
        } else {
          auto [pss, uss] = Memory(s.pid);
          p.mapMs.push_back(s.mapMs);
          p.paintMs.push_back(s.paintMs);
          p.pssKb.push_back(pss);
          p.ussKb.push_back(uss);
          if (run == 0 && !o.snapshotDir.empty())
            WriteSnapshot(o.snapshotDir + "/" + p.name + ".ppm", s);
          std::vector<double> clicks;
          if (p.clicks && o.clicks > 0) {
            clicks = session.Clicks(s, p, o.clicks, o.moveBeforeRelease);
            if (static_cast<int>(clicks.size()) < o.clicks) {
              ++p.failures;
              std::fprintf(stderr, "measure: %s run %d: a click's pixel never turned black\n",
                           p.name.c_str(), run);
            }
            p.clickMs.insert(p.clickMs.end(), clicks.begin(), clicks.end());
          }
          if (raw) {
            std::fprintf(raw, "%d\t%s\t%.3f\t%.3f\t%ld\t%ld\t", run, p.name.c_str(), s.mapMs,
                         s.paintMs, pss, uss);
            for (size_t k = 0; k < clicks.size(); ++k)
              std::fprintf(raw, "%s%.3f", k ? "," : "", clicks[k]);
            std::fprintf(raw, "\n");
          }
        }
      }
      session.Stop(s);
    }
  }
  if (raw) std::fclose(raw);

  // Idle wake-ups: all programs at once, left alone for a second, then counted.
  if (o.idleSeconds > 0) {
    std::vector<Session::Started> running;
    for (Program& p : programs) running.push_back(session.Start(p.path, o.settleMs));
    sleep(1);
    std::vector<std::optional<std::pair<long, long>>> before;
    for (auto& s : running) before.push_back(ContextSwitches(s.pid));
    sleep(o.idleSeconds);
    for (size_t i = 0; i < programs.size(); ++i) {
      auto after = ContextSwitches(running[i].pid);
      if (before[i] && after) {
        programs[i].voluntary = after->first - before[i]->first;
        programs[i].involuntary = after->second - before[i]->second;
        programs[i].wakeups = programs[i].voluntary + programs[i].involuntary;
      }
    }
    for (auto& s : running) session.Stop(s);
  }

  const Program* ref = nullptr;
  for (const Program& p : programs)
    if (p.name == o.reference) ref = &p;
  const double refPaint = ref ? Median(ref->paintMs) : 0;
  const double refPss = ref ? Median(ref->pssKb) : 0;

  std::printf("Start-up, exec to window painted (ms), %d runs each, interleaved\n", o.runs);
  std::printf("%-14s %8s %8s %8s %8s %8s %10s %8s\n", "program", "median", "q1", "q3", "min", "max",
              "mapped", "ratio");
  for (const Program& p : programs) {
    if (p.paintMs.empty()) {
      std::printf("%-14s %8s\n", p.name.c_str(), "failed");
      continue;
    }
    auto [lo, hi] = std::minmax_element(p.paintMs.begin(), p.paintMs.end());
    auto [q1, q3] = Quartiles(p.paintMs);
    std::printf("%-14s %8.1f %8.1f %8.1f %8.1f %8.1f %10.1f %8s%s\n", p.name.c_str(),
                Median(p.paintMs), q1, q3, *lo, *hi, Median(p.mapMs),
                Ratio(Median(p.paintMs), refPaint).c_str(),
                p.failures ? "  (some runs failed)" : "");
  }
  const double refClick = ref && !ref->clickMs.empty() ? Median(ref->clickMs) : 0;
  bool anyClicks = false;
  for (const Program& p : programs) anyClicks = anyClicks || !p.clickMs.empty();
  if (anyClicks) {
    std::printf(
        "\nClick to pixel, XTest release to the bar's new pixel on screen (ms), %d per run\n",
        o.clicks);
    std::printf("%-14s %8s %8s %8s %8s %8s %8s %8s\n", "program", "clicks", "median", "q1", "q3",
                "min", "max", "ratio");
    for (const Program& p : programs) {
      if (p.clickMs.empty()) continue;
      auto [lo, hi] = std::minmax_element(p.clickMs.begin(), p.clickMs.end());
      auto [q1, q3] = Quartiles(p.clickMs);
      std::printf("%-14s %8zu %8.2f %8.2f %8.2f %8.2f %8.2f %8s\n", p.name.c_str(),
                  p.clickMs.size(), Median(p.clickMs), q1, q3, *lo, *hi,
                  Ratio(Median(p.clickMs), refClick).c_str());
    }
  }
  std::printf("\nMemory once idle (KiB), median of %d runs\n", o.runs);
  std::printf("%-14s %8s %8s %8s %8s %8s\n", "program", "PSS", "min", "max", "USS", "ratio");
  for (const Program& p : programs) {
    if (p.pssKb.empty()) continue;
    auto [lo, hi] = std::minmax_element(p.pssKb.begin(), p.pssKb.end());
    std::printf("%-14s %8ld %8ld %8ld %8ld %8s\n", p.name.c_str(), Median(p.pssKb), *lo, *hi,
                Median(p.ussKb), Ratio(Median(p.pssKb), refPss).c_str());
  }
  if (o.idleSeconds > 0) {
    std::printf("\nIdle wake-ups over %d s (context switches, all threads)\n", o.idleSeconds);
    std::printf("%-14s %8s %10s %12s\n", "program", "total", "voluntary", "involuntary");
    for (const Program& p : programs) {
      if (p.wakeups < 0)
        std::printf("%-14s %8s\n", p.name.c_str(), "exited");
      else
        std::printf("%-14s %8ld %10ld %12ld\n", p.name.c_str(), p.wakeups, p.voluntary,
                    p.involuntary);
    }
  }
  XCloseDisplay(dpy);
  int failures = 0;
  for (const Program& p : programs) failures += p.failures;
  return failures == 0 ? 0 : 1;
}
