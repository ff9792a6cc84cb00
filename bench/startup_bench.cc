// Start-up of the real direzar, as the user has it, and the terminal bytes of
// one line of scrolling against a full redraw. Figures are counters.
//
// BM_StartupToMainScreen measures the whole process: direzar's own binary is
// started on a pseudo-terminal (bench/process_harness.h) in a working
// directory with a charge file, a full directory of 400 entries (every call's
// number among them, so every record is linked) and DIREZAR.DAT on disk, and
// nobody presses a key. The time runs from the start of the process until the
// main screen's menu bar has reached the terminal, every wait the program
// makes on the way included: a store over its limit shows its occupancy
// hints, and each of them waits 15 s for a key that does not come.
// The baseline does the durable work of a start-up and nothing more: a
// process is started that reads the same four files (cat to /dev/null).
// "ratio_to_baseline" is start-up time / baseline time, "seconds" the
// start-up time. Cases: 1139 records (just below the limit) and a full store
// of 1200.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/process_harness.h"
#include "config/config.h"
#include "directory/directory.h"
#include "directory/directory_file.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "screen/command_loop.h"
#include "screen/list_view.h"
#include "screen/program_main.h"
#include "screen/settings.h"
#include "ui/error_hint.h"
#include "ui/frame_encoder.h"
#include "ui/input.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace {

using bench::WriteBytes;

// The offset keeps the length at ten digits: Number(0) is 0999100000 and Number(399) is
// 0999100399. Calls use i % 400 and entry k uses k - 1, so both draw on the same 400 numbers.
std::string Number(int i) { return "0999" + std::to_string(100000 + i); }

// A working directory with "calls" calls (a full store by default), 400
// directory entries (every call's number is among them, so every record is
// linked) and default settings, which receive nothing (port "offline").
struct FullDirectory {
  std::filesystem::path dir, old_cwd;
  explicit FullDirectory(int n = records::MaxRecords) {
    char tmpl[] = "/tmp/direzar_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::string calls;
    for (int i = 0; i < n; ++i) {
      records::ChargeRecord r;
      r.kind = 'G';
      r.subscriber = static_cast<uint8_t>(21 + i % 8);
      r.day = static_cast<uint8_t>(1 + i / 40);
      r.month = 3;
      r.year = 26;
      r.hour = static_cast<uint8_t>(8 + i % 10);
      r.minute = static_cast<uint8_t>(i % 60);
      r.number = Number(i % 400);
      r.units = static_cast<uint16_t>(1 + i % 30);
      r.amount = r.units * 12u;
      uint8_t bytes[records::ChargeRecord::kEncodedLength];
      r.EncodeTo(bytes);
      calls.append(reinterpret_cast<char*>(bytes), sizeof bytes);
    }
    WriteBytes("VELANOX.GEB", calls);
    directory::Directory d;
    d.KwzHeader = directory::KwzHeaderFor(0);
    for (int k = 1; k <= directory::kEntryCount; ++k) {
      d.Entry(k).Number = Number(k - 1);
      directory::SetNameText(d.Entry(k), "Teilnehmer Nummer " + std::to_string(k));
    }
    WriteBytes("DIREZAR.KWZ", directory::EncodeKwz(d, false));
    WriteBytes("DIREZAR.KW2", directory::EncodeKw2(d));
    config::Config c = config::DefaultConfig();
    c.HiRes = false;
    config::ConfigChecksum(c);
    std::string cfg(config::Config::kEncodedLength, '\0');
    c.EncodeTo(reinterpret_cast<uint8_t*>(cfg.data()));
    WriteBytes("DIREZAR.DAT", cfg);
  }
  ~FullDirectory() {
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
  }
};

// The start-up inside this process, for the scroll figures below (bytes of a
// redraw, no time): the test console closes the hints at once.
void StartUp() {
  ui::TestConsole& console = ui::InstallTestConsole(25);
  // Enter is pushed whenever the console is idle, so a prompt that waits for a key during start-up
  // does not hold up the run.
  console.on_idle = [](ui::TestConsole& c) { c.PushKey(ui::kEnter); };
  screen::InitProgramState();
  screen::LoadConfig();
  screen::StartUpAfterConfig();
  screen::DrawScreen();
  ui::FlushScreen();
}

