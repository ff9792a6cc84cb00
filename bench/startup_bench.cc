// Start-up of direzar with a full store (1200 records) and a full directory
// (400 entries) on the test console, and the terminal bytes of one line of
// scrolling against a full redraw. Figures are reported as counters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

// Generates a complete set of data files in a temporary directory, runs the program's start-up
// there on a test console, and reports the time to the first screen and the bytes a one-line
// scroll sends compared with a full frame. The files have relative names, so a FullDirectory must
// exist before StartUp is called. The benchmarks take their counters from the global store and
// screen that the start-up fills, and reset the store before the directory is removed.
void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The offset keeps the length at ten digits: Number(0) is 0999100000 and Number(399) is
// 0999100399. Calls use i % 400 and entry k uses k - 1, so both draw on the same 400 numbers.
std::string Number(int i) { return "0999" + std::to_string(100000 + i); }

// A working directory with 1200 calls, 400 directory entries (every call's
// number is among them, so every record is linked) and default settings.
struct FullDirectory {
  std::filesystem::path dir, old_cwd;
  FullDirectory() {
    char tmpl[] = "/tmp/direzar_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::string calls;
    for (int i = 0; i < records::MaxRecords; ++i) {
      records::ChargeRecord r;
      r.kind = 'G';
      r.subscriber = static_cast<uint8_t>(21 + i % 8);
      // Forty calls share a day, so 1200 records end on day 30 (1 + 1199 / 40 = 30), still inside
      // March. Beyond 1240 records the day would pass 31.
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
    // The checksum is computed over the encoded record, so this call must follow the last change
    // to c and come before the encoding.
    config::ConfigChecksum(c);
    std::string cfg(config::Config::kEncodedLength, '\0');
    c.EncodeTo(reinterpret_cast<uint8_t*>(cfg.data()));
    WriteBytes("DIREZAR.DAT", cfg);
  }
  ~FullDirectory() {
    // Go back first, so that the process is not left with a deleted directory as its current one.
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
  }
};

// Start to the first complete screen, as the program does it.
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

void BM_StartupToFirstScreen(benchmark::State& state) {
  FullDirectory files;
  for (auto _ : state) {
    StartUp();
    benchmark::DoNotOptimize(records::Store().VisibleCount);
  }
  state.counters["records"] = records::Store().Count;
  state.counters["shown_records"] = records::Store().VisibleCount;
  int linked = 0;
  for (int i = 1; i <= records::Store().Count; ++i)
    linked += records::NodeAt(i).DirectoryIndex() != 0;
  state.counters["linked_records"] = linked;
  state.counters["directory_entries"] = directory::kEntryCount;
  ui::ResetErrorHints();
  records::ResetStore();
}
BENCHMARK(BM_StartupToFirstScreen)->Unit(benchmark::kMillisecond);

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
