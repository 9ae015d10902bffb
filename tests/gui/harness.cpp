// Implementation of the GUI test harness declared in harness.h. Sections follow the header:
// results and time, the connection and its error handler, processes, properties, finding
// windows, geometry, XTest input, pixels and PNG writing, window manager requests, helpers.
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <set>
#include <thread>

// Drives programs under test through a real X server: it starts them as child processes, finds
// their windows, feeds them synthetic input and judges them by window properties, geometry and
// captured pixels. Nearly all waiting is polling: a predicate goes through WaitUntil against a
// Deadline, and a timeout becomes a failed Outcome or Result whose text says what was last seen. X
// errors arrive asynchronously in one process-wide handler, so code that touches windows which may
// vanish opens an ErrorTrap, whose syncs tie errors to its own requests. Where no window manager
// runs, window requests fall back to plain Xlib calls. Window ids are just numbers that another
// program can invalidate between two calls.
extern char** environ;

namespace gui {

// Drops everything above the low 24 bits and pads to six digits, so 0xABCD prints as 0x00abcd and
// colours in failure messages line up.
std::string Hex(Rgb color) {
  std::ostringstream out;
  out << "0x" << std::hex << std::setw(6) << std::setfill('0') << (color & 0xFFFFFF);
  return out.str();
}

std::ostream& operator<<(std::ostream& out, Point p) {
  return out << "(" << p.x << "," << p.y << ")";
}
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// ---------------------------------------------------------------------------------------------
// Time.

namespace {

// Reads the variable once, on first use; later changes to the environment have no effect. Text
// that is not a number makes atof return 0, which like a negative value falls back to 1.0, so a
// bad setting cannot turn deadlines into zero.
double TimeScale() {
  static const double scale = [] {
    const char* text = std::getenv("GUI_TEST_TIME_SCALE");
    double value = text ? std::atof(text) : 1.0;
    return value > 0 ? value : 1.0;
  }();
  return scale;
}

std::string Seconds(double s) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(1) << s << " s";
  return out.str();
}

}  // namespace

// The scale is applied here, so callers pass unscaled seconds: with a scale of 3, Deadline(2)
// expires after 6 s and seconds() reports 6 in messages. The steady clock keeps the limit immune
// to changes of the wall clock.
Deadline::Deadline(double seconds) : seconds_(seconds * TimeScale()) {
  end_ = std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(seconds_));
}

bool Deadline::Expired() const {
  return std::chrono::steady_clock::now() >= end_;
}

// Rounds up, so 0.4 ms left is reported as 1 ms and the result is zero only once the deadline has
// passed.
std::chrono::milliseconds Deadline::Remaining() const {
  auto left = end_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

// Calls the predicate repeatedly on the calling thread, at least once even if the deadline has
// already expired. A predicate that blocks can overrun the deadline, because time is checked only
// between calls.
bool WaitUntil(const std::function<bool()>& done, const Deadline& deadline,
               std::chrono::milliseconds poll) {
  while (!deadline.Expired()) {
    if (done()) return true;
    // The sleep is cut short near the end but not below a tenth of the poll interval. With a 20 ms
    // poll and 7 ms left it sleeps 7 ms; with 1 ms left it sleeps 2 ms instead of spinning.
    std::this_thread::sleep_for(std::min(poll, std::max(deadline.Remaining(), poll / 10)));
  }
  // One last look, so a condition met during the final sleep is not reported as a time-out.
  return done();
}

Outcome WaitFor(const std::string& what, const std::function<bool()>& done,
                const Deadline& deadline, std::chrono::milliseconds poll) {
  if (WaitUntil(done, deadline, poll)) return {};
  return Fail(Str("timed out after ", Seconds(deadline.seconds()), " waiting for ", what));
}

// Shared by the watchdog object and its detached thread. The thread holds its own shared_ptr, so
// the state stays valid even if the thread wakes after the object is gone.
struct ScopedWatchdog::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

// The thread is detached, so destroying the watchdog never has to wait for it. It sleeps until the
// destructor sets done or the scaled limit passes, and then aborts the whole process, which also
// ends a test stuck in a blocking call that no Deadline can interrupt.
ScopedWatchdog::ScopedWatchdog(double seconds, std::string what)
    : state_(std::make_shared<State>()) {
  double scaled = seconds * TimeScale();
  std::thread([state = state_, scaled, what = std::move(what)] {
    std::unique_lock<std::mutex> lock(state->mutex);
    auto limit = std::chrono::duration<double>(scaled);
    // The predicate form returns done, so a spurious wake-up goes back to waiting, and a watchdog
    // destroyed before the thread even got here ends at once.
    if (!state->cv.wait_for(lock, limit, [&] { return state->done; })) {
      std::fprintf(stderr, "\ngui::ScopedWatchdog: %s still running after %s; aborting\n",
                   what.c_str(), Seconds(scaled).c_str());
      std::fflush(stderr);
      std::abort();
    }
  }).detach();
}

ScopedWatchdog::~ScopedWatchdog() {
  {
    // The flag is set under the mutex; otherwise the change could fall between the thread's check
    // and its sleep, the notification would be lost, and the thread would abort the process later.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->done = true;
  }
  state_->cv.notify_all();
}

// ---------------------------------------------------------------------------------------------
// The connection and X errors.

namespace {

// Xlib's error handler is process-wide; tests are single-threaded on the X side.
std::atomic<unsigned long> g_error_count{0};
// Number of ErrorTrap objects alive. Traps may nest, so this is a count and not a flag;
// RecordError prints only while it is zero.
std::atomic<int> g_trap_depth{0};
std::mutex g_error_mutex;
std::string g_last_error;

// Runs inside Xlib while it reads replies, so it must not send requests on the connection; it only
// formats text and records it. The description is stored before the counter goes up, so whoever
// sees a new count also finds its text. Xlib ignores the return value.
int RecordError(::Display* dpy, XErrorEvent* event) {
  char text[256] = {0};
  XGetErrorText(dpy, event->error_code, text, sizeof text);
  std::string description =
      Str(text, " (request ", int(event->request_code), ".", int(event->minor_code),
          ", resource 0x", std::hex, event->resourceid, ")");
  {
    std::lock_guard<std::mutex> lock(g_error_mutex);
    g_last_error = description;
  }
  ++g_error_count;
  // Errors outside a trap are unexpected; say so, but never exit like Xlib's default does.
  if (g_trap_depth == 0) std::fprintf(stderr, "gui: X error: %s\n", description.c_str());
  return 0;
}

}  // namespace

Display::Display(bool wait_for_window_manager) : Display("", wait_for_window_manager) {}

// An empty name means the DISPLAY variable. The error handler is installed for the whole process,
// not for this connection alone, and is not restored when the Display goes away.
Display::Display(const std::string& name, bool wait_for_window_manager) {
  const char* chosen = name.empty() ? std::getenv("DISPLAY") : name.c_str();
  if (!chosen || !*chosen) throw std::runtime_error("gui::Display: DISPLAY is not set");
  dpy_ = XOpenDisplay(chosen);
  if (!dpy_) throw std::runtime_error(Str("gui::Display: cannot open display ", chosen));
  XSetErrorHandler(RecordError);
  if (wait_for_window_manager) {
    Outcome ready = WaitForWindowManager(*this);
    if (!ready) {
      // The destructor does not run for an object whose constructor throws, so the connection is
      // closed by hand here.
      XCloseDisplay(dpy_);
      throw std::runtime_error("gui::Display: " + ready.error());
    }
  }
}

Display::~Display() {
  if (dpy_) XCloseDisplay(dpy_);
}

WindowId Display::root() const {
  return DefaultRootWindow(dpy_);
}
int Display::width() const {
  return DisplayWidth(dpy_, DefaultScreen(dpy_));
}
int Display::height() const {
  return DisplayHeight(dpy_, DefaultScreen(dpy_));
}

// Keeps a cache in both directions, so only the first use of a name costs a round trip to the
// server. Passing False creates the atom if it does not exist yet, hence a lookup of a property
// nobody has set still gets a valid atom.
AtomId Display::Atom(const std::string& name) {
  auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  AtomId atom = XInternAtom(dpy_, name.c_str(), False);
  atoms_[name] = atom;
  names_[atom] = name;
  return atom;
}

std::string Display::AtomName(AtomId atom) {
  if (atom == 0) return "";
  auto found = names_.find(atom);
  if (found != names_.end()) return found->second;
  // An atom value read from another client's property may not exist, which the server answers with
  // BadAtom. The trap keeps that quiet, the result is then an empty string, and the failure is not
  // cached.
  ErrorTrap trap(*this);
  char* name = XGetAtomName(dpy_, atom);
  std::string result = name ? name : "";
  if (name) XFree(name);
  if (trap.Failed()) return "";
  names_[atom] = result;
  atoms_[result] = atom;
  return result;
}

void Display::Flush() {
  XFlush(dpy_);
}
// Waits until the server has processed all requests sent so far and their errors have reached the
// handler. It says nothing about other clients: a window manager may still be about to react. The
// False keeps queued events.
void Display::Sync() {
  XSync(dpy_, False);
}

namespace {

// Position and width of a visual's colour mask, to convert between pixels and 0xRRGGBB.
struct Channel {
  int shift = 0;
  int bits = 0;
};
// Counts the zero bits below the mask and then the ones in it: 0xF800 gives shift 11 and bits 5. A
// zero mask returns early because the first loop would never find a set bit.
Channel ChannelOf(unsigned long mask) {
  Channel c;
  if (!mask) return c;
  while (!(mask & 1)) {
    mask >>= 1;
    ++c.shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++c.bits;
  }
  return c;
}
// Narrows or widens an 8-bit value to the channel's width. With 5 bits at shift 11, 0xFF becomes
// 31 and then 0xF800; with 10 bits, 0xFF becomes 0x3FC before the shift.
unsigned long ToChannel(unsigned value8, Channel c) {
  unsigned long v = c.bits >= 8 ? (value8 << (c.bits - 8)) : (value8 >> (8 - c.bits));
  return v << c.shift;
}
// Narrow channels are stretched over the full range instead of being shifted, so that full
// intensity stays full: with 5 bits, 31 becomes 255 and 16 becomes 131. A colour that went through
// ToChannel with fewer than 8 bits can therefore come back slightly different.
unsigned FromChannel(unsigned long pixel, Channel c) {
  unsigned long v = (pixel >> c.shift) & ((1ul << c.bits) - 1);
  return c.bits >= 8 ? unsigned(v >> (c.bits - 8)) : unsigned((v * 255) / ((1ul << c.bits) - 1));
}

// A screen with a colour map (8-bit PseudoColor) has no masks: colours go through the map.
bool HasColourMap(_XDisplay* dpy) {
  const int c = DefaultVisual(dpy, DefaultScreen(dpy))->c_class;
  return c != TrueColor && c != DirectColor;
}

// X colour cells hold 16 bits per channel; the high byte is the 8-bit value, the reverse of the
// 0x101 multiplication in PixelFor.
Rgb FromColourMap(const XColor& c) {
  return (Rgb(c.red >> 8) << 16) | (Rgb(c.green >> 8) << 8) | Rgb(c.blue >> 8);
}

}  // namespace

unsigned long Display::PixelFor(Rgb color) const {
  Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
  if (HasColourMap(dpy_)) {
    XColor c{};
    // Multiplying by 0x101 repeats the byte, so 0xAB becomes 0xABAB and 0xFF reaches the full
    // 0xFFFF, which a shift by 8 would miss.
    c.red = static_cast<unsigned short>(((color >> 16) & 0xFF) * 0x101);
    c.green = static_cast<unsigned short>(((color >> 8) & 0xFF) * 0x101);
    c.blue = static_cast<unsigned short>((color & 0xFF) * 0x101);
    XAllocColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &c);  // kept until we go
    return c.pixel;
  }
  return ToChannel((color >> 16) & 0xFF, ChannelOf(visual->red_mask)) |
         ToChannel((color >> 8) & 0xFF, ChannelOf(visual->green_mask)) |
         ToChannel(color & 0xFF, ChannelOf(visual->blue_mask));
}

