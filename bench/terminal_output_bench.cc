// What the terminal gets per frame: bytes written by the frame encoder for a
// first full screen, a one-line change of the record list, and opening and
// closing an error box over it. The figures are byte counts (counters), with
// the ratio against repainting the whole screen each time.
#include <benchmark/benchmark.h>

#include <string>

#include "ui/cp437.h"
#include "ui/frame_encoder.h"
#include "ui/screen.h"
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

}  // namespace

BENCHMARK_MAIN();
