// The virtual text screen: 80 columns by ScreenRows rows of cells, each a CP437
// byte and a DOS attribute (bits 0-3 foreground, 4-6 background, 7 blink), with
// the output window, cursor and current attribute of the PC text model. All
// drawing goes through here; a console shows the result.
#pragma once

#include <cstdint>
#include <string_view>

namespace ui {

constexpr int kColumns = 80;
constexpr int kMaxRows = 50;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct TextScreen {
  int rows = 25;                       // ScreenRows
  Cell cells[kMaxRows][kColumns];      // [row-1][col-1]
  int win_left = 1, win_top = 1;       // output window, screen coordinates from 1
  int win_right = kColumns, win_bottom = 25;
  int cursor_x = 1, cursor_y = 1;      // relative to the output window
  uint8_t attr = 0x07;                 // current attribute
  bool cursor_visible = true;
  uint16_t cursor_shape = 0x0607;      // start scan line high byte, end low byte
};

// The one screen of the program.
TextScreen& Screen();
// Puts the screen back to its start state with "rows" rows (tests, start-up).
void ResetScreen(int rows = 25);

inline int ScreenRows() { return Screen().rows; }

// --- Output window, cursor and attribute -------------------------------------
// Selects the output window (screen coordinates from 1) and puts the cursor at
// its (1,1). An invalid rectangle is ignored.
void SetWindow(int left, int top, int right, int bottom);
int WindowWidth();
int WindowHeight();
// Cursor relative to the output window; a position outside it is ignored.
void GotoXY(int x, int y);
int WhereX();
int WhereY();

// Foreground above 15 sets the blink bit and keeps the low four bits.
void TextColor(int color);
// Background is taken modulo 8.
void TextBackground(int color);
void SetTextAttr(uint8_t attr);
uint8_t TextAttr();

// --- Writing at the cursor ----------------------------------------------------
// Writes CP437 text at the cursor in the current attribute, wrapping at the
// window's right edge and scrolling the window at its bottom edge. CR and LF
// act as on DOS (carriage return, line feed); other bytes are drawn as glyphs.
void Write(std::string_view cp437);
void WriteChar(uint8_t ch);
// Write, then a new line.
void WriteLn(std::string_view cp437 = {});
// Moves to column 1 of the next line, scrolling when at the bottom.
void NewLine();
void ClrScr();
void ClrEol();

// --- Direct cell access (screen coordinates from 1) ---------------------------
Cell GetCell(int col, int row);
void PutCell(int col, int row, uint8_t ch, uint8_t attr);

}  // namespace ui
