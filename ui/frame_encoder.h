// The bytes that show a text screen on an xterm-compatible terminal. The
// encoder remembers the frame the terminal shows and writes only the cells that
// changed, with the fewest cursor moves and colour changes it can find, then
// the cursor. It knows nothing of file descriptors, so tests and benchmarks run
// it on strings.
//
// When a band of rows shows again one row higher or lower (the record list
// scrolled by a line), the terminal moves it itself: the scroll region is set
// to the band (DECSTBM), an index at its bottom row or a reverse index at its
// top row scrolls it, the region is reset, and only the new row and what else
// changed are written. Terminals without a scroll region get the cells.
//
// Output: CUP/CHA/CUF moves, SGR colours (DOS colour numbers have red and blue
// swapped against ANSI: bits 0 and 2 are exchanged; foreground 8-15 becomes
// 90-97, background 40-47, blink SGR 5), every cell as the UTF-8 glyph of its
// CP437 byte. No byte below 20h other than Esc is ever written, so no data on
// the screen can act as a control character.
#pragma once

#include <cstdint>
#include <string>

#include "ui/screen.h"

namespace ui {

// ANSI colour number (0-7) of a DOS colour number (0-7): bits 0 and 2 swapped.
constexpr int AnsiColor(int dos) { return (dos & 2) | (dos & 1) << 2 | (dos & 4) >> 2; }

class FrameEncoder {
 public:
  FrameEncoder() = default;

  // Appends to "out" what brings the terminal from the last encoded frame to
  // "screen": every cell after Invalidate() or a change of the row count,
  // else only the changed cells; then the cursor (position and visibility).
  // An unchanged frame appends nothing.
  void Encode(const TextScreen& screen, std::string* out);

  // The terminal's content is unknown (start, resize, a notice drawn over it):
  // the next frame clears the terminal and writes every cell.
  void Invalidate();

  // Appends the notice shown instead of the screen while the terminal is too
  // small for "rows" rows of 80 columns, and invalidates the frame.
  void EncodeTooSmall(int rows, std::string* out);

  // Whether the terminal has a scroll region (DECSTBM, IND, RI), as every
  // xterm-compatible one does; on by default. Off, rows that moved are
  // written cell by cell.
  void SetScrollRegion(bool on) { scroll_region_ = on; }

 private:
  void MoveTo(int col, int row, std::string* out);
  void SetPen(uint8_t attr, std::string* out);
  void ScrollMovedBand(const TextScreen& screen, int rows, std::string* out);

  bool valid_ = false;
  int rows_ = 0;
  Cell shown_[kMaxRows][kColumns];
  int pen_ = -1;                 // attribute the terminal draws with; -1 unknown
  int cur_col_ = 0, cur_row_ = 0;  // terminal cursor; 0 unknown (the column alone may be)
  int cursor_shown_ = -1;        // 1 shown, 0 hidden, -1 unknown
  bool scroll_region_ = true;
  bool stale_[kMaxRows] = {};    // rows whose shown cells are unknown (scrolled in)
};

// Written once when the program takes the terminal and when it gives it back.
// Enter: alternate screen, autowrap off, cursor hidden, mouse reports with
// button motion in SGR form. Leave undoes all of it and leaves the normal screen.
extern const char kTerminalEnter[];
extern const char kTerminalLeave[];

}  // namespace ui
