// What the benchmarks of the PBX link share: the real programs run as
// processes of their own, the screen on a pseudo-terminal, the PBX on the
// master side of a second one, the files in a scratch directory on the disk
// the build lives on (not a memory file system: the syncs are the point).
//
// DIREZAR_BENCH_SHORT=1 makes every benchmark a brief run that only shows
// the path works (CI runs each binary once that way); the figures then mean
// little.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline bool ShortRun() {
  const char* v = std::getenv("DIREZAR_BENCH_SHORT");
  return v != nullptr && *v != '\0' && *v != '0';
}

inline double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A program built beside this benchmark; empty when it is not there.
inline std::string SiblingProgram(const char* name) {
  char exe[4096] = {};
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return {};
  const std::filesystem::path p = std::filesystem::path(exe).parent_path() / name;
  return std::filesystem::exists(p) ? p.string() : std::string();
}

// The direzar beside this benchmark; DIREZAR_BENCH_PROGRAM names another
// one (an older build, for a figure before a change).
inline std::string DirezarProgram() {
  if (const char* other = std::getenv("DIREZAR_BENCH_PROGRAM")) return other;
  return SiblingProgram("direzar");
}

inline void WriteBytes(const std::filesystem::path& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A scratch directory under the current one, removed at the end.
struct Scratch {
  std::filesystem::path dir;
  explicit Scratch(const char* stem) {
    std::string tmpl = std::string(stem) + "-XXXXXX";
    dir = std::filesystem::absolute(::mkdtemp(tmpl.data()));
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

// Runs a program to its end in "dir"; true when it exited 0.
inline bool RunIn(const std::filesystem::path& dir, const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The PBX's end of a line: the master of a pseudo-terminal whose slave the
// program opens as its serial port. Writes block when the line holds all it
// can (the PBX waits, as it does with RTS off).
struct PbxLine {
  int master = -1;
  std::string slave_path;

  PbxLine() {
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    termios t {};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    slave_path = ::ttyname(slave);
    ::close(slave);
  }
  ~PbxLine() {
    if (master >= 0) ::close(master);
  }
  void Send(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        return;
      }
    }
  }
  // Throws away what the program sent to the PBX (nothing here reads it).
  void DrainReplies() const {
    char buf[512];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
      if (::read(master, buf, sizeof buf) <= 0) break;
    }
  }
};

// A program on a terminal of its own: its output is read all the time (the
// program never waits on the screen), with the time the last bytes came.
struct ProgramOnTerminal {
  pid_t pid = -1;
  int term = -1;
  std::thread reader;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> last_output_ns{0};
  std::atomic<uint64_t> output_bytes{0};
  bool ended = false;  // under text_mutex: the terminal's output ended
  std::mutex text_mutex;
  std::condition_variable text_grew;
  std::string text;     // what was written, control sequences included
  size_t dropped = 0;   // bytes cut from the front of "text" to bound it
  size_t seen = 0;      // WaitFor: output up to here (counted from the start) is passed
  Clock::time_point started;

  ProgramOnTerminal(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& env) {
    winsize ws{25, 80, 0, 0};
    pid = ::forkpty(&term, nullptr, nullptr, &ws);
    started = Clock::now();
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) _exit(127);
      ::setenv("TERM", "xterm", 1);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      _exit(127);
    }
    reader = std::thread([this] {
      char buf[8192];
      while (!stop.load()) {
        pollfd p{term, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::read(term, buf, sizeof buf);
        if (n <= 0) break;
        last_output_ns = Clock::now().time_since_epoch().count();
        output_bytes += static_cast<uint64_t>(n);
        {
          std::lock_guard<std::mutex> lock(text_mutex);
          text.append(buf, static_cast<size_t>(n));
          if (text.size() > (1u << 20)) {
            const size_t cut = text.size() - (1u << 19);
            text.erase(0, cut);
            dropped += cut;
          }
        }
        text_grew.notify_all();
      }
      std::lock_guard<std::mutex> lock(text_mutex);
      ended = true;
      text_grew.notify_all();
    });
  }
  ~ProgramOnTerminal() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      const auto end = Clock::now() + std::chrono::seconds(3);
      int status = 0;
      while (::waitpid(pid, &status, WNOHANG) == 0 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
    }
    stop = true;
    if (reader.joinable()) reader.join();
    if (term >= 0) ::close(term);
  }
  void Keys(const std::string& bytes) const { (void)!::write(term, bytes.data(), bytes.size()); }
  bool Shows(const std::string& s) {
    std::lock_guard<std::mutex> lock(text_mutex);
    return text.find(s) != std::string::npos;
  }
  // Waits up to bound_ms until the output since the last WaitFor holds "s";
  // true when it came (woken by the reader as the bytes arrive).
  bool WaitFor(const std::string& s, int bound_ms) {
    std::unique_lock<std::mutex> lock(text_mutex);
    const auto end = Clock::now() + std::chrono::milliseconds(bound_ms);
    for (;;) {
      const size_t from = seen > dropped ? seen - dropped : 0;
      const size_t found = text.find(s, from);
      if (found != std::string::npos) {
        seen = dropped + found + s.size();
        return true;
      }
      if (ended || Clock::now() >= end) return false;
      text_grew.wait_until(lock, end);
    }
  }
  // Waits up to bound_ms for output beyond the first "before" bytes.
  bool WaitOutput(uint64_t before, int bound_ms) const {
    const auto end = Clock::now() + std::chrono::milliseconds(bound_ms);
    while (output_bytes.load() <= before) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Waits until nothing has been written for quiet_ms (or until the bound);
  // returns when the last output came.
  Clock::time_point WaitQuiet(int quiet_ms, int bound_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(bound_ms);
    for (;;) {
      const Clock::time_point last{Clock::duration(last_output_ns.load())};
      if (Clock::now() - last >= std::chrono::milliseconds(quiet_ms) || Clock::now() >= end) {
        return last;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

// Changes in a directory, seen with inotify: files written, closed after
// writing, moved in or created there. One watch lives as long as the
// benchmark (closing an inotify descriptor waits for the kernel's grace
// period, some milliseconds).
class DirWatch {
 public:
  explicit DirWatch(const std::filesystem::path& dir,
                    uint32_t mask = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE)
      : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), mask);
  }
  ~DirWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirWatch(const DirWatch&) = delete;
  DirWatch& operator=(const DirWatch&) = delete;

  // Waits up to bound_ms for "done" to hold, looking again at every change
  // and at least every 50 ms.
  bool WaitFor(int bound_ms, const std::function<bool()>& done) const {
    const auto end = Clock::now() + std::chrono::milliseconds(bound_ms);
    bool ok = done();
    while (!ok && Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buf[4096];
        while (::read(fd_, buf, sizeof buf) > 0) {
        }
      }
      ok = done();
    }
    return ok;
  }

 private:
  int fd_;
};

