// The real resident receiver, direzar-empfang, measured from outside: its
// port is the slave of a pseudo-terminal whose master plays the PBX, its
// working directory a scratch directory on disk.
//
//   BM_ReceiverOneSyncEach  the PBX sends a call line only once the record of
//       the one before has been written to EMPFANG.LOG (its size, looked at
//       on every inotify IN_MODIFY of the log; the benchmark makes the log
//       empty before the receiver starts, so that the journal's writes do
//       not wake it): the receiver syncs that record meanwhile, and the next
//       line, alone in the ring, gets a sync of its own. So every record has
//       one sync, and the line's way over the pseudo-terminal and the
//       benchmark's own wake-up run beside the sync, as a PBX's next line
//       does, instead of being added to each record. Records per second
//       until the last record is synced. Waking a watcher asleep on the
//       watch costs the write that does it several microseconds on a
//       virtual machine, which the receiver does not have without the
//       benchmark; so this baseline's file is watched the same way
//       ("ratio_to_baseline"), and "ratio_to_unwatched_baseline" is the
//       ratio to the loop without a watcher.
//   BM_ReceiverRecordsPerSecond  the PBX sends call lines as fast as the line
//       takes them (it waits while the receiver's ring is full); records per
//       second until EMPFANG.LOG holds all of them, synced. Lines that arrive
//       while a sync runs share the next one.
//   Synced: the receiver holds the log's flock from before it writes until
//       its sync is done, so a record whose bytes are there is synced once a
//       shared lock of the log can be had (looked at every 0.1 ms, once at
//       the end of a run).
//   Baseline of both: a plain loop of 46-byte appends to a file in the same
//   directory, each followed by fdatasync. Reported as "ratio_to_baseline"
//   (the goal is 0.9 or more).
//   BM_ReceiverIdle  the receiver on its open port (checked in /proc/PID/fd)
//       with nothing arriving: CPU ticks and wake-ups per second, resident
//       memory.
#include <benchmark/benchmark.h>
#include <sys/file.h>

#include <string>
#include <vector>

#include "bench/process_harness.h"

namespace {

constexpr long long kRecord = 46;

// Builds the line for call i; i = 5 gives subscriber 15, 08:05 and number 0999000005. The closing
// NUL is appended separately, because building a string from buf stops at the first NUL.
std::string CallLine(int i) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " G  %2d | 24.12.26  08:%02d   0999%06d            1       0,12\n\r",
                10 + i % 90, i % 60, i);
  return std::string(buf) + '\0';
}

// "path", created empty.
std::string EmptyFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  return path;
}

// The receiver started in its own scratch directory on a line, holding it.
struct RunningReceiver {
  bench::Scratch scratch{"receiver-bench"};
  // Wakes on every write to the log.
  bench::DirWatch written{EmptyFile(scratch / "EMPFANG.LOG"), IN_MODIFY};
  bench::PbxLine line;
  pid_t pid = -1;
  std::string error;

