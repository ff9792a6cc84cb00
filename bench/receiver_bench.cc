// The resident receiver: records stored per second with a sync per record
// (the locked append alone, and the whole path from the ring through the line
// parser and the journal), and the real direzar-empfang idle on an open
// port: CPU, wake-ups and resident memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "pbx/line_reader.h"
#include "pbx/receiver.h"
#include "pbx/serial_port.h"
#include "records/log_append.h"

namespace {

using Clock = std::chrono::steady_clock;

// A scratch directory beside the current one (on the disk the receiver would
// use, not a memory file system), removed at the end.
struct Scratch {
  std::filesystem::path old, dir;
  Scratch() {
    old = std::filesystem::current_path();
    char tmpl[] = "receiver-bench-XXXXXX";
    // The path is made absolute while the old directory is still current; after the change below,
    // the relative name would resolve inside the new directory.
    dir = std::filesystem::absolute(::mkdtemp(tmpl));
    std::filesystem::current_path(dir);
  }
  // Steps back out before deleting, so the process is not left in a removed directory.
  ~Scratch() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};

// Builds the line for call i; i = 5 gives subscriber 15, 08:05 and number 0999000005. The closing
// NUL is appended separately, because building a string from buf stops at the first NUL.
std::string CallLine(int i) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " G  %2d | 24.12.26  08:%02d   0999%06d            1       0,12\n\r",
                10 + i % 90, i % 60, i);
  return std::string(buf) + '\0';
}

// Appends the same record again and again to one growing log, so the item rate is that of
// AppendRecordLocked alone.
void BM_LockedAppendWithSync(benchmark::State& state) {
  Scratch scratch;
  records::ChargeRecord r;
  r.number = "0999000001";
  int64_t n = 0;
  for (auto _ : state) {
    if (records::AppendRecordLocked(pbx::kReceiverLog, r) != 0) state.SkipWithError("append failed");
    ++n;
  }
  state.SetItemsProcessed(n);
}
// Waiting for a sync uses hardly any CPU time, so the rate is based on wall-clock time.
BENCHMARK(BM_LockedAppendWithSync)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

// Lines from the ring to a synced record and a journal line, as the
// receiver's loop takes them.
void BM_ReceiverPathPerCall(benchmark::State& state) {
  Scratch scratch;
  pbx::InitPortTable();
  pbx::FakeLine& line = pbx::OpenFakePort(1);
  pbx::ResetLineReader();
  pbx::LineHandler handler;
  const int journal = ::open(pbx::kReceiverJournal.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  int64_t n = 0;
  for (auto _ : state) {
    // One line is fed per iteration and taken at once, so anything but kLine from TakeLine is an
    // error.
    line.Feed(CallLine(static_cast<int>(n)));
    std::string text;
    uint8_t status = 0;
    if (pbx::TakeLine(1, &text, &status) != pbx::ReadEvent::kLine) state.SkipWithError("no line");
    // The raw text goes to the journal before it is parsed and stored. This write has no fsync of
    // its own in the loop.
    const std::string j = pbx::JournalLine(::time(nullptr), text);
    if (::write(journal, j.data(), j.size()) < 0) state.SkipWithError("journal");
    const pbx::LineOutcome o = handler.Handle(text, 1);
    if (records::AppendRecordLocked(pbx::kReceiverLog, o.record) != 0) state.SkipWithError("append");
    ++n;
  }
  state.SetItemsProcessed(n);
  ::close(journal);
  pbx::ClosePort();
}
BENCHMARK(BM_ReceiverPathPerCall)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

// Returns user plus system time in clock ticks, or 0 if the stat file cannot be read.
long long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold spaces or brackets, so counting
  // starts after the last one. Skipping ") " lands on field 3, the state; fields 14 and 15 are
  // utime and stime.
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

// A field of /proc/PID/status ("VmRSS:"), summed over the threads for the
// context switches.
long long StatusField(const std::string& path, const std::string& field) {
  std::ifstream status(path);
  std::string key;
  long long value = 0;
  while (status >> key) {
    // The key is compared as a whole word with its colon, so "voluntary_ctxt_switches:" does not
    // match the nonvoluntary line.
    if (key == field) {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// The status file of a process counts the switches of its main thread only, so the files of all
// entries under task are added up. A thread that ends between two calls drops out of the later
// sum.
long long Switches(pid_t pid) {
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

// Starts the real program on a pseudo-terminal that stays silent, lets it settle, and compares its
// counters before and after three seconds. The master side stays open until the end, since closing
// it would hang up the receiver's port.
void BM_ReceiverIdle(benchmark::State& state) {
  char exe[4096] = {};
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) {
    state.SkipWithError("no /proc/self/exe");
    return;
  }
  const std::string receiver = std::filesystem::path(exe).parent_path() / "direzar-empfang";
  if (!std::filesystem::exists(receiver)) {
    state.SkipWithError("direzar-empfang not built");
    return;
  }
  for (auto _ : state) {
    // The child inherits this new, empty directory, so a journal appearing in it can only come
    // from this run.
    Scratch scratch;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    const std::string port = ::ttyname(slave);
    ::close(slave);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(receiver.c_str(), "direzar-empfang", "--port", port.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit ends the child without running the exit handlers copied
      // from the benchmark.
      _exit(127);
    }
    // Until the receiver has the port open.
    const auto ready_by = Clock::now() + std::chrono::seconds(5);
    // Gives up after five seconds and measures regardless.
    while (Clock::now() < ready_by && !std::filesystem::exists(pbx::kReceiverJournal)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Keeps the remaining start-up work out of the sample.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long long ticks0 = CpuTicks(pid);
    const long long switches0 = Switches(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    const long hz = ::sysconf(_SC_CLK_TCK);
    // With 100 ticks a second, 3 ticks over 3 s give 1 percent, so a single tick already counts
    // for a third of a percent.
    state.counters["cpu_percent"] =
        100.0 * static_cast<double>(CpuTicks(pid) - ticks0) / static_cast<double>(hz) / secs;
    // Context switches of both kinds stand in for wake-ups, so preemptions count too.
    state.counters["wakeups_per_s"] = static_cast<double>(Switches(pid) - switches0) / secs;
    state.counters["rss_kib"] =
        static_cast<double>(StatusField("/proc/" + std::to_string(pid) + "/status", "VmRSS:"));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
  }
}
// A single pass is enough, as it lasts over three seconds and each pass would overwrite the
// counters.
BENCHMARK(BM_ReceiverIdle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