Rgb Display::ColorOf(unsigned long pixel) const {
  Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
  if (HasColourMap(dpy_)) {
    XColor c{};
    c.pixel = pixel;
    // Costs one round trip per call on a screen with a colour map, which is why Capture reads the
    // whole map itself instead of calling this for each pixel.
    XQueryColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &c);
    return FromColourMap(c);
  }
  return (FromChannel(pixel, ChannelOf(visual->red_mask)) << 16) |
         (FromChannel(pixel, ChannelOf(visual->green_mask)) << 8) |
         FromChannel(pixel, ChannelOf(visual->blue_mask));
}

// Proves that the manager is really handling windows, not merely announced: it maps a 1x1 probe
// and waits for the manager to put WM_STATE on it. A probe ignored for one scaled second is
// replaced by a new one until the deadline. Success is remembered by display name for the rest of
// the process, so later connections skip the probe.
Outcome WaitForWindowManager(Display& d, const Deadline& deadline) {
  static std::set<std::string> ready;  // display names
  std::string name = DisplayString(d.raw());
  if (ready.count(name)) return {};
  // The session starts its manager, if any, before the programs: without a check window on the
  // root there is none to wait for.
  if (WindowManagerName(d).empty()) return {};
  while (!deadline.Expired()) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(d.raw(), DefaultScreen(d.raw()));
    ::Window probe = XCreateWindow(d.raw(), d.root(), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel, &attributes);
    XMapWindow(d.raw(), probe);
    d.Sync();
    bool managed =
        WaitUntil([&] { return GetProperty(d, probe, "WM_STATE").has_value(); }, Deadline(1.0));
    // Destroyed after each attempt, managed or not, so no probe is left behind to turn up in a
    // test's window list.
    XDestroyWindow(d.raw(), probe);
    d.Sync();
    if (managed) {
      ready.insert(name);
      // The first synthetic key switches the server to the XTest keyboard, and mutter loses the
      // first key combination it sees after that (its Alt+F4 went unnoticed): tap a harmless
      // key now, before any test presses one.
      KeyCode shift = XKeysymToKeycode(d.raw(), XK_Shift_L);
      XTestFakeKeyEvent(d.raw(), shift, True, CurrentTime);
      XTestFakeKeyEvent(d.raw(), shift, False, CurrentTime);
      d.Sync();
      return {};
    }
  }
  return Fail(Str("no window manager managed a probe window on ", name, " within ",
                  Seconds(deadline.seconds())));
}

// Remembers the process-wide error count at the start; Failed compares against it. Because the
// count is shared, an error caught by an inner trap also makes the trap around it report failure.
ErrorTrap::ErrorTrap(Display& d) : d_(d) {
  // Errors of earlier requests must not be counted against this trap.
  d_.Sync();
  first_ = g_error_count;
  ++g_trap_depth;
}

ErrorTrap::~ErrorTrap() {
  d_.Sync();  // errors of our requests arrive while we still claim them
  --g_trap_depth;
}

// Syncs first, because an Xlib call without a reply returns before the server has seen it. This
// makes each check a round trip, and it may be called repeatedly during the life of the trap.
bool ErrorTrap::Failed() {
  d_.Sync();
  return g_error_count != first_;
}

// Gives the most recent error of the process, so after several errors under one trap the earlier
// descriptions are lost. Empty if the trap has caught nothing.
std::string ErrorTrap::LastError() {
  if (!Failed()) return "";
  std::lock_guard<std::mutex> lock(g_error_mutex);
  return g_last_error;
}

// ---------------------------------------------------------------------------------------------
// Processes.