  RunningReceiver() {
    const std::string receiver = bench::SiblingProgram("direzar-empfang");
    if (receiver.empty()) {
      error = "direzar-empfang not built";
      return;
    }
    pid = ::fork();
    if (pid == 0) {
      if (::chdir(scratch.dir.c_str()) != 0) _exit(127);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(receiver.c_str(), "direzar-empfang", "--port", line.slave_path.c_str(),
              static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!bench::WaitHoldsDevice(pid, line.slave_path, 10000)) error = "the receiver did not open its port";
  }
  ~RunningReceiver() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::string Log() const { return scratch / "EMPFANG.LOG"; }

  // The log holds "records" records and the receiver has let go of its
  // lock, so their sync is done.
  bool WaitSynced(long long records, int bound_ms) const {
    if (!written.WaitFor(bound_ms, [&] { return bench::FileSize(Log()) >= records * kRecord; })) {
      return false;
    }
    const int fd = ::open(Log().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto end = bench::Clock::now() + std::chrono::milliseconds(bound_ms);
    bool locked = false;
    while (!(locked = ::flock(fd, LOCK_SH | LOCK_NB) == 0) && bench::Clock::now() < end) {
      ::usleep(100);
    }
    ::close(fd);
    return locked;
  }
};

// "n" appends of 46 bytes, each synced: what the receiver must do at least.
// "watched": a thread waits meanwhile on an inotify watch of the file as
// the benchmark waits on the receiver's log, so that each write pays the
// same wake-up of a watcher as the receiver's.
double BaselineSeconds(const bench::Scratch& dir, int n, bool watched) {
  const std::string path = EmptyFile(dir / "BASELINE.LOG");
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const char record[kRecord] = {};
  std::thread watcher;
  bench::DirWatch watch{path, IN_MODIFY};
  if (watched) {
    watcher = std::thread([&] { watch.WaitFor(120000, [&] { return bench::FileSize(path) >= n * kRecord; }); });
  }
  const auto start = bench::Clock::now();
  for (int i = 0; i < n; ++i) {
    (void)!::write(fd, record, sizeof record);
    ::fdatasync(fd);
  }
  const double s = bench::SecondsSince(start);
  if (watcher.joinable()) watcher.join();
  ::close(fd);
  ::unlink(path.c_str());
  return s;
}

void BM_ReceiverRecordsPerSecond(benchmark::State& state) {
  RunningReceiver r;
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  const int n = bench::ShortRun() ? 50 : 2000;
  std::string all;
  for (int i = 0; i < n; ++i) all += CallLine(i);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = bench::Clock::now();
    std::thread pbx([&] { r.line.Send(all); });
    const bool done = r.WaitSynced(n, 120000);
    seconds = bench::SecondsSince(start);
    pbx.join();
    if (!done) state.SkipWithError("not every record reached EMPFANG.LOG");
  }
  const double baseline = BaselineSeconds(r.scratch, n, false);
  state.counters["records"] = static_cast<double>(bench::FileSize(r.Log()) / kRecord);
  state.counters["records_per_s"] = n / seconds;
  state.counters["baseline_per_s"] = n / baseline;
  state.counters["ratio_to_baseline"] = baseline / seconds;
}
BENCHMARK(BM_ReceiverRecordsPerSecond)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ReceiverOneSyncEach(benchmark::State& state) {
  RunningReceiver r;
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  const int n = bench::ShortRun() ? 20 : 1000;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = bench::Clock::now();
    for (int i = 0; i < n; ++i) {
      r.line.Send(CallLine(i));
      if (!r.written.WaitFor(10000, [&] { return bench::FileSize(r.Log()) >= (i + 1) * kRecord; })) {
        state.SkipWithError("a record did not reach EMPFANG.LOG");
        return;
      }
    }
    if (!r.WaitSynced(n, 10000)) {
      state.SkipWithError("the last record was not synced");
      return;
    }
    seconds = bench::SecondsSince(start);
  }
  const double baseline = BaselineSeconds(r.scratch, n, true);
  const double unwatched = BaselineSeconds(r.scratch, n, false);
  state.counters["records"] = static_cast<double>(bench::FileSize(r.Log()) / kRecord);
  state.counters["records_per_s"] = n / seconds;
  state.counters["baseline_per_s"] = n / baseline;
  state.counters["ratio_to_baseline"] = baseline / seconds;
  state.counters["ratio_to_unwatched_baseline"] = unwatched / seconds;
}
BENCHMARK(BM_ReceiverOneSyncEach)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ReceiverIdle(benchmark::State& state) {
  RunningReceiver r;
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  bench::IdleFigures f;
  for (auto _ : state) f = bench::MeasureIdle(r.pid, bench::ShortRun() ? 0.5 : 5, nullptr);
  state.counters["port_held"] = bench::HoldsDevice(r.pid, r.line.slave_path);
  state.counters["threads"] = bench::Threads(r.pid);
  state.counters["cpu_ticks_per_s"] = f.ticks_per_s;
  state.counters["wakeups_per_s"] = f.wakeups_per_s;
  state.counters["rss_kib"] =
      static_cast<double>(bench::StatusField("/proc/" + std::to_string(r.pid) + "/status", "VmRSS:"));
}
BENCHMARK(BM_ReceiverIdle)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
