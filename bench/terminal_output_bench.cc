// What the terminal gets per frame: bytes written by the frame encoder for a
// first full screen, a one-line change of a drawn list, and opening and
// closing an error box over it; and the record list of the program scrolled
// by one line on the real console. The figures are byte counts (counters),
// with the ratio against repainting the whole screen each time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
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
#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/frame_encoder.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/terminal_console.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace {

// A main screen like the program's: frame, title, a list of record lines in
// two colours, a menu bar.
void DrawMainScreen() {
  ui::ResetScreen(25);
  ui::InitUiState();
  ui::DrawMainFrame(ui::Cp("Gebührenerfassung  Host: Linux"), "3.1");
  ui::SetWindow(2, 4, 79, 22);
  for (int line = 1; line <= 15; ++line) {
    ui::TextBackground(line % 4 == 0 ? 0 : 1);
    ui::TextColor(14);
    ui::GotoXY(1, line + 2);
    ui::Write(ui::Cp("  G  21  12.03.26 14:") + std::to_string(10 + line) +
              ui::Cp("  0:02:17  08912345678           7     0,84 DM"));
  }
  ui::SetWindow(1, 1, 80, 25);
  ui::TextBackground(7);
  ui::TextColor(0);
  ui::GotoXY(2, 23);
  ui::Write(ui::Cp(" Quit │ Drucken.. │ KIT │ Splitten.. │ Filtern.. │ Extras.. │ Konfig.. │ ? "));
  ui::Screen().cursor_visible = false;
}

size_t FullRepaintBytes(const ui::TextScreen& s) {
  ui::FrameEncoder fresh;
  std::string out;
  fresh.Encode(s, &out);
  return out.size();
}

