// The platform boundary of the text screen: a console shows the cell grid and
// delivers keys, mouse presses and resizes. The terminal backend talks to a real
// terminal; the test backend keeps everything in memory with a fake clock.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/keys.h"

namespace ui {

struct TextScreen;

enum class MouseButton : uint8_t { kButtonLeft = 0, kButtonRight = 1, kButtonMiddle = 2 };

struct InputEvent {
  enum class Type : uint8_t { kNone, kKey, kMousePress, kMouseMove, kResize };
  Type type = Type::kNone;
  Key key = 0;                            // kKey
  MouseButton button = MouseButton::kButtonLeft;  // kMousePress
  int col = 0, row = 0;                   // kMousePress/kMouseMove: text cell, from 1
  uint8_t shift = 0;                      // shift state bits (keys.h) with the event
};

// Local date and time of the clock.
struct ClockTime {
  int year = 2000, month = 1, day = 1;  // four-digit year
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0;
};

class Console {
 public:
  virtual ~Console() = default;

  // Rows and columns the display offers now.
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;

  // Shows the grid and the cursor as they are in "screen".
  virtual void Present(const TextScreen& screen) = 0;

  // Waits at most timeout_ms (negative: without limit) for one input event.
  // Returns false on time-out. Must not spin: a real backend blocks in poll().
  virtual bool WaitEvent(int timeout_ms, InputEvent* event) = 0;

  // A file descriptor whose readability also ends WaitEvent (a serial reader's
  // wake-up pipe, emptied by the console: one wake-up ends one wait); -1
  // removes it. Returns whether the backend supports it.
  virtual bool SetWakeFd(int fd) { (void)fd; return false; }

  virtual void Beep(int hz, int ms) = 0;
  virtual ClockTime Now() const = 0;
  // Milliseconds of a steady clock, for time-outs below one second.
  virtual int64_t SteadyMs() const = 0;

  // Gives the display back (normal screen, cursor, modes) before the program ends.
  virtual void Shutdown() = 0;
};

// The one console of the program. Set at start-up (terminal) or by tests.
Console& TheConsole();
void SetConsole(std::unique_ptr<Console> console);
bool HasConsole();

}  // namespace ui
