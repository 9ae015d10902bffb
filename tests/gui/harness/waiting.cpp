// The GUI test harness: readable values for failure messages, deadlines, waiting by polling,
// and the watchdog against a hung test.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <mutex>
#include <thread>

#include "harness.h"
#include "internal.h"

namespace gui {

using detail::Seconds;

// ---------------------------------------------------------------------------------------------
// Values in failure messages.

std::string Hex(Rgb color) {
  std::ostringstream out;
  // Masked to 24 bits and padded to six digits, so 0xFF prints as 0x0000ff.
  out << "0x" << std::hex << std::setw(6) << std::setfill('0') << (color & 0xFFFFFF);
  return out.str();
}

std::ostream& operator<<(std::ostream& out, Point p) {
  return out << "(" << p.x << "," << p.y << ")";
}
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  // X geometry notation: a 300x200 rectangle at (10,20) prints as 300x200+10+20.
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// ---------------------------------------------------------------------------------------------
// Time.

namespace {

double TimeScale() {
  // Read once and then kept, so changing the variable later has no effect. atof gives 0 for text
  // that is not a number, which falls back to 1.0 like a negative value.
  static const double scale = [] {
    const char* text = std::getenv("GUI_TEST_TIME_SCALE");
    double value = text ? std::atof(text) : 1.0;
    return value > 0 ? value : 1.0;
  }();
  return scale;
}

}  // namespace

std::string detail::Seconds(double s) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(1) << s << " s";
  return out.str();
}

// The scaled length is what gets stored: with a scale of 3, Deadline(10) ends after 30 s. The
// steady clock keeps it independent of changes to the system time.
Deadline::Deadline(double seconds) : seconds_(seconds * TimeScale()) {
  end_ = std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             std::chrono::duration<double>(seconds_));
}

bool Deadline::Expired() const {
  return std::chrono::steady_clock::now() >= end_;
}

std::chrono::milliseconds Deadline::Remaining() const {
  auto left = end_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return std::chrono::milliseconds(0);
  // Rounded up, so 0.2 ms left gives 1 ms; zero is returned only once the deadline has passed.
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

bool WaitUntil(const std::function<bool()>& done, const Deadline& deadline,
               std::chrono::milliseconds poll) {
  while (!deadline.Expired()) {
    if (done()) return true;
    // Sleeps no longer than the time left, but at least a tenth of the interval to avoid spinning
    // near the end. With a poll of 20 ms, 7 ms left sleeps 7 ms and 1 ms left sleeps 2 ms.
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

// Shared between the watchdog and its detached thread, which may still be using the mutex after
// the watchdog is gone.
struct ScopedWatchdog::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

ScopedWatchdog::ScopedWatchdog(double seconds, std::string what)
    : state_(std::make_shared<State>()) {
  double scaled = seconds * TimeScale();
  std::thread([state = state_, scaled, what = std::move(what)] {
    std::unique_lock<std::mutex> lock(state->mutex);
    auto limit = std::chrono::duration<double>(scaled);
    // The predicate form ignores spurious wakeups and returns false only if done is still unset
    // when the limit passes.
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
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Set under the mutex, so the change cannot fall between the thread's check of done and its
    // going to sleep, where the notification would be lost.
    state_->done = true;
  }
  state_->cv.notify_all();
}

}  // namespace gui