// The durable work the live reception and its import do for one call, and
// nothing more, as the baseline of a call's time: the record appended to the
// log and synced; the import's intent written to a temporary file, synced,
// renamed into place and the directory synced; the log claimed by a rename
// and the directory synced; the record appended to the charge file and
// synced; the claimed log removed and the directory synced; the intent
// removed (that removal is not synced). False when a step failed.
inline bool DurableWorkOfOneCall(const std::filesystem::path& dir) {
  const std::string log = dir / "BASE.LOG", claim = dir / ".BASE.LOG.claim",
                    temp = dir / ".intent.tmp", intent = dir / ".intent", charge = dir / "BASE.GEB";
  const char record[46] = {};
  const std::string intent_text(120, 'i');
  auto sync_dir = [&] {
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = d >= 0 && ::fsync(d) == 0;
    if (d >= 0) ::close(d);
    return synced;
  };
  auto append_synced = [&](const std::string& path, const void* bytes, size_t n, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    const bool ok = fd >= 0 && ::write(fd, bytes, n) == static_cast<ssize_t>(n) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
  };
  bool ok = append_synced(log, record, sizeof record, O_APPEND);
  ok = append_synced(temp, intent_text.data(), intent_text.size(), O_EXCL) && ok;
  ok = ::rename(temp.c_str(), intent.c_str()) == 0 && sync_dir() && ok;
  ok = ::rename(log.c_str(), claim.c_str()) == 0 && sync_dir() && ok;
  ok = append_synced(charge, record, sizeof record, O_APPEND) && ok;
  ok = ::unlink(claim.c_str()) == 0 && sync_dir() && ok;
  ok = ::unlink(intent.c_str()) == 0 && ok;
  return ok;
}

inline long long FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The device is among the process's open descriptors.
inline bool HoldsDevice(pid_t pid, const std::string& device) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::error_code ec2;
    if (std::filesystem::read_symlink(e.path(), ec2).string() == device) return true;
  }
  return false;
}

inline bool WaitHoldsDevice(pid_t pid, const std::string& device, int bound_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(bound_ms);
  while (Clock::now() < end) {
    if (HoldsDevice(pid, device)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// User and system clock ticks of the process (all its threads).
inline long long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string f;
  long long ticks = 0;
  for (int i = 3; i <= 15; ++i) {
    rest >> f;
    if (i == 14 || i == 15) ticks += std::stoll(f);
  }
  return ticks;
}

inline long long StatusField(const std::string& path, const std::string& field) {
  std::ifstream status(path);
  std::string key;
  long long value = 0;
  while (status >> key) {
    if (key == field) {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// Context switches of all threads: each is a wake-up of a thread.
inline long long Wakeups(pid_t pid) {
  long long sum = 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string st = dir + "/" + e->d_name + "/status";
    sum += StatusField(st, "voluntary_ctxt_switches:") + StatusField(st, "nonvoluntary_ctxt_switches:");
  }
  ::closedir(d);
  return sum;
}

inline int Threads(pid_t pid) {
  return static_cast<int>(StatusField("/proc/" + std::to_string(pid) + "/status", "Threads:"));
}

struct IdleFigures {
  double ticks_per_s = 0, wakeups_per_s = 0;
};

// CPU ticks and wake-ups per second of a process over "seconds".
inline IdleFigures MeasureIdle(pid_t pid, double seconds, const std::function<void()>& meanwhile) {
  const long long t0 = CpuTicks(pid), w0 = Wakeups(pid);
  const auto start = Clock::now();
  while (SecondsSince(start) < seconds) {
    if (meanwhile) meanwhile();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const double secs = SecondsSince(start);
  IdleFigures f;
  f.ticks_per_s = static_cast<double>(CpuTicks(pid) - t0) / secs;
  f.wakeups_per_s = static_cast<double>(Wakeups(pid) - w0) / secs;
  return f;
}

}  // namespace bench