namespace {

// mkdtemp replaces the trailing X characters in place, hence the writable, NUL-terminated buffer.
// Returns an empty string on failure. Nothing here removes the directory: Process does so for its
// own, while those made for images stay so that the reported path remains usable.
std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = Str(base && *base ? base : "/tmp", "/gui-harness-XXXXXX");
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return "";
  return buffer.data();
}

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool CopyExecutable(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  if (!in || !out) return false;
  out << in.rdbuf();
  // Closing flushes the rest, so a full disk shows up in good() below. It must also happen before
  // the copy is started: Linux refuses to execute a file that is open for writing. An empty source
  // fails too, because streaming zero characters sets the stream's fail bit.
  out.close();
  return out.good() && chmod(to.c_str(), 0755) == 0;
}

void RemoveTree(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// Uses the shell's convention: exit code 3 stays 3, and death by SIGKILL (9) becomes 137. A
// program that itself exits with 137 cannot be told apart from that.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// Runs a program with its output going to files in a private temporary directory, so a chatty
// child can never block on a full pipe. Each early failure return destroys p, whose Release
// removes that directory again.
Result<Process> Process::Start(const std::string& path, ProcessOptions options) {
  Process p;
  p.temp_dir_ = MakeTempDir();
  if (p.temp_dir_.empty())
    return Fail(Str("cannot create a temporary directory: ", std::strerror(errno)));
  p.stdout_path_ = p.temp_dir_ + "/stdout";
  p.stderr_path_ = p.temp_dir_ + "/stderr";
  p.executable_ = path;
  if (options.copy_as) {
    if (options.copy_as->find('/') != std::string::npos)
      return Fail(Str("copy_as must be a plain file name, not ", *options.copy_as));
    p.executable_ = Str(p.temp_dir_, "/", *options.copy_as);
    if (!CopyExecutable(path, p.executable_))
      return Fail(Str("cannot copy ", path, " to ", p.executable_));
  }

  std::vector<std::string> argv_strings;
  // The program sees the original path as its name even when a copy is what runs, unless argv0
  // says otherwise.
  argv_strings.push_back(options.argv0 ? *options.argv0 : path);
  for (auto& a : options.args) argv_strings.push_back(a);

  std::vector<std::string> env_strings;
  // Drops inherited entries that are to be unset or replaced, comparing the part before the first
  // '='. Since options.env is appended afterwards, a replaced variable appears only once, and a
  // name listed in both unset_env and env ends up set.
  auto overridden = [&](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    for (auto& u : options.unset_env)
      if (u == name) return true;
    for (auto& kv : options.env)
      if (kv.first == name) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) env_strings.push_back(*e);
  for (auto& kv : options.env) env_strings.push_back(kv.first + "=" + kv.second);

  // The returned pointers refer to the characters inside the given strings, so neither vector of
  // strings may change until posix_spawn has returned. The closing null pointer marks the end of
  // the array for exec.
  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
  };
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, p.stdout_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, p.stderr_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added. The change of directory comes last, so a
  // relative temporary path for the output files is still resolved from the test's own directory;
  // the program's path is resolved after the change.
  if (options.working_dir)
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());
  // The child starts with default signal dispositions and an empty mask, whatever the test
  // runner had blocked or ignored.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  // posix_spawn returns the error number itself and does not promise to set errno, so the message
  // is built from the return value.
  int error = posix_spawn(&pid, p.executable_.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return Fail(Str("cannot start ", p.executable_, ": ", std::strerror(error)));
  // Set only after a successful start, so a failed one leaves nothing for Release to kill.
  p.pid_ = pid;
  return Result<Process>(std::move(p));
}

Result<Process> Process::Start(const std::string& path, std::vector<std::string> args) {
  ProcessOptions options;
  options.args = std::move(args);
  return Start(path, std::move(options));
}

Process::Process(Process&& other) noexcept {
  *this = std::move(other);
}

// Gives up the process held so far, killing it if it still runs, before taking over the other one.
// The pid and the directory are exchanged for empty values so that the source's destructor neither
// kills the child nor deletes its files; a plain move would not guarantee an empty string.
Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    executable_ = std::move(other.executable_);
    stdout_path_ = std::move(other.stdout_path_);
    stderr_path_ = std::move(other.stderr_path_);
    temp_dir_ = std::exchange(other.temp_dir_, std::string());
  }
  return *this;
}

Process::~Process() {
  Release();
}

// Kill also waits for the child, so the directory goes only after the child has stopped writing to
// it. Output must be read before this point, since the files disappear with the directory.
void Process::Release() {
  if (pid_ > 0 && !status_) Kill();
  RemoveTree(temp_dir_);
  temp_dir_.clear();
  pid_ = -1;
}

// Polls without blocking and keeps the first result. A child can be reaped only once, so asking
// waitpid again after that would fail; the stored status answers from then on. Empty means still
// running or never started.
std::optional<int> Process::ExitCode() {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) status_ = DecodeStatus(status);
  return status_;
}

// On a timeout the result is empty and the process is left running; stopping it is up to the
// caller or the destructor.
std::optional<int> Process::WaitExit(const Deadline& deadline) {
  WaitUntil([&] { return ExitCode().has_value(); }, deadline, std::chrono::milliseconds(5));
  return status_;
}

bool Process::Signal(int sig) {
  // Checking for exit first matters for more than the return value: once reaped, the pid may
  // belong to an unrelated process. A child that exits just after the check is still unreaped, so
  // its pid cannot have been reused.
  if (pid_ <= 0 || ExitCode()) return false;
  return ::kill(pid_, sig) == 0;
}

