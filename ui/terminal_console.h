// The console on a real terminal, on raw termios and the xterm protocol that
// every current terminal speaks (no curses library). Output goes through a
// FrameEncoder: one write() per frame with only the cells that changed. Input
// goes through a KeyDecoder. All waiting blocks in one poll() over the
// keyboard, the resize self-pipe and an optional wake-up descriptor.
//
// The terminal is given back (cooked mode, normal screen, cursor, mouse and
// autowrap as before) on every way out: Shutdown(), the destructor, exit(),
// SIGTERM/SIGHUP/SIGINT/SIGQUIT (restore, then end with 128 + signal) and the
// crash signals SIGSEGV/SIGBUS/SIGABRT/SIGFPE/SIGILL (restore, then the
// signal's own default action, so a core dump still happens).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ui/console.h"
#include "ui/frame_encoder.h"
#include "ui/key_decoder.h"
#include "ui/screen.h"

namespace ui {

class TerminalConsole : public Console {
 public:
  // Takes over the terminal on in_fd (keyboard) and out_fd (screen): raw
  // mode, alternate screen, autowrap off, mouse reports on. Returns nullptr
  // when either is not a terminal or the terminal cannot be set up; then
  // nothing has been changed. Only one may be open at a time.
  static std::unique_ptr<TerminalConsole> Open(int in_fd, int out_fd);

  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Size of the terminal (TIOCGWINSZ), updated on SIGWINCH.
  int Rows() const override { return rows_; }
  int Columns() const override { return cols_; }

  // Shows the screen; while the terminal is smaller than 80 columns by the
  // screen's rows (at least 25) a plain notice stands there instead.
  void Present(const TextScreen& screen) override;

  // Keys and mouse reports from the keyboard; kResize after SIGWINCH (the
  // last frame has then been repainted whole). A wake-up descriptor (the
  // read end of a pipe or an eventfd that only serves to wake us) that
  // becomes readable ends the wait with false; the console empties it, so
  // each wake-up ends one wait. One that hangs up is dropped after ending a
  // wait.
  bool WaitEvent(int timeout_ms, InputEvent* event) override;
  bool SetWakeFd(int fd) override;

  void Beep(int hz, int ms) override;  // the terminal bell
  ClockTime Now() const override;      // local time
  int64_t SteadyMs() const override;   // CLOCK_MONOTONIC

  // Gives the terminal back; idempotent.
  void Shutdown() override;

 private:
  TerminalConsole(int in_fd, int out_fd);
  void UpdateSize();
  void WriteAll(const std::string& bytes);
  void Repaint();
  [[noreturn]] void TerminalLost();

  int in_fd_, out_fd_;
  int rows_ = 25, cols_ = 80;
  int wake_fd_ = -1;
  bool open_ = false;
  bool broken_ = false;         // writes failed: the terminal is gone
  bool notice_shown_ = false;   // the too-small notice stands on the terminal
  FrameEncoder encoder_;
  KeyDecoder decoder_;
  int64_t last_input_ms_ = 0;   // when the last keyboard byte came
  std::deque<InputEvent> queue_;
  std::vector<InputEvent> scratch_;
  std::string out_;
  std::unique_ptr<TextScreen> last_;  // the last frame asked for, for repaints
};

// Whether the terminal's scroll region moves the list when it scrolls by a
// line (see FrameEncoder): yes on every terminal but where TERM is unset or
// "dumb", or DIREZAR_SCROLL_REGION=0 asks for rows written cell by cell.
bool ScrollRegionWanted();

// Puts the terminal back if a TerminalConsole holds it. Safe in a signal
// handler; does nothing when no terminal is held.
void RestoreTerminal();

}  // namespace ui
