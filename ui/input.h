// Keyboard buffer, shift state, idle waiting and the mouse layer. Input comes
// from the console (ui/console.h); mouse buttons and list movement are turned
// into keys the way the PC mouse layer did it, so every menu reads keys only.
#pragma once

#include <cstdint>

#include "ui/console.h"
#include "ui/keys.h"

namespace ui {

// --- Keyboard ----------------------------------------------------------------
// True when a key is waiting; takes in pending console events without waiting.
bool KeyPressed();
// The next key; waits (showing the screen first) until one comes.
Key ReadKey();
void DiscardKeys();
// Puts a key into the keyboard buffer (15 keys, as the BIOS buffer); false and
// dropped when the buffer is full.
bool PutKey(Key key);
// Shift-state bits (kShiftRight, kShiftLeft, kShiftCtrl, kShiftAlt) of the key
// or mouse press taken last.
uint8_t ShiftState();
// Upper-cases a plain ASCII letter key; other keys stay.
Key UpperKey(Key key);

// --- Waiting -----------------------------------------------------------------
// Shows the screen and blocks until an input event arrives or max_wait_ms has
// passed (negative: no limit). Every wait-for-input loop calls this, so no
// loop spins.
void ReleaseTimeSlice(int max_wait_ms = -1);
// Shows the screen on the console now.
void FlushScreen();
// Called by the screen's writing operations: shows the screen when 100 ms
// have passed since its first change after the last frame, so progress
// written during long work reaches the terminal while the work goes on.
void NoteScreenChange();

// --- Mouse -------------------------------------------------------------------
struct MouseState {
  bool present = false;     // a pointing device reports to us
  bool shown = false;       // pointer shown (inert on a terminal)
  int x = 0, y = 0;         // last pointer position in pixels (text cell × 8, from 0)
  bool has_position = false;  // a position was ever reported
  int acc_x = 0, acc_y = 0;   // list-mode movement accumulators, mickeys
  int threshold = 12;         // list-mode threshold, mickeys
  int speed_h = 8, speed_v = 8;  // mickeys per 8 pixels (one text cell)
  int limit_x0 = 0, limit_y0 = 0, limit_x1 = 639, limit_y1 = 399;
};
MouseState& Mouse();
// Text cell of the last pointer position, counted from 1.
inline int MouseCol() { return Mouse().x / 8 + 1; }
inline int MouseRow() { return Mouse().y / 8 + 1; }

void MouseInit();
bool MouseReset();
void MouseSetSpeed(int h, int v);
void MouseShow();
void MouseHide();
void MouseSetLimits(int xmin, int ymin, int xmax, int ymax);
void MouseStatus();
// True when the button was pressed since the last query; the press position
// becomes the pointer position.
bool MousePressed(MouseButton button);
void MouseDiscardPresses();
void MouseResetMotion();
// The first button with a press (left, right, middle) puts its key into the
// keyboard buffer: left Enter, right Esc, middle Shift+F1.
void MouseButtonsToKeys();
// As MouseButtonsToKeys; without a press, movement becomes one cursor key.
void MouseListPoll();

// --- Host ---------------------------------------------------------------------
// The host shown in the title line.
const char* HostName();

// Clears keyboard and mouse state (start-up and tests).
void ResetInput();

}  // namespace ui
