// The live PBX link of the real direzar, measured from outside: the program
// runs as it does for a user (its screen on a pseudo-terminal, COM1 on the
// slave of a second one whose master plays the PBX, its files in a scratch
// directory on disk, watched with inotify). Every figure is a ratio against
// what the line itself allows at its fastest setting, 9600 baud: the 64-byte
// call line used here, ten bit times a byte, takes 66.7 ms, so the line
// carries at most 15 such lines a second.
//
//   BM_CallToChargeFileAndScreen  single calls, one at a time: from the call
//       line's last byte to its record in the charge file (written and synced
//       by the program's import) and the screen drawn (the program's output
//       gone quiet), against the line time of the call. Baseline: the line
//       time; the goal is 0.05 of it. Beside it, the same against the
//       durable work of one call done in a plain loop
//       (bench::DurableWorkOfOneCall).
//   BM_SustainedAt9600  the PBX sends back to back at the line's pace (it
//       waits when the line takes nothing); lines per second until the last
//       record is in the charge file, against the line's limit; every line
//       arrives once and in order.
//   BM_WindowOpenThirtySeconds  the same while a modal window (the help
//       window, F1) stays open for 30 s: the loop reads nothing, the driver's
//       ring and the kernel hold the line, the PBX waits when they are full.
//   BM_IdleWithPortOpen  the program in its main loop with COM1 really open
//       (checked in /proc/PID/fd): CPU ticks and wake-ups per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/process_harness.h"

namespace {

using bench::Clock;

constexpr double kBaud = 9600;
constexpr double kLineBytes = 64;  // CallLine's length
constexpr double kLineSeconds = kLineBytes * 10 / kBaud;
constexpr double kLineLimitPerS = 1 / kLineSeconds;
constexpr size_t kRecord = 46;
const char* const kChargeFile = "VELANOX.GEB";

// A call line of firmware 1 with a number of its own (64 bytes with its end).
std::string CallLine(int i) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " G  %2d | 24.12.26  08:15   0777%07d       %5d    %4d,%02d",
                21 + i % 8, i, 1 + i % 9, 0, 12 * (1 + i % 9));
  return std::string(buf) + std::string("\n\r\0", 3);
}

std::string Number(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0777%07d", i);
  return buf;
}

// The numbers of the charge file's records from "first" (0-based) on.
std::vector<std::string> NumbersFrom(const std::string& path, long long first) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  for (size_t at = static_cast<size_t>(first) * kRecord; at + kRecord <= all.size(); at += kRecord) {
    // The number: bytes 22-36 up to the first 0 byte.
    const std::string field = all.substr(at + 22, 15);
    out.push_back(field.substr(0, field.find('\0')));
  }
  return out;
}

std::string LastNumber(const std::string& path) {
  const long long size = bench::FileSize(path);
  if (size < static_cast<long long>(kRecord)) return {};
  const auto v = NumbersFrom(path, size / static_cast<long long>(kRecord) - 1);
  return v.empty() ? std::string() : v.back();
}

// A working directory receiving live on COM1 (the sample data of the
// project's tools) and the real program on it, waiting in its main loop.
struct LiveProgram {
  bench::Scratch scratch{"pbx-link-bench"};
  bench::PbxLine line;
  std::unique_ptr<bench::ProgramOnTerminal> program;
  long long base_records = 0;
  std::string error;

  LiveProgram() {
    if (CallLine(0).size() != static_cast<size_t>(kLineBytes)) {
      error = "the call line is not as long as the line times assume";
      return;
    }
    const std::string direzar = bench::SiblingProgram("direzar");
    const std::string sample = bench::SiblingProgram("make_sample_data");
    if (direzar.empty() || sample.empty()) {
      error = "direzar or make_sample_data not built";
      return;
    }
    if (!bench::RunIn(scratch.dir, {sample, "--port", "1"})) {
      error = "make_sample_data failed";
      return;
    }
    base_records = bench::FileSize(scratch / kChargeFile) / static_cast<long long>(kRecord);
    program = std::make_unique<bench::ProgramOnTerminal>(
        scratch.dir, std::vector<std::string>{direzar, "/GORTS"},
        std::vector<std::pair<std::string, std::string>>{{"DIREZAR_COM1", line.slave_path}});
    if (!bench::WaitHoldsDevice(program->pid, line.slave_path, 10000)) {
      error = "direzar did not open COM1";
      return;
    }
    program->WaitQuiet(300, 5000);
    files = std::make_unique<bench::DirWatch>(scratch.dir);
  }

