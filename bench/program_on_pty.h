// The real direzar as a user has it: the program's own binary, started on a
// pseudo-terminal of 80 x 25 in a working directory of files on disk, its
// terminal output read as a terminal would read it, and no key pressed unless
// the benchmark says so. Used by the benchmarks that measure a path which is
// the whole process (start-up) or runs inside it (reception and reload).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

inline void WriteBytes(const std::filesystem::path& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The direzar next to this benchmark's binary; DIREZAR_BENCH_PROGRAM names
// another one (an older build, for a figure before a change).
inline std::string DirezarProgram() {
  if (const char* other = std::getenv("DIREZAR_BENCH_PROGRAM")) return other;
  char exe[4096] = {};
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return {};
  const std::string path = std::filesystem::path(exe).parent_path() / "direzar";
  return std::filesystem::exists(path) ? path : std::string();
}

// A temporary working directory, removed again.
struct WorkDir {
  std::filesystem::path path;
  WorkDir() {
    char tmpl[] = "/tmp/direzar_bench_XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~WorkDir() { std::filesystem::remove_all(path); }
};

// direzar running on a pseudo-terminal.
class ProgramOnPty {
 public:
  // Starts "program" with "args" in "dir"; "env" holds NAME=VALUE pairs.
  ProgramOnPty(const std::string& program, const std::filesystem::path& dir,
               const std::vector<std::string>& args, const std::vector<std::string>& env) {
    winsize ws{25, 80, 0, 0};
    pid_ = ::forkpty(&term_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) _exit(127);
      ::setenv("TERM", "xterm", 1);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>("direzar")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      _exit(127);
    }
    started_ = Clock::now();
  }
  ~ProgramOnPty() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (term_ >= 0) ::close(term_);
  }
  ProgramOnPty(const ProgramOnPty&) = delete;
  ProgramOnPty& operator=(const ProgramOnPty&) = delete;

  bool running() const { return pid_ > 0; }
  Clock::time_point started() const { return started_; }

  // Reads the terminal until its output since the last call holds "text"
  // (as ASCII bytes), or "limit_s" has passed; true when it was seen.
  bool WaitFor(const std::string& text, double limit_s) {
    const Clock::time_point start = Clock::now();
    for (;;) {
      const size_t found = out_.find(text, seen_);
      if (found != std::string::npos) {
        seen_ = found + text.size();
        return true;
      }
      const double left = limit_s - SecondsSince(start);
      if (left <= 0) return false;
      pollfd p{term_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
      char buf[8192];
      const ssize_t n = ::read(term_, buf, sizeof buf);
      if (n <= 0) return false;  // the program ended
      out_.append(buf, static_cast<size_t>(n));
    }
  }

  // Reads and forgets what the terminal has now.
  void Drain() {
    for (;;) {
      pollfd p{term_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      char buf[8192];
      if (::read(term_, buf, sizeof buf) <= 0) break;
    }
    seen_ = out_.size();
  }

  void Type(const std::string& keys) {
    if (::write(term_, keys.data(), keys.size()) < 0) return;
  }

 private:
  pid_t pid_ = -1;
  int term_ = -1;
  std::string out_;
  size_t seen_ = 0;
  Clock::time_point started_;
};

}  // namespace bench
