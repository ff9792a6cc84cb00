// The test backend: the screen in memory, scripted keys and mouse presses and a
// fake clock, so every screen can be checked cell by cell without a terminal
// and a 15-second time-out passes at once.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/console.h"
#include "ui/screen.h"

namespace ui {

class TestConsole : public Console {
 public:
  TestConsole();

  // --- Script ---------------------------------------------------------------
  void PushKey(Key key, uint8_t shift = 0);
  // Each byte of the text as a key (CP437).
  void PushKeys(std::string_view cp437);
  void PushClick(MouseButton button, int col, int row, uint8_t shift = 0);
  void PushMove(int col, int row);
  // The terminal is resized to "rows" rows when the program takes this event.
  void PushResize(int rows);
  // Called whenever the program waits for input and nothing is scripted; it
  // may look at the screen and push more input. Without it (or when it pushes
  // nothing) a wait without limit fails the test.
  std::function<void(TestConsole&)> on_idle;
  // On (the default): every scripted event is already pending when the
  // program polls, as typed-ahead keys are (a dialog that discards pending
  // keys on opening then discards them). Off: scripted events reach the
  // program only while it waits for input, one event per wait, as if typed
  // just then; answers to a sequence of dialogs can then be scripted at once.
  bool type_ahead = true;

  // --- Observation ----------------------------------------------------------
  // Row r (from 1) of the last presented screen as UTF-8 glyphs.
  std::string RowText(int row) const;
  // The whole last presented screen, rows joined by '\n'.
  std::string ScreenText() const;
  uint8_t AttrAt(int col, int row) const;
  // Row r of the live screen (what is drawn now, presented or not).
  static std::string LiveRow(int row);
  int beeps() const { return static_cast<int>(beep_log_.size()); }
  const std::vector<int>& beep_log() const { return beep_log_; }  // frequencies
  int presents() const { return presents_; }
  bool shut_down() const { return shut_down_; }

  // --- Clock ----------------------------------------------------------------
  void SetTime(const ClockTime& t);
  void AdvanceMs(int64_t ms);

  // --- Console --------------------------------------------------------------
  int Rows() const override { return rows_; }
  int Columns() const override { return 80; }
  void SetRows(int rows) { rows_ = rows; }
  void Present(const TextScreen& screen) override;
  bool WaitEvent(int timeout_ms, InputEvent* event) override;
  void Beep(int hz, int ms) override;
  ClockTime Now() const override;
  int64_t SteadyMs() const override { return steady_ms_; }
  void Shutdown() override { shut_down_ = true; }

 private:
  std::deque<InputEvent> script_;
  TextScreen shown_;
  std::vector<int> beep_log_;
  int presents_ = 0;
  int rows_ = 25;
  bool shut_down_ = false;
  int64_t epoch_ms_ = 0;   // fake wall clock, ms since 2026-03-01 00:00
  int64_t steady_ms_ = 0;
  ClockTime base_{2026, 3, 1, 0, 0, 0, 0};
};

// Installs a fresh TestConsole as the program's console, resets the screen and
// the input state, and returns it.
TestConsole& InstallTestConsole(int rows = 25);

// Row r (from 1) of a screen as UTF-8 glyphs.
std::string ScreenRowText(const TextScreen& s, int row);

}  // namespace ui
