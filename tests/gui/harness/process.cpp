// The GUI test harness: programs under test as child processes, with their output captured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "internal.h"

// Runs a program under test as a child process and keeps its output and exit status for the test
// to inspect. Start makes a private temporary directory, spawns the child with its output streams
// going to files there, and returns a Process that owns both child and directory. ExitCode reaps
// the child without blocking and caches the decoded status; WaitExit, Signal and Kill go through
// it first. Release, run by the destructor and before a move assignment, kills a child still
// running, turns a sanitizer report into a test failure, and only then deletes the directory.
extern char** environ;

namespace gui {

using detail::MakeTempDir;

std::string detail::MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = Str(base && *base ? base : "/tmp", "/gui-harness-XXXXXX");
  // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy of the pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return "";
  return buffer.data();
}

namespace {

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
  // Inserting an empty stream buffer sets failbit, so an empty source file is reported as a failed
  // copy.
  out << in.rdbuf();
  out.close();
  return out.good() && chmod(to.c_str(), 0755) == 0;
}

void RemoveTree(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// Signals follow the shell's convention: a child killed by SIGKILL (9) yields 137, the same value
// as a child that calls exit(137).
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Result<Process> Process::Start(const std::string& path, ProcessOptions options) {
  Process p;
  p.temp_dir_ = MakeTempDir();
  if (p.temp_dir_.empty())
    return Fail(Str("cannot create a temporary directory: ", std::strerror(errno)));
  p.stdout_path_ = p.temp_dir_ + "/stdout";
  p.stderr_path_ = p.temp_dir_ + "/stderr";
  p.executable_ = path;
  if (options.copy_as) {
    // A slash would make the path below name something other than a file directly in the temporary
    // directory. On this and later failures the destructor of p removes that directory.
    if (options.copy_as->find('/') != std::string::npos)
      return Fail(Str("copy_as must be a plain file name, not ", *options.copy_as));
    p.executable_ = Str(p.temp_dir_, "/", *options.copy_as);
    if (!CopyExecutable(path, p.executable_))
      return Fail(Str("cannot copy ", path, " to ", p.executable_));
  }

  std::vector<std::string> argv_strings;
  argv_strings.push_back(options.argv0 ? *options.argv0 : path);
  for (auto& a : options.args) argv_strings.push_back(a);

  std::vector<std::string> env_strings;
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
  // The filter above drops only inherited entries, so a name in both unset_env and env ends up set
  // to its value from env.
  for (auto& kv : options.env) env_strings.push_back(kv.first + "=" + kv.second);

  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> result;
    // The pointers borrow the strings' own buffers: argv_strings and env_strings must stay
    // unchanged until posix_spawn has returned.
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
  };
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // With a file instead of a pipe the child cannot block because nobody reads its output, and the
  // text stays readable after it exits.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, p.stdout_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, p.stderr_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added. The output files are opened before the
  // directory changes, so a relative temporary path still resolves against the harness's own
  // directory.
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
  // posix_spawn returns the error number instead of setting errno.
  int error = posix_spawn(&pid, p.executable_.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return Fail(Str("cannot start ", p.executable_, ": ", std::strerror(error)));
  p.pid_ = pid;
  return Result<Process>(std::move(p));
}

Result<Process> Process::Start(const std::string& path, std::vector<std::string> args) {
  ProcessOptions options;
  options.args = std::move(args);
  return Start(path, std::move(options));
}

// The assignment calls Release on this fresh object first, so the members' default values must
// mean that there is nothing to kill or delete.
Process::Process(Process&& other) noexcept {
  *this = std::move(other);
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    executable_ = std::move(other.executable_);
    stdout_path_ = std::move(other.stdout_path_);
    stderr_path_ = std::move(other.stderr_path_);
    // A moved-from string has no guaranteed value. Exchanging it for an empty one keeps the other
    // object's destructor from deleting the directory this one now owns.
    temp_dir_ = std::exchange(other.temp_dir_, std::string());
  }
  return *this;
}

Process::~Process() {
  Release();
}

void Process::Release() {
  if (pid_ > 0 && !status_) Kill();
  // A sanitizer reports at the program's end (leaks) or just before it aborts, to stderr only:
  // the verdict must not depend on whether a test looked there.
  if (pid_ > 0) {
    if (std::string report = SanitizerReport(); !report.empty()) {
      ADD_FAILURE() << executable_ << " (pid " << pid_ << ") wrote a sanitizer report:\n" << report;
    }
  }
  // Must come after the sanitizer check, which reads the stderr file in this directory.
  RemoveTree(temp_dir_);
  temp_dir_.clear();
  pid_ = -1;
}

std::optional<int> Process::ExitCode() {
  // Once reaped, the child cannot be waited for again and its pid may be reused, so a known status
  // is returned without asking the system.
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) status_ = DecodeStatus(status);
  return status_;
}

std::optional<int> Process::WaitExit(const Deadline& deadline) {
  WaitUntil([&] { return ExitCode().has_value(); }, deadline, std::chrono::milliseconds(5));
  // Still empty if the deadline passed; the child is then left running.
  return status_;
}

bool Process::Signal(int sig) {
  // A pid of -1 would make kill address every process it may signal. ExitCode filters out a
  // finished child, and one that ends right after the check keeps its pid until it is reaped.
  if (pid_ <= 0 || ExitCode()) return false;
  return ::kill(pid_, sig) == 0;
}

void Process::Kill() {
  if (pid_ <= 0 || ExitCode()) return;
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait needs no deadline.
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) status_ = DecodeStatus(status);
}

std::string Process::Stdout() const {
  return ReadFile(stdout_path_);
}
std::string Process::Stderr() const {
  return ReadFile(stderr_path_);
}
std::string Process::SanitizerReport() const {
  return FindSanitizerReport(Stderr());
}

std::string FindSanitizerReport(const std::string& errorOutput) {
  std::istringstream in(errorOutput);
  std::string line, report;
  int lines = 0;
  while (std::getline(in, line) && lines < 60) {
    if (report.empty() && line.find("ERROR: AddressSanitizer") == std::string::npos &&
        line.find("ERROR: LeakSanitizer") == std::string::npos &&
        line.find("runtime error:") == std::string::npos) {
      continue;
    }
    report += line + "\n";
    ++lines;
  }
  return report;
}

}  // namespace gui