void Process::Kill() {
  if (pid_ <= 0 || ExitCode()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Blocks until the child is gone, without a deadline, because SIGKILL cannot be caught or
  // ignored. The status is then normally 137, while a child that had already exited keeps its real
  // code through the check above.
  if (waitpid(pid_, &status, 0) == pid_) status_ = DecodeStatus(status);
}

std::string Process::Stdout() const {
  return ReadFile(stdout_path_);
}
std::string Process::Stderr() const {
  return ReadFile(stderr_path_);
}

// ---------------------------------------------------------------------------------------------
// Properties.

std::optional<Property> GetProperty(Display& d, WindowId w, const std::string& name) {
  ErrorTrap trap(d);
  Property result;
  long offset = 0;
  // Reads the property in pieces of 65536 units of 32 bits, that is 256 KiB, until the server
  // reports nothing left. For format 8 a full piece has 262144 items, and 262144 * 8 / 32 moves
  // the offset on by 65536.
  for (;;) {
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(d.raw(), w, d.Atom(name), offset, 1 << 16, False,
                                    AnyPropertyType, &type, &format, &count, &after, &data);
    // A missing property is reported as success with type 0, while a vanished window shows up as
    // an X error; both give an empty result. A property that exists with no data gives a Property
    // with no items instead.
    if (status != Success || trap.Failed() || type == 0) {
      if (data) XFree(data);
      return std::nullopt;
    }
    result.type = d.AtomName(type);
    result.format = format;
    if (format == 8) {
      result.bytes.insert(result.bytes.end(), data, data + count);
    } else if (format == 16) {
      auto* items = reinterpret_cast<short*>(data);
      result.items.insert(result.items.end(), items, items + count);
    } else {
      // Xlib hands out format 32 data as an array of long, even where long has 64 bits, and format
      // 16 data as short. Reading it as 32-bit integers would split each item in two on such
      // platforms.
      auto* items = reinterpret_cast<long*>(data);
      result.items.insert(result.items.end(), items, items + count);
    }
    XFree(data);
    if (after == 0) break;
    // The offset counts 32-bit units whatever the format.
    offset += long(count * unsigned(format) / 32);
  }
  return result;
}

// Checks the format but not the type, so it also serves for window lists and Motif hints. An empty
// vector can mean a missing property, another format or no items.
std::vector<long> GetCardinals(Display& d, WindowId w, const std::string& name) {
  auto p = GetProperty(d, w, name);
  if (!p || p->format != 32) return {};
  return p->items;
}

// An atom whose name cannot be fetched stays in the list as an empty string, so positions match
// the property.
std::vector<std::string> GetAtomNames(Display& d, WindowId w, const std::string& name) {
  std::vector<std::string> names;
  auto p = GetProperty(d, w, name);
  if (!p || p->format != 32) return names;
  for (long atom : p->items) names.push_back(d.AtomName(static_cast<AtomId>(atom)));
  return names;
}

std::optional<std::string> GetText(Display& d, WindowId w, const std::string& name) {
  auto p = GetProperty(d, w, name);
  if (!p || p->format != 8) return std::nullopt;
  // The type STRING means Latin-1, so it is converted; text of other types is returned byte for
  // byte.
  if (p->type != "STRING") return std::string(p->bytes.begin(), p->bytes.end());
  std::string utf8;
  for (unsigned char c : p->bytes) {
    if (c < 0x80) {
      utf8 += char(c);
    } else {
      // Latin-1 codes equal the first 256 Unicode code points, so two bytes always suffice: 0xE9
      // gives 0xC3 and 0xA9.
      utf8 += char(0xC0 | (c >> 6));
      utf8 += char(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

std::vector<std::string> NetWmState(Display& d, WindowId w) {
  return GetAtomNames(d, w, "_NET_WM_STATE");
}
std::vector<std::string> WmProtocols(Display& d, WindowId w) {
  return GetAtomNames(d, w, "WM_PROTOCOLS");
}

// Takes the first five items and ignores further ones; a shorter property counts as having no
// hints.
std::optional<std::array<long, 5>> MotifWmHints(Display& d, WindowId w) {
  auto items = GetCardinals(d, w, "_MOTIF_WM_HINTS");
  if (items.size() < 5) return std::nullopt;
  std::array<long, 5> hints{};
  std::copy_n(items.begin(), 5, hints.begin());
  return hints;
}

std::optional<WmClassHint> WmClass(Display& d, WindowId w) {
  auto p = GetProperty(d, w, "WM_CLASS");
  if (!p || p->format != 8) return std::nullopt;
  // Two NUL-terminated strings: instance, then class.
  std::string all(p->bytes.begin(), p->bytes.end());
  WmClassHint hint;
  size_t nul = all.find('\0');
  // Without a NUL the whole text becomes the instance and the class stays empty, because substr
  // accepts npos as a length.
  hint.instance = all.substr(0, nul);
  if (nul != std::string::npos) {
    std::string rest = all.substr(nul + 1);
    hint.klass = rest.substr(0, rest.find('\0'));
  }
  return hint;
}

std::optional<std::string> NetWmName(Display& d, WindowId w) {
  return GetText(d, w, "_NET_WM_NAME");
}
std::optional<std::string> WmName(Display& d, WindowId w) {
  return GetText(d, w, "WM_NAME");
}
// Falls back only when _NET_WM_NAME is missing. One that is present but empty wins over WM_NAME.
std::optional<std::string> Title(Display& d, WindowId w) {
  auto name = NetWmName(d, w);
  return name ? name : WmName(d, w);
}
std::optional<std::string> WmIconName(Display& d, WindowId w) {
  return GetText(d, w, "WM_ICON_NAME");
}

std::vector<Icon> NetWmIcon(Display& d, WindowId w) {
  std::vector<Icon> icons;
  auto items = GetCardinals(d, w, "_NET_WM_ICON");
  size_t i = 0;
  // Icons lie one after another as width, height and then width * height pixels: a 16x16 icon
  // takes 258 items, so the next one starts at index 258. The first malformed entry ends the loop,
  // since the start of any later one is unknown; icons read before it are kept.
  while (i + 2 <= items.size()) {
    Icon icon;
    icon.width = int(items[i]);
    icon.height = int(items[i + 1]);
    size_t n = size_t(icon.width) * size_t(icon.height);
    if (icon.width <= 0 || icon.height <= 0 || i + 2 + n > items.size()) break;  // malformed
    // Keeps the low 32 bits of each long, so an opaque pixel such as 0xFF102030 comes out right
    // even if the long was sign-extended.
    for (size_t k = 0; k < n; ++k) icon.argb.push_back(std::uint32_t(items[i + 2 + k]));
    icons.push_back(std::move(icon));
    i += 2 + n;
  }
  return icons;
}

namespace {
// Treats a stored 0, the value of None in X, like a missing property, so callers never get window
// 0.
std::optional<WindowId> FirstWindow(Display& d, WindowId w, const std::string& name) {
  auto p = GetProperty(d, w, name);
  if (!p || p->format != 32 || p->items.empty() || p->items[0] == 0) return std::nullopt;
  return static_cast<WindowId>(p->items[0]);
}
}  // namespace

std::optional<WindowId> TransientFor(Display& d, WindowId w) {
  return FirstWindow(d, w, "WM_TRANSIENT_FOR");
}

std::optional<WindowId> WindowGroup(Display& d, WindowId w) {
  ErrorTrap trap(d);
  XWMHints* hints = XGetWMHints(d.raw(), w);
  std::optional<WindowId> group;
  // window_group has a meaning only when its flag is set; otherwise the field must not be read as
  // a window.
  if (hints && (hints->flags & WindowGroupHint)) group = hints->window_group;
  if (hints) XFree(hints);
  if (trap.Failed()) return std::nullopt;
  return group;
}

std::optional<pid_t> WmPid(Display& d, WindowId w) {
  auto items = GetCardinals(d, w, "_NET_WM_PID");
  if (items.empty()) return std::nullopt;
  return static_cast<pid_t>(items[0]);
}

std::optional<WindowId> ActiveWindow(Display& d) {
  if (!WindowManagerName(d).empty()) return FirstWindow(d, d.root(), "_NET_ACTIVE_WINDOW");
  // Without a manager the active window is the one with the keyboard focus.
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(d.raw(), &focus, &revert);
  // None and PointerRoot are special values and not windows. A real focus window may be a child
  // deep inside the program's window, so the walk up yields the top-level one.
  if (focus == None || focus == PointerRoot) return std::nullopt;
  return TopLevelAncestor(d, focus);
}

// Lists clients from bottom to top, so later entries cover earlier ones; OnTopOfItsLayer relies on
// that order.
std::vector<WindowId> ClientListStacking(Display& d) {
  std::vector<WindowId> result;
  if (auto p = GetProperty(d, d.root(), "_NET_CLIENT_LIST_STACKING")) {
    for (long w : p->items) result.push_back(static_cast<WindowId>(w));
    return result;
  }
  // Some managers (xfwm4) publish the list only once they restack: take the server's order of
  // the clients' frames then. Without a manager, the clients are the root's mapped children.
  const bool managed = !WindowManagerName(d).empty();
  // Maps each top-level window, usually the manager's frame, to the client inside it. The server
  // orders only the frames, so this is what translates its order back into clients; with no
  // manager list it stays empty.
  std::map<WindowId, WindowId> clientOfFrame;
  for (long w : GetCardinals(d, d.root(), "_NET_CLIENT_LIST"))
    if (auto frame = TopLevelAncestor(d, static_cast<WindowId>(w)))
      clientOfFrame[*frame] = static_cast<WindowId>(w);
  ErrorTrap trap(d);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  // XQueryTree returns children from bottom to top, the same order as the property. Windows with
  // override_redirect, such as menus and tooltips, are left out because they are not clients.
  if (XQueryTree(d.raw(), d.root(), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      auto it = clientOfFrame.find(children[i]);
      XWindowAttributes a;
      if (it != clientOfFrame.end())
        result.push_back(it->second);
      else if (!managed && XGetWindowAttributes(d.raw(), children[i], &a) &&
               a.map_state == IsViewable && !a.override_redirect)
        result.push_back(children[i]);
    }
  }
  if (children) XFree(children);
  return result;
}

void UnmapClient(Display& d, WindowId w) {
  XUnmapWindow(d.raw(), w);
  d.Sync();
}

void MapClient(Display& d, WindowId w) {
  XMapWindow(d.raw(), w);
  d.Sync();
}

// Falls back in steps: the monitor flagged as primary, then the first one listed, then the whole
// screen if RandR reports none.
Rect PrimaryMonitor(Display& d) {
  Rect result{0, 0, d.width(), d.height()};
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d.raw(), d.root(), True, &count);
  if (!monitors) return result;
  const XRRMonitorInfo* chosen = count > 0 ? &monitors[0] : nullptr;
  for (int i = 0; i < count; ++i) {
    if (monitors[i].primary) {
      chosen = &monitors[i];
      break;
    }
  }
  if (chosen) result = Rect{chosen->x, chosen->y, chosen->width, chosen->height};
  XRRFreeMonitors(monitors);
  return result;
}

// An empty result stands for no manager, and callers branch on it. A manager that publishes a
// check window without a name is therefore reported as "unnamed".
std::string WindowManagerName(Display& d) {
  auto check = GetCardinals(d, d.root(), "_NET_SUPPORTING_WM_CHECK");
  if (check.empty()) return "";
  return GetText(d, static_cast<WindowId>(check[0]), "_NET_WM_NAME").value_or("unnamed");
}

// ---------------------------------------------------------------------------------------------
// Finding windows.

namespace {

// Returns the children from bottom to top. A window that vanishes before or during the query gives
// an empty list instead of an error on stderr.
std::vector<WindowId> Children(Display& d, WindowId w) {
  ErrorTrap trap(d);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::vector<WindowId> result;
  if (XQueryTree(d.raw(), w, &root, &parent, &children, &count) && !trap.Failed())
    result.assign(children, children + count);
  if (children) XFree(children);
  return result;
}

bool HasWmState(Display& d, WindowId w) {
  return GetProperty(d, w, "WM_STATE").has_value();
}

// The client inside a window manager frame: the first descendant carrying WM_STATE.
std::optional<WindowId> ClientInside(Display& d, WindowId frame) {
  for (WindowId child : Children(d, frame)) {
    if (HasWmState(d, child)) return child;
    if (auto inner = ClientInside(d, child)) return inner;
  }
  return std::nullopt;
}

std::string Describe(Display& d, WindowId w) {
  auto title = Title(d, w);
  auto pid = WmPid(d, w);
  // std::hex sticks to the stream, so std::dec must follow the window id or the pid would print in
  // hexadecimal. A window without a pid property shows pid 0.
  return Str("0x", std::hex, w, std::dec, " \"", title.value_or(""), "\" pid ", pid ? *pid : 0,
             Viewable(d, w) ? " viewable" : " not viewable");
}

}  // namespace

// Looks at each child of the root and replaces a manager's frame by the client inside it. Where no
// WM_STATE is found, as with menus or without a manager, the child itself is taken. A pid of 0
// accepts everything; otherwise a window without _NET_WM_PID does not match.
std::vector<WindowId> ClientWindows(Display& d, pid_t pid) {
  std::vector<WindowId> clients;
  for (WindowId top : Children(d, d.root())) {
    WindowId client = top;
    if (!HasWmState(d, top)) client = ClientInside(d, top).value_or(top);
    if (pid == 0 || WmPid(d, client) == pid) clients.push_back(client);
  }
  return clients;
}

std::vector<WindowId> FindWindows(Display& d, const WindowQuery& query) {
  std::vector<WindowId> found;
  for (WindowId w : ClientWindows(d, query.pid)) {
    if (query.pid == 0 && !WmPid(d, w)) continue;  // not a client of any process we know
    // A window with no title at all does not match, even when the query asks for an empty title.
    if (query.title && Title(d, w) != *query.title) continue;
    if (query.viewable && !Viewable(d, w)) continue;
    found.push_back(w);
  }
  return found;
}

Result<WindowId> WaitForWindow(Display& d, const WindowQuery& query, const Deadline& deadline) {
  std::vector<WindowId> found;
  WaitUntil(
      [&] {
        found = FindWindows(d, query);
        // Exactly one match is required. With two, for instance while an old window is closing,
        // polling goes on, and if both remain the result is a failure that reports the count
        // instead of an arbitrary pick.
        return found.size() == 1;
      },
      deadline, std::chrono::milliseconds(20));
  if (found.size() == 1) return found[0];
  std::string wanted = Str("pid ", query.pid, query.title ? " title \"" + *query.title + "\"" : "",
                           query.viewable ? " viewable" : "");
  std::string seen;
  // Lists all windows of the pid and not just the matches, so the message shows a near miss such
  // as a different title or an unmapped window. The list is taken anew after the timeout and can
  // differ from the last poll.
  for (WindowId w : ClientWindows(d, query.pid)) seen += "\n  " + Describe(d, w);
  if (seen.empty()) seen = " none";
  return Fail(Str(found.empty() ? "no window" : Str(found.size(), " windows"), " matching ", wanted,
                  " after ", Seconds(deadline.seconds()), "; windows of the pid:", seen));
}

// IsViewable requires all ancestors to be mapped as well, so a client whose frame is hidden is not
// viewable. A destroyed window gives false, which is why WaitUnmapped also accepts destruction.
bool Viewable(Display& d, WindowId w) {
  ErrorTrap trap(d);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d.raw(), w, &attributes) || trap.Failed()) return false;
  return attributes.map_state == IsViewable;
}

Outcome WaitViewable(Display& d, WindowId w, const Deadline& deadline) {
  return WaitFor(
      Str("window 0x", std::hex, w, " to become viewable"), [&] { return Viewable(d, w); },
      deadline);
}
Outcome WaitUnmapped(Display& d, WindowId w, const Deadline& deadline) {
  return WaitFor(
      Str("window 0x", std::hex, w, " to be unmapped or destroyed"),
      [&] { return !Viewable(d, w); }, deadline);
}

Outcome WaitUnmanaged(Display& d, WindowId w, const Deadline& deadline) {
  return WaitFor(
      Str("the window manager to let go of window 0x", std::hex, w),
      [&] {
        // A root without the list property gives an empty vector, so with no manager the wait
        // succeeds at once.
        auto clients = GetCardinals(d, d.root(), "_NET_CLIENT_LIST");
        return std::find(clients.begin(), clients.end(), long(w)) == clients.end();
      },
      deadline);
}

// ---------------------------------------------------------------------------------------------
// Geometry.

std::optional<Rect> ClientRect(Display& d, WindowId w) {
  ErrorTrap trap(d);
  XWindowAttributes attributes;
  int x = 0, y = 0;
  ::Window child = 0;
  // The position in the attributes is relative to the parent, which under a manager is the frame.
  // Translating the client's own origin to the root gives screen coordinates whatever the nesting.
  if (!XGetWindowAttributes(d.raw(), w, &attributes) ||
      !XTranslateCoordinates(d.raw(), w, d.root(), 0, 0, &x, &y, &child) || trap.Failed())
    return std::nullopt;
  return Rect{x, y, attributes.width, attributes.height};
}

std::optional<FrameExtents> GetFrameExtents(Display& d, WindowId w) {
  auto items = GetCardinals(d, w, "_NET_FRAME_EXTENTS");
  if (items.size() < 4) return std::nullopt;
  return FrameExtents{int(items[0]), int(items[1]), int(items[2]), int(items[3])};
}

// Extends the client area by the decorations: a 400x300 client at (101,124) with left 1, right 1,
// top 24 and bottom 1 gives 402x325 at (100,100). Without frame extents the result is the client
// area itself.
std::optional<Rect> FrameRect(Display& d, WindowId w) {
  auto client = ClientRect(d, w);
  if (!client) return std::nullopt;
  FrameExtents e = GetFrameExtents(d, w).value_or(FrameExtents{});
  return Rect{client->x - e.left, client->y - e.top, client->width + e.left + e.right,
              client->height + e.top + e.bottom};
}

// Climbs parent by parent until the next step would be the root. The root has parent 0 and is
// returned as it is. Empty if a window disappears during the climb.
std::optional<WindowId> TopLevelAncestor(Display& d, WindowId w) {
  for (;;) {
    ErrorTrap trap(d);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool ok = XQueryTree(d.raw(), w, &root, &parent, &children, &count) && !trap.Failed();
    if (children) XFree(children);
    if (!ok) return std::nullopt;
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

// The first look always counts as a change, so success takes at least the quiet time after it. A
// missing window never equals the last rectangle and keeps restarting the clock, so it ends in a
// timeout. Unlike the deadline, quiet is not scaled.
Outcome WaitForSettled(Display& d, WindowId w, const Deadline& deadline,
                       std::chrono::milliseconds quiet) {
  std::optional<Rect> last;
  auto since = std::chrono::steady_clock::now();
  auto same = [](const std::optional<Rect>& a, const std::optional<Rect>& b) {
    return a && b && a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
  };
  return WaitFor(
      Str("window 0x", std::hex, w, " to stay in one place"),
      [&] {
        auto now = std::chrono::steady_clock::now();
        auto rect = ClientRect(d, w);
        if (!same(rect, last)) {
          last = rect;
          since = now;
        }
        return now - since >= quiet;
      },
      deadline);
}

Outcome WaitForClientRect(Display& d, WindowId w, const std::function<bool(const Rect&)>& done,
                          const Deadline& deadline) {
  std::optional<Rect> last;
  if (WaitUntil(
          [&] {
            last = ClientRect(d, w);
            // The predicate runs only when a rectangle exists, so it need not handle a vanished
            // window.
            return last && done(*last);
          },
          deadline))
    return {};
  return Fail(Str("timed out after ", Seconds(deadline.seconds()),
                  " waiting for the client rect of 0x", std::hex, w, std::dec, "; last seen ",
                  last ? Str(*last) : "no window"));
}

// ---------------------------------------------------------------------------------------------
// Input.

void MovePointer(Display& d, Point p) {
  XTestFakeMotionEvent(d.raw(), DefaultScreen(d.raw()), p.x, p.y, CurrentTime);
  d.Sync();
}

void PressButton(Display& d, int button) {
  XTestFakeButtonEvent(d.raw(), unsigned(button), True, CurrentTime);
  d.Sync();
}

void ReleaseButton(Display& d, int button) {
  XTestFakeButtonEvent(d.raw(), unsigned(button), False, CurrentTime);
  d.Sync();
}

// Finds out by trying: X has no query for grabs, so it grabs the pointer itself and lets go at
// once. Results other than GrabSuccess count as grabbed. X lets a client replace its own grab, so
// one held on this connection goes unnoticed and is released here.
bool PointerGrabbed(Display& d) {
  int result =
      XGrabPointer(d.raw(), d.root(), False, 0, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
  if (result == GrabSuccess) XUngrabPointer(d.raw(), CurrentTime);
  d.Sync();
  return result != GrabSuccess;
}

Outcome WaitForPointerFree(Display& d, const Deadline& deadline) {
  return WaitFor(
      "the pointer to be free of grabs", [&] { return !PointerGrabbed(d); }, deadline,
      std::chrono::milliseconds(2));
}

void Click(Display& d, Point p, int button) {
  // openbox takes every press on a client through a passive grab and hands it on afterwards; a
  // press made before it has done so for the previous one is lost (measured: most double
  // clicks). A grab the program under test holds on purpose must not stall us for long.
  WaitForPointerFree(d, Deadline(2));
  MovePointer(d, p);
  PressButton(d, button);
  ReleaseButton(d, button);
}

// The second Click waits for the pointer to be free as well, so the pair can be spread out by a
// slow manager. Whether it counts as a double click is decided by the program's own time limit.
void DoubleClick(Display& d, Point p, int button) {
  Click(d, p, button);
  Click(d, p, button);
}

namespace {
// Takes keysym names without the XK_ prefix, such as "F4" or "Alt_L". Only the key is pressed, no
// modifier is added: "A" and "a" normally sit on the same key, so a capital needs a Shift passed
// to TapKey.
Outcome FakeKey(Display& d, const std::string& name, bool press) {
  KeySym sym = XStringToKeysym(name.c_str());
  if (sym == NoSymbol) return Fail(Str("unknown keysym name \"", name, "\""));
  KeyCode code = XKeysymToKeycode(d.raw(), sym);
  if (code == 0) return Fail(Str("keysym \"", name, "\" is on no key of the keyboard map"));
  XTestFakeKeyEvent(d.raw(), code, press ? True : False, CurrentTime);
  d.Sync();
  return {};
}
}  // namespace

Outcome PressKey(Display& d, const std::string& keysym) {
  return FakeKey(d, keysym, true);
}
Outcome ReleaseKey(Display& d, const std::string& keysym) {
  return FakeKey(d, keysym, false);
}

// Presses the modifiers in order, taps the key and releases the modifiers in reverse. If one
// modifier fails, only those already down are released, the key is not tapped and the first
// failure is returned.
Outcome TapKey(Display& d, const std::string& keysym, const std::vector<std::string>& modifiers) {
  std::vector<std::string> pressed;
  Outcome result;
  for (auto& m : modifiers) {
    result = PressKey(d, m);
    if (!result) break;
    pressed.push_back(m);
  }
  if (result) result = PressKey(d, keysym);
  if (result) result = ReleaseKey(d, keysym);
  // Never leave a modifier held down, whatever failed: it would poison every later test.
  for (auto m = pressed.rbegin(); m != pressed.rend(); ++m) ReleaseKey(d, *m);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Pixels.

Image::Image(Rect area, std::vector<Rgb> pixels) : area_(area), pixels_(std::move(pixels)) {
  // At computes its index from the area alone, so a shorter vector would be read past its end.
  if (pixels_.size() != size_t(area_.width) * size_t(area_.height))
    throw std::invalid_argument("gui::Image: pixel count does not match the area");
}

Rgb Image::At(Point p) const {
  if (!area_.Contains(p))
    throw std::out_of_range(Str("gui::Image::At", p, " outside the captured ", area_));
  // Points are screen coordinates, not offsets into the image; rows are stored from the top. In a
  // 10x5 area at (100,50), point (103,52) is index 2 * 10 + 3 = 23.
  return pixels_[size_t(p.y - area_.y) * size_t(area_.width) + size_t(p.x - area_.x)];
}

Result<Image> Capture(Display& d, const Rect& area) {
  Rect screen{0, 0, d.width(), d.height()};
  // The server rejects an XGetImage that reaches beyond the screen as a whole and does not clip
  // it, so such an area is refused here with a clearer message.
  if (area.width <= 0 || area.height <= 0 || !screen.Contains(area))
    return Fail(Str("cannot capture ", area, ": not a non-empty part of the screen ", screen));
  ErrorTrap trap(d);
  XImage* image = XGetImage(d.raw(), d.root(), area.x, area.y, unsigned(area.width),
                            unsigned(area.height), AllPlanes, ZPixmap);
  if (!image || trap.Failed()) {
    if (image) XDestroyImage(image);
    return Fail(Str("XGetImage of ", area, " failed: ", trap.LastError()));
  }
  std::vector<Rgb> pixels(size_t(area.width) * size_t(area.height));
  // The root has the default visual, whose masks Display::ColorOf uses; a colour map is read
  // once, as a whole.
  std::vector<Rgb> map;
  if (HasColourMap(d.raw())) {
    Visual* visual = DefaultVisual(d.raw(), DefaultScreen(d.raw()));
    std::vector<XColor> cells(size_t(visual->map_entries));
    // XQueryColors reads the pixel field of each cell as its question and fills in the colours, so
    // every index must be set first.
    for (size_t i = 0; i < cells.size(); ++i) cells[i].pixel = i;
    XQueryColors(d.raw(), DefaultColormap(d.raw(), DefaultScreen(d.raw())), cells.data(),
                 int(cells.size()));
    for (const XColor& c : cells) map.push_back(FromColourMap(c));
  }
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      Rgb& rgb = pixels[size_t(y) * size_t(area.width) + size_t(x)];
      // An empty map means the pixel holds its colour directly in masked bits. With a map, a pixel
      // beyond its end becomes black.
      if (map.empty())
        rgb = d.ColorOf(pixel);
      else
        rgb = pixel < map.size() ? map[pixel] : 0;
    }
  }
  XDestroyImage(image);
  return Image(area, std::move(pixels));
}

Image CaptureScreen(Display& d) {
  return Capture(d, Rect{0, 0, d.width(), d.height()}).value();
}

// The point must be on the screen, since there is no way to report a failed capture; WaitForPixel
// checks this before it starts polling.
Rgb ReadPixel(Display& d, Point p) {
  return Capture(d, Rect{p.x, p.y, 1, 1})->At(p);
}

namespace {
Point Step(Direction direction) {
  switch (direction) {
    case Direction::kRight:
      return {1, 0};
    case Direction::kDown:
      return {0, 1};
    case Direction::kLeft:
      return {-1, 0};
    case Direction::kUp:
      return {0, -1};
  }
  return {0, 0};
}
}  // namespace

// Counts the start pixel itself, so the result is 0 when it has another colour or lies outside the
// image. The run also ends at the edge of the captured area, even if the colour goes on beyond it.
int RunLength(const Image& image, Point start, Direction direction, Rgb color) {
  Point step = Step(direction);
  int length = 0;
  for (Point p = start; image.area().Contains(p) && image.At(p) == color;
       p = {p.x + step.x, p.y + step.y})
    ++length;
  return length;
}

int RunLength(Display& d, Point start, Direction direction, Rgb color) {
  Rect screen{0, 0, d.width(), d.height()};
  if (!screen.Contains(start)) return 0;
  // Capture only the line from the start to the screen's edge.
  Rect line;
  switch (direction) {
    case Direction::kRight:
      line = {start.x, start.y, screen.width - start.x, 1};
      break;
    case Direction::kLeft:
      // The line runs from the screen's edge up to and including the start: for x = 30 it covers
      // columns 0 to 30, which makes 31 pixels.
      line = {0, start.y, start.x + 1, 1};
      break;
    case Direction::kDown:
      line = {start.x, start.y, 1, screen.height - start.y};
      break;
    case Direction::kUp:
      line = {start.x, 0, 1, start.y + 1};
      break;
  }
  return RunLength(Capture(d, line).value(), start, direction, color);
}

int CountPixels(const Image& image, Rgb color) {
  return int(std::count(image.pixels().begin(), image.pixels().end(), color));
}

std::optional<Rect> BoundingBox(const Image& image, Rgb color) {
  const Rect& a = image.area();
  // The limits start inverted, so the first match sets all four and no match leaves right below
  // left. right() and bottom() are exclusive while the tracked limits are inclusive, hence the + 1
  // in the result: matches from x = 5 to 8 give width 4.
  int left = a.right(), top = a.bottom(), right = a.x - 1, bottom = a.y - 1;
  for (int y = a.y; y < a.bottom(); ++y) {
    for (int x = a.x; x < a.right(); ++x) {
      if (image.At(x, y) != color) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < left) return std::nullopt;
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

Outcome WaitForPixel(Display& d, Point p, Rgb color, const Deadline& deadline) {
  Rgb last = 0;
  bool on_screen = Rect{0, 0, d.width(), d.height()}.Contains(p);
  if (!on_screen) return Fail(Str("pixel ", p, " is off the screen"));
  if (WaitUntil(
          [&] {
            last = ReadPixel(d, p);
            // The match is exact, without tolerance, so a blended or rounded colour never
            // satisfies it; the message shows the last value read.
            return last == color;
          },
          deadline))
    return {};
  return Fail(Str("pixel ", p, " is ", Hex(last), ", expected ", Hex(color), " (waited ",
                  Seconds(deadline.seconds()), ")"));
}

// A failed capture counts as not done yet, and its error is reported only if no capture ever
// succeeded. Otherwise the last image is saved to a temporary directory and its path added to the
// message; if saving fails, the path is simply left out.
Outcome WaitForImage(Display& d, const Rect& area, const std::function<bool(const Image&)>& done,
                     const std::string& what, const Deadline& deadline) {
  std::optional<Image> last;
  std::string error;
  if (WaitUntil(
          [&] {
            auto image = Capture(d, area);
            if (!image) {
              error = image.error();
              return false;
            }
            last = std::move(*image);
            return done(*last);
          },
          deadline, std::chrono::milliseconds(20)))
    return {};
  if (!last) return Fail(error);
  static int counter = 0;
  std::string path = Str(MakeTempDir(), "/wait-", ++counter, ".png");
  std::string saved = SavePng(*last, path) ? " (last capture: " + path + ")" : "";
  return Fail(Str("timed out after ", Seconds(deadline.seconds()), " waiting for ", what, " in ",
                  area, saved));
}

// ---------------------------------------------------------------------------------------------
// PNG, written with libpng.

Outcome SavePng(const Image& image, const std::string& path) {
  const int w = image.area().width, h = image.area().height;
  if (w <= 0 || h <= 0) return Fail("cannot save an empty image");
  // Three bytes per pixel in the order red, green, blue, with no padding between rows, which is
  // the layout libpng assumes when the row stride passed below is 0.
  std::vector<unsigned char> rows(size_t(h) * size_t(w) * 3);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    const Rgb c = image.pixels()[i];
    rows[3 * i] = (c >> 16) & 0xFF;
    rows[3 * i + 1] = (c >> 8) & 0xFF;
    rows[3 * i + 2] = c & 0xFF;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(w);
  png.height = png_uint_32(h);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, rows.data(), 0, nullptr)) {
    return Fail(Str("cannot write ", path, ": ", png.message));
  }
  return {};
}

// Returns the path of the written file, or an empty string if it could not be saved. The directory
// named by the variable is not created here and must exist.
std::string SaveScreenshot(Display& d, const std::string& name) {
  const char* dir = std::getenv("GUI_TEST_ARTIFACTS");
  std::string path;
  if (dir && *dir) {
    path = Str(dir, "/", name, ".png");
  } else {
    std::string temp = MakeTempDir();
    if (temp.empty()) return "";
    path = Str(temp, "/", name, ".png");
  }
  return SavePng(CaptureScreen(d), path) ? path : "";
}

// ---------------------------------------------------------------------------------------------
// Window manager requests.

namespace {

// Source indication 2 ("pager") makes the window manager obey rather than apply its
// focus-stealing rules for applications.
constexpr long kSourcePager = 2;

// Sends a request the way window manager conventions ask for: to the root, with the masks the
// manager listens on, while the event's window field names the target. After the sync the server
// has passed the message on, but the manager may not have acted yet, so callers must wait for the
// effect.
void SendToRoot(Display& d, WindowId w, const std::string& type, std::array<long, 5> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = d.Atom(type);
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[size_t(i)];
  XSendEvent(d.raw(), d.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  d.Sync();
}

}  // namespace

namespace {

// Stacking layer as openbox keeps it: below, normal, above.
int Layer(Display& d, WindowId w) {
  auto state = NetWmState(d, w);
  auto has = [&](const char* name) {
    return std::find(state.begin(), state.end(), name) != state.end();
  };
  // Above is tested first, so a window carrying both states counts as above.
  return has("_NET_WM_STATE_ABOVE") ? 2 : has("_NET_WM_STATE_BELOW") ? 0 : 1;
}

// Whether `w` is stacked above every other client of its layer or a lower one. Its own
// transients (dialogs) may stay above it: the window manager keeps them there.
bool OnTopOfItsLayer(Display& d, WindowId w) {
  auto stack = ClientListStacking(d);
  auto at = std::find(stack.begin(), stack.end(), w);
  if (at == stack.end()) return false;
  int layer = Layer(d, w);
  for (auto above = at + 1; above != stack.end(); ++above)
    if (TransientFor(d, *above) != w && Layer(d, *above) <= layer) return false;
  return true;
}

}  // namespace

Outcome Activate(Display& d, WindowId w, const Deadline& deadline) {
  auto send = [&] {
    if (WindowManagerName(d).empty()) {
      XRaiseWindow(d.raw(), w);
      // Setting the focus needs a viewable window; otherwise the server answers with an X error.
      XSetInputFocus(d.raw(), w, RevertToParent, CurrentTime);
      d.Sync();
    } else {
      SendToRoot(d, w, "_NET_ACTIVE_WINDOW", {kSourcePager, CurrentTime, 0, 0, 0});
    }
  };
  send();
  // _NET_ACTIVE_WINDOW may still name `w` from before, and openbox has been seen to drop a
  // request now and then: so wait for the raise too, and ask again every half second.
  auto sent = std::chrono::steady_clock::now();
  bool done = WaitUntil(
      [&] {
        // Both conditions are needed: the active window alone can be old news, and the stacking
        // alone says nothing about the keyboard focus.
        if (ActiveWindow(d) == w && OnTopOfItsLayer(d, w)) return true;
        // Unlike the deadline, this half second is not stretched by the time scale.
        if (std::chrono::steady_clock::now() - sent > std::chrono::milliseconds(500)) {
          send();
          sent = std::chrono::steady_clock::now();
        }
        return false;
      },
      deadline);
  if (done) return {};
  auto active = ActiveWindow(d);
  return Fail(Str("window 0x", std::hex, w,
                  " did not become the active window on top of its layer within ",
                  Seconds(deadline.seconds()), "; active: 0x", active.value_or(0),
                  OnTopOfItsLayer(d, w) ? "" : "; not on top"));
}

void RequestClose(Display& d, WindowId w) {
  if (!WindowManagerName(d).empty()) {
    // Here the timestamp comes first and the source second, the reverse of _NET_ACTIVE_WINDOW. It
    // is only a request: the program may ask a question or refuse, so the window can stay.
    SendToRoot(d, w, "_NET_CLOSE_WINDOW", {CurrentTime, kSourcePager, 0, 0, 0});
    return;
  }
  SendDeleteWindow(d, w);
}

void SendDeleteWindow(Display& d, WindowId w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = d.Atom("WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(d.Atom("WM_DELETE_WINDOW"));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // so it arrives without a manager's help. The program must support WM_DELETE_WINDOW for it to
  // have an effect; this is not checked.
  XSendEvent(d.raw(), w, False, NoEventMask, &e);
  d.Sync();
}

// Takes no window: the keys go wherever the keyboard focus is, so the target has to be activated
// first.
Outcome PressAltF4(Display& d) {
  return TapKey(d, "F4", {"Alt_L"});
}

void RequestMoveResize(Display& d, WindowId w, const Rect& client) {
  // Bits 8-11: x, y, width, height present; bits 12-13: source; low byte: gravity.
  if (WindowManagerName(d).empty()) {
    MoveResizeClient(d, w, client);
    return;
  }
  // Comes to 0x2F0A: gravity 10, all four values present (0xF00) and source 2 (0x2000). Static
  // gravity makes the coordinates refer to the client area and not to the frame.
  long flags = StaticGravity | (0xF << 8) | (kSourcePager << 12);
  SendToRoot(d, w, "_NET_MOVERESIZE_WINDOW",
             {flags, client.x, client.y, client.width, client.height});
}

// Moves the window as its own program would. Under a manager the server turns this into a request
// to the manager, which may change it or refuse it. Width and height must not be 0.
void MoveResizeClient(Display& d, WindowId w, const Rect& r) {
  XMoveResizeWindow(d.raw(), w, r.x, r.y, unsigned(r.width), unsigned(r.height));
  d.Sync();
}

// ---------------------------------------------------------------------------------------------
// Helper windows.

HelperWindow::HelperWindow(Display& d, const Rect& client, Rgb color, const std::string& title)
    : d_(d), client_(client), color_(color) {
  ::Display* dpy = d.raw();
  // The colour is the window's background, which the server paints by itself, so the helper needs
  // no event loop to redraw when it is exposed.
  XSetWindowAttributes attributes{};
  attributes.background_pixel = d.PixelFor(color);
  attributes.event_mask = StructureNotifyMask;
  id_ = XCreateWindow(dpy, d.root(), client.x, client.y, unsigned(client.width),
                      unsigned(client.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWEventMask, &attributes);

  // A program-specified position with static gravity puts the client area itself at `client`.
  XSizeHints* size = XAllocSizeHints();
  size->flags = USPosition | PPosition | USSize | PSize | PWinGravity;
  size->x = client.x;
  size->y = client.y;
  size->width = client.width;
  size->height = client.height;
  size->win_gravity = StaticGravity;
  XSetWMNormalHints(dpy, id_, size);
  XFree(size);

  XStoreName(dpy, id_, title.c_str());
  XChangeProperty(dpy, id_, d.Atom("_NET_WM_NAME"), d.Atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
  XClassHint class_hint{const_cast<char*>("gui-harness"), const_cast<char*>("GuiHarness")};
  XSetClassHint(dpy, id_, &class_hint);
  // Without WM_DELETE_WINDOW a close request makes the window manager kill the client, which
  // here is the test process's own connection.
  ::Atom protocols[] = {d.Atom("WM_DELETE_WINDOW")};
  XSetWMProtocols(dpy, id_, protocols, 1);
  // Format 32 data must be passed as long, whatever the size of pid_t. The property lets
  // ClientWindows find this window by the test's own pid.
  long pid = long(getpid());
  XChangeProperty(dpy, id_, d.Atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  d.Sync();
}

HelperWindow::~HelperWindow() {
  Destroy();
}

Outcome HelperWindow::Show(const Deadline& deadline) {
  XMapWindow(d_.raw(), id_);
  d_.Sync();
  if (auto shown = WaitViewable(d_, id_, deadline); !shown) return shown;
  // Viewable is not yet visible: wait until the window manager has placed it and its
  // background shows at its centre.
  auto rect = ClientRect(d_, id_);
  if (!rect) return Fail("helper window vanished");
  Point centre{rect->x + rect->width / 2, rect->y + rect->height / 2};
  // A centre off the screen cannot be read back, so in that case being viewable has to be enough.
  if (!Rect{0, 0, d_.width(), d_.height()}.Contains(centre)) return {};
  return WaitForPixel(d_, centre, color_, deadline);
}

Outcome HelperWindow::Raise(const Deadline& deadline) {
  return Activate(d_, id_, deadline);
}

// Changing the background does not repaint anything, so the clear does it, wiping out earlier
// FillRect drawing. The colour is stored because Show waits for it at the centre.
void HelperWindow::Fill(Rgb color) {
  color_ = color;
  XSetWindowBackground(d_.raw(), id_, d_.PixelFor(color));
  XClearWindow(d_.raw(), id_);
  d_.Sync();
}

// The rectangle is relative to the window. The server does not promise to keep what is drawn here:
// once covered and exposed again, the area may return to the background colour.
void HelperWindow::FillRect(const Rect& local, Rgb color) {
  GC gc = XCreateGC(d_.raw(), id_, 0, nullptr);
  XSetForeground(d_.raw(), gc, d_.PixelFor(color));
  XFillRectangle(d_.raw(), id_, gc, local.x, local.y, unsigned(local.width),
                 unsigned(local.height));
  XFreeGC(d_.raw(), gc);
  d_.Sync();
}

void HelperWindow::Destroy() {
  if (!id_) return;
  // Clearing the id first makes a second call return at once, so the destructor may follow an
  // explicit Destroy.
  WindowId id = std::exchange(id_, 0);
  auto managed = [&] {
    auto clients = GetCardinals(d_, d_.root(), "_NET_CLIENT_LIST");
    return std::find(clients.begin(), clients.end(), long(id)) != clients.end();
  };
  // Asked before the window is destroyed, because afterwards a missing entry could not be told
  // from a window that was never managed. Without a manager there is then nothing to wait for.
  bool was_managed = managed();
  {
    // The window may already be gone, for instance closed by the manager, and destroying it again
    // raises an X error. The block ends the trap, and with it syncs, before the wait begins.
    ErrorTrap trap(d_);
    XDestroyWindow(d_.raw(), id);
  }
  // A later connection gets the same window ids; openbox must have let go of this one first,
  // or it takes the next window with this id for the old one (seen: old place and size).
  if (was_managed) WaitUnmanaged(d_, id, Deadline(5));
}

}  // namespace gui