// The baseline: a process that reads the files a start-up reads.
double ReadFilesInAProcess() {
  const bench::Clock::time_point start = bench::Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    ::execl("/bin/cat", "cat", "VELANOX.GEB", "DIREZAR.KWZ", "DIREZAR.KW2", "DIREZAR.DAT",
            static_cast<char*>(nullptr));
    _exit(127);
  }
  ::waitpid(pid, nullptr, 0);
  return bench::SecondsSince(start);
}

void BM_StartupToMainScreen(benchmark::State& state) {
  const std::string program = bench::DirezarProgram();
  if (program.empty()) {
    state.SkipWithError("direzar not built");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  FullDirectory files(n);
  std::vector<double> baseline;
  for (int i = 0; i < 21; ++i) baseline.push_back(ReadFilesInAProcess());
  std::sort(baseline.begin(), baseline.end());
  const double baseline_s = baseline[baseline.size() / 2];
  double startup_s = 0;
  bool complete = true;
  for (auto _ : state) {
    bench::ProgramOnTerminal direzar(files.dir, {program}, {});
    // A start-up that waits on 62 hints takes over 15 minutes.
    // The menu bar, drawn last ("K" of "Konfig.." in its hot-key colour).
    complete = direzar.WaitFor("onfig..", 1200 * 1000) && complete;
    startup_s += bench::SecondsSince(direzar.started);
  }
  if (!complete) state.SkipWithError("no main screen within 20 minutes");
  startup_s /= static_cast<double>(state.iterations());
  state.counters["records"] = n;
  state.counters["seconds"] = startup_s;
  state.counters["baseline_seconds"] = baseline_s;
  state.counters["ratio_to_baseline"] = startup_s / baseline_s;
}
BENCHMARK(BM_StartupToMainScreen)->Arg(1139)->Unit(benchmark::kMillisecond)->Iterations(5);
// Over the limit every start-up waits on its hints: one run is enough. A
// short run leaves it out: its 30 s would only take the same path again.
const bool kFullStoreCase = [] {
  const char* v = std::getenv("DIREZAR_BENCH_SHORT");
  if (v != nullptr && *v != '\0' && *v != '0') return false;
  benchmark::RegisterBenchmark("BM_StartupToMainScreen", BM_StartupToMainScreen)
      ->Arg(1200)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  return true;
}();

// Bytes the terminal gets for one line of scrolling, against a full redraw.
void BM_ScrollOneLineBytes(benchmark::State& state) {
  FullDirectory files;
  StartUp();
  ui::FrameEncoder encoder;
  std::string full;
  // A fresh encoder has no earlier frame, so this output is the full one. It also sets the state
  // the next frames are compared with, which is why the loop must use this same encoder.
  encoder.Encode(ui::Screen(), &full);
  size_t scroll_bytes = 0, redraws = 0;
  bool up = true;
  for (auto _ : state) {
    screen::Scroll(up ? screen::kCmdLineUp : screen::kCmdLineDown);
    // Changing direction keeps the view near its starting position however many iterations run,
    // instead of letting it run on to one end of the list.
    up = !up;
    screen::DrawScreen();
    std::string delta;
    encoder.Encode(ui::Screen(), &delta);
    scroll_bytes += delta.size();
    ++redraws;
  }
  state.counters["full_redraw_bytes"] = static_cast<double>(full.size());
  state.counters["scroll_line_bytes"] = redraws ? static_cast<double>(scroll_bytes) / redraws : 0;
  state.counters["scroll_to_full_ratio"] =
      redraws ? static_cast<double>(scroll_bytes) / redraws / static_cast<double>(full.size()) : 0;
  // A redraw of an unchanged screen writes nothing.
  std::string unchanged;
  screen::DrawScreen();
  encoder.Encode(ui::Screen(), &unchanged);
  state.counters["unchanged_redraw_bytes"] = static_cast<double>(unchanged.size());
  ui::ResetErrorHints();
  records::ResetStore();
}
BENCHMARK(BM_ScrollOneLineBytes);

}  // namespace

BENCHMARK_MAIN();