void BM_FirstFullScreen(benchmark::State& state) {
  DrawMainScreen();
  size_t bytes = 0;
  for (auto _ : state) {
    ui::FrameEncoder enc;
    std::string out;
    enc.Encode(ui::Screen(), &out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_cell"] = static_cast<double>(bytes) / (80.0 * 25.0);
}
BENCHMARK(BM_FirstFullScreen);

void BM_OneLineChange(benchmark::State& state) {
  DrawMainScreen();
  ui::FrameEncoder enc;
  std::string out;
  enc.Encode(ui::Screen(), &out);
  ui::TextScreen before = ui::Screen();
  // A new call replaces line 9 of the list, shown on black as new records are.
  ui::SetWindow(2, 4, 79, 22);
  ui::TextBackground(0);
  ui::TextColor(14);
  ui::GotoXY(1, 9);
  ui::Write(ui::Cp("  V  34  22.12.26 11:59  0:14:02  0301234567            52     6,24 DM"));
  ui::TextScreen after = ui::Screen();
  size_t bytes = 0;
  for (auto _ : state) {
    ui::FrameEncoder e;
    std::string o;
    e.Encode(before, &o);
    o.clear();
    e.Encode(after, &o);
    bytes = o.size();
    benchmark::DoNotOptimize(o.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["full_repaint_ratio"] =
      static_cast<double>(bytes) / static_cast<double>(FullRepaintBytes(after));
}
BENCHMARK(BM_OneLineChange);

void BM_ErrorBoxOpenAndClose(benchmark::State& state) {
  DrawMainScreen();
  ui::TextScreen base = ui::Screen();
  ui::SaveScreen();
  ui::OpenWindow(14, 4, 5, 10, 75, 13, ui::WindowStyle::kPlain, ui::Cp("Fehler - Hinweis"));
  ui::SetCursorVisible(false);
  ui::WriteLn();
  ui::WriteLineCentered(ui::Cp("[4] File nicht gefunden."));
  ui::TextScreen open = ui::Screen();
  ui::RestoreScreen();
  ui::TextScreen closed = ui::Screen();
  size_t open_bytes = 0, close_bytes = 0;
  for (auto _ : state) {
    ui::FrameEncoder e;
    std::string o;
    e.Encode(base, &o);
    o.clear();
    e.Encode(open, &o);
    open_bytes = o.size();
    o.clear();
    e.Encode(closed, &o);
    close_bytes = o.size();
    benchmark::DoNotOptimize(o.data());
  }
  state.counters["open_bytes"] = static_cast<double>(open_bytes);
  state.counters["close_bytes"] = static_cast<double>(close_bytes);
  state.counters["open_full_repaint_ratio"] =
      static_cast<double>(open_bytes) / static_cast<double>(FullRepaintBytes(open));
}
BENCHMARK(BM_ErrorBoxOpenAndClose);

// A working directory of its own with 1000 calls in VELANOX.GEB (numbers,
// times and units all differ, as in real use) and default settings.
struct ListDirectory {
  std::filesystem::path dir, old_cwd;
  ListDirectory() {
    char tmpl[] = "/tmp/direzar_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::string calls;
    for (int i = 0; i < 1000; ++i) {
      records::ChargeRecord r;
      r.kind = static_cast<uint8_t>("GGKV"[i % 4]);
      r.subscriber = static_cast<uint8_t>(21 + i % 8);
      r.day = static_cast<uint8_t>(1 + i / 40);
      r.month = 3;
      r.year = 26;
      r.hour = static_cast<uint8_t>(8 + i % 10);
      r.minute = static_cast<uint8_t>(i * 7 % 60);
      r.number = "0" + std::to_string(30000000 + i * 7919);
      r.units = static_cast<uint16_t>(1 + i * 13 % 97);
      r.amount = r.units * 12u;
      uint8_t bytes[records::ChargeRecord::kEncodedLength];
      r.EncodeTo(bytes);
      calls.append(reinterpret_cast<char*>(bytes), sizeof bytes);
    }
    std::ofstream("VELANOX.GEB", std::ios::binary).write(calls.data(), static_cast<std::streamsize>(calls.size()));
    // A directory file, so the start-up does not wait 15 s in the hint that
    // none was found.
    directory::Directory d;
    d.KwzHeader = directory::KwzHeaderFor(0);
    const std::string kwz = directory::EncodeKwz(d, false);
    std::ofstream("DIREZAR.KWZ", std::ios::binary).write(kwz.data(), static_cast<std::streamsize>(kwz.size()));
    config::Config c = config::DefaultConfig();
    c.HiRes = false;
    config::ConfigChecksum(c);
    std::string cfg(config::Config::kEncodedLength, '\0');
    c.EncodeTo(reinterpret_cast<uint8_t*>(cfg.data()));
    std::ofstream("DIREZAR.DAT", std::ios::binary).write(cfg.data(), static_cast<std::streamsize>(cfg.size()));
  }
  ~ListDirectory() {
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
  }
};

// Everything written to the terminal's side of the pseudo-terminal so far.
size_t Drain(int master) {
  size_t total = 0;
  char buf[65536];
  pollfd pfd{master, POLLIN, 0};
  while (poll(&pfd, 1, 0) > 0) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

// The record list scrolled by one line, the way the program does it: the
// cursor key typed on the terminal, the command loop's pass reading it and
// scrolling, and the main screen drawn again and written, when the program
// waits for the next key, by the real console to a pseudo-terminal. Measured: the bytes written per line
// scrolled. Baseline: the bytes of a full redraw of the same screen (what the
// console writes after a resize). Argument 1: the terminal's scroll region
// moves the list; 0: it is switched off (DIREZAR_SCROLL_REGION=0), the rows
// are written cell by cell.
void BM_ListScrollOneLine(benchmark::State& state) {
  ListDirectory files;
  if (state.range(0) == 0) ::setenv("DIREZAR_SCROLL_REGION", "0", 1);
  else ::unsetenv("DIREZAR_SCROLL_REGION");
  ::setenv("TERM", "xterm-256color", 1);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &ws);
  auto console = ui::TerminalConsole::Open(slave, slave);
  if (!console) {
    state.SkipWithError("the console did not take the pseudo-terminal");
    return;
  }
  ui::SetConsole(std::move(console));
  screen::InitProgramState();
  screen::LoadConfig();
  screen::StartUpAfterConfig();
  screen::CarryOut(screen::kCmdFirst);
  screen::DrawScreen();
  ui::FlushScreen();
  Drain(master);
  const char kDown[] = "\x1b[B";
  size_t bytes = 0, lines = 0;
  for (auto _ : state) {
    if (records::List().TopLine + records::PageLines() > records::Store().VisibleCount) {
      state.PauseTiming();
      screen::CarryOut(screen::kCmdFirst);
      screen::DrawScreen();
      ui::FlushScreen();
      Drain(master);
      state.ResumeTiming();
    }
    if (write(master, kDown, 3) != 3) break;
    screen::CommandLoopPass();  // reads Down and scrolls
    // The next pass draws the screen and, waiting for the next key, the
    // console writes the frame.
    screen::DrawScreen();
    ui::FlushScreen();
    bytes += Drain(master);
    ++lines;
  }
  ui::FrameEncoder fresh;
  std::string full;
  fresh.Encode(ui::Screen(), &full);
  const double per_line = lines ? static_cast<double>(bytes) / static_cast<double>(lines) : 0;
  state.counters["scroll_line_bytes"] = per_line;
  state.counters["full_redraw_bytes"] = static_cast<double>(full.size());
  state.counters["scroll_to_full_ratio"] = per_line / static_cast<double>(full.size());
  ui::TheConsole().Shutdown();
  ui::InstallTestConsole(25);
  records::ResetStore();
  close(slave);
  close(master);
  ::unsetenv("DIREZAR_SCROLL_REGION");
}
// A short run scrolls a few lines: enough to show the path works.
BENCHMARK(BM_ListScrollOneLine)->Arg(1)->Arg(0)->Iterations(std::getenv("DIREZAR_BENCH_SHORT") ? 40 : 2000);

}  // namespace

BENCHMARK_MAIN();