  std::string ChargeFile() const { return scratch / kChargeFile; }
  std::unique_ptr<bench::DirWatch> files;

  // Exactly once and in order: the records added are the lines 0..n-1.
  bool ExactlyOnce(int n) const {
    const auto got = NumbersFrom(ChargeFile(), base_records);
    if (static_cast<int>(got.size()) != n) return false;
    for (int i = 0; i < n; ++i) {
      if (got[static_cast<size_t>(i)] != Number(i)) return false;
    }
    return true;
  }
  int Arrived() const {
    return static_cast<int>(NumbersFrom(ChargeFile(), base_records).size());
  }
};

void BM_CallToChargeFileAndScreen(benchmark::State& state) {
  LiveProgram live;
  if (!live.error.empty()) {
    state.SkipWithError(live.error.c_str());
    return;
  }
  const int calls = bench::ShortRun() ? 3 : 40;
  double worst_file = 0, worst_drawn = 0, sum_drawn = 0;
  int i = 0;
  for (auto _ : state) {
    for (i = 0; i < calls; ++i) {
      const std::string number = Number(i);
      live.line.Send(CallLine(i));
      const auto sent = Clock::now();
      Clock::time_point in_file;
      if (!live.files->WaitFor(10000, [&] {
            in_file = Clock::now();
            return LastNumber(live.ChargeFile()) == number;
          })) {
        state.SkipWithError("a call did not reach the charge file");
        return;
      }
      const Clock::time_point drawn = std::max(in_file, live.program->WaitQuiet(30, 3000));
      const double file_s = std::chrono::duration<double>(in_file - sent).count();
      const double drawn_s = std::chrono::duration<double>(drawn - sent).count();
      worst_file = std::max(worst_file, file_s);
      worst_drawn = std::max(worst_drawn, drawn_s);
      sum_drawn += drawn_s;
      live.line.DrainReplies();
    }
  }
  // The baseline on the same disk, after the program's calls, in a directory
  // of its own that the program does not look into.
  const std::filesystem::path base_dir = live.scratch.dir / "baseline";
  std::filesystem::create_directory(base_dir);
  double baseline = 0;
  for (int k = 0; k < calls; ++k) {
    const auto t = Clock::now();
    if (!bench::DurableWorkOfOneCall(base_dir)) {
      state.SkipWithError("the baseline's durable work failed");
      return;
    }
    baseline += bench::SecondsSince(t);
  }
  baseline /= calls;
  state.counters["calls"] = calls;
  state.counters["exactly_once"] = live.ExactlyOnce(calls);
  state.counters["baseline_to_line_time"] = baseline / kLineSeconds;
  state.counters["mean_drawn_to_baseline"] = sum_drawn / calls / baseline;
  state.counters["worst_file_to_line_time"] = worst_file / kLineSeconds;
  state.counters["worst_drawn_to_line_time"] = worst_drawn / kLineSeconds;
  state.counters["mean_drawn_to_line_time"] = sum_drawn / calls / kLineSeconds;
}
BENCHMARK(BM_CallToChargeFileAndScreen)->Unit(benchmark::kMillisecond)->Iterations(1);

// The PBX sends "total" lines at the line's pace: a line's last byte leaves
// one line time after the previous line's, and no sooner than the line takes
// it (a write the line does not take at once makes the PBX wait). The time it
// waits before "held_until" (the window closing) is added to *held_s.
struct PacedPbx {
  const bench::PbxLine* line;
  int total;
  std::atomic<int64_t> held_until_ns{0};  // 0: no window
  double held_s = 0, longest_wait_ms = 0;
  Clock::time_point last_sent;

  void Run() {
    auto next = Clock::now();
    for (int i = 0; i < total; ++i) {
      const std::string l = CallLine(i);
      next += std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(l.size()) * 10 / kBaud * 1e6));
      std::this_thread::sleep_until(next);
      const auto before = Clock::now();
      line->Send(l);
      const auto after = Clock::now();
      const Clock::time_point held_until{Clock::duration(held_until_ns.load())};
      if (before < held_until) {
        held_s += std::chrono::duration<double>(std::min(after, held_until) - before).count();
      }
      longest_wait_ms = std::max(longest_wait_ms, std::chrono::duration<double, std::milli>(after - before).count());
      next = std::max(next, after);
    }
    last_sent = Clock::now();
  }
};

// Lines per second until the last record is in the charge file, against the
// line's limit. With a window open the PBX may wait while it is open (the
// ring and the kernel hold less than 30 s of line): that wait is part of the
// time the line allows. Any wait after the window closed counts against the
// program.
void Sustained(benchmark::State& state, double window_s) {
  LiveProgram live;
  if (!live.error.empty()) {
    state.SkipWithError(live.error.c_str());
    return;
  }
  const bool brief = bench::ShortRun();
  if (brief) window_s = std::min(window_s, 1.0);
  // Ten seconds of lines, or as many as the window is open and ten more.
  const int total = static_cast<int>(((brief ? 1 : 10) + window_s) * kLineLimitPerS);
  PacedPbx pbx{&live.line, total};
  double seconds = 0, last_line_ms = 0;
  bool window_shown = true;
  for (auto _ : state) {
    if (window_s > 0) {
      const uint64_t before = live.program->output_bytes.load();
      live.program->Keys("\x1bOP");  // F1: the help window
      window_shown = live.program->WaitOutput(before, 3000);
      live.program->WaitQuiet(100, 3000);
      pbx.held_until_ns = (Clock::now() + std::chrono::microseconds(static_cast<int64_t>(window_s * 1e6)))
                              .time_since_epoch()
                              .count();
    }
    const auto start = Clock::now();
    std::thread sender([&pbx] { pbx.Run(); });
    if (window_s > 0) {
      std::this_thread::sleep_until(Clock::time_point(Clock::duration(pbx.held_until_ns.load())));
      live.program->Keys("\x1b");  // the window closes
    }
    const std::string last = Number(total - 1);
    const bool all = live.files->WaitFor(90000, [&] {
      return LastNumber(live.ChargeFile()) == last;
    });
    seconds = bench::SecondsSince(start);
    const auto arrived = Clock::now();
    sender.join();
    last_line_ms = std::chrono::duration<double, std::milli>(arrived - pbx.last_sent).count();
    if (!all) state.SkipWithError("not every line reached the charge file");
  }
  const double line_s = total * kLineSeconds;
  state.counters["lines_sent"] = total;
  state.counters["lines_arrived"] = live.Arrived();
  state.counters["exactly_once"] = live.ExactlyOnce(total);
  if (window_s > 0) state.counters["window_shown"] = window_shown;
  state.counters["lines_per_s"] = total / seconds;
  state.counters["pbx_held_by_window_s"] = pbx.held_s;
  state.counters["longest_pbx_wait_ms"] = pbx.longest_wait_ms;
  state.counters["last_line_in_file_ms"] = last_line_ms;
  state.counters["ratio_to_line"] = (line_s + pbx.held_s) / seconds;
}

void BM_SustainedAt9600(benchmark::State& state) { Sustained(state, 0); }
BENCHMARK(BM_SustainedAt9600)->Unit(benchmark::kSecond)->Iterations(1);

void BM_WindowOpenThirtySeconds(benchmark::State& state) { Sustained(state, 30); }
BENCHMARK(BM_WindowOpenThirtySeconds)->Unit(benchmark::kSecond)->Iterations(1);

void BM_IdleWithPortOpen(benchmark::State& state) {
  LiveProgram live;
  if (!live.error.empty()) {
    state.SkipWithError(live.error.c_str());
    return;
  }
  bench::IdleFigures f;
  for (auto _ : state) f = bench::MeasureIdle(live.program->pid, bench::ShortRun() ? 0.5 : 5, nullptr);
  state.counters["port_held"] = bench::HoldsDevice(live.program->pid, live.line.slave_path);
  // The main screen's header names the port it receives on.
  state.counters["main_screen"] = live.program->Shows("[COM1]");
  state.counters["threads"] = bench::Threads(live.program->pid);
  state.counters["cpu_ticks_per_s"] = f.ticks_per_s;
  state.counters["wakeups_per_s"] = f.wakeups_per_s;
}
BENCHMARK(BM_IdleWithPortOpen)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
