/*
 * Keeps one TextScreen in memory that the functions here share. WriteChar turns the
 * window-relative cursor into a screen cell, stores the byte with the current attribute and
 * advances, and LineFeed scrolls the window once the cursor is on its bottom row. Write, NewLine,
 * ClrScr and ClrEol end with NoteScreenChange; WriteChar and PutCell do not call it.
 */
#include "ui/screen.h"

#include <cstring>

#include "ui/input.h"

namespace ui {
namespace {

TextScreen g_screen;

// Rows count from 1, so cells[row] is the line below "row". Copying top down reads each line
// before it is overwritten: in a window of rows 5 to 7, rows 6 and 7 move to 5 and 6, then 7 is
// blanked.
void ScrollWindowUp(TextScreen& s) {
  for (int row = s.win_top; row < s.win_bottom; ++row) {
    for (int col = s.win_left; col <= s.win_right; ++col) {
      s.cells[row - 1][col - 1] = s.cells[row][col - 1];
    }
  }
  for (int col = s.win_left; col <= s.win_right; ++col) {
    s.cells[s.win_bottom - 1][col - 1] = Cell{' ', s.attr};
  }
}

void LineFeed(TextScreen& s) {
  if (s.win_top + s.cursor_y - 1 >= s.win_bottom) {
    ScrollWindowUp(s);
  } else {
    ++s.cursor_y;
  }
}

}  // namespace

TextScreen& Screen() { return g_screen; }

void ResetScreen(int rows) {
  g_screen = TextScreen{};
  g_screen.rows = rows;
  // The default window ends at row 25, so it has to follow "rows".
  g_screen.win_bottom = rows;
}

void SetWindow(int left, int top, int right, int bottom) {
  TextScreen& s = g_screen;
  if (left < 1 || top < 1 || right > kColumns || bottom > s.rows || left > right || top > bottom) {
    return;
  }
  s.win_left = left;
  s.win_top = top;
  s.win_right = right;
  s.win_bottom = bottom;
  s.cursor_x = 1;
  s.cursor_y = 1;
}

int WindowWidth() { return g_screen.win_right - g_screen.win_left + 1; }
int WindowHeight() { return g_screen.win_bottom - g_screen.win_top + 1; }

void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > WindowWidth() || y > WindowHeight()) return;
  g_screen.cursor_x = x;
  g_screen.cursor_y = y;
}

int WhereX() { return g_screen.cursor_x; }
int WhereY() { return g_screen.cursor_y; }

void TextColor(int color) {
  // The mask keeps the background and clears an old blink bit: attribute 0x17 with color 20 gives
  // 0x94.
  uint8_t a = g_screen.attr & 0x70;
  if (color > 15) a |= 0x80;
  g_screen.attr = static_cast<uint8_t>(a | (color & 0x0F));
}

void TextBackground(int color) {
  g_screen.attr = static_cast<uint8_t>((g_screen.attr & 0x8F) | ((color & 0x07) << 4));
}

void SetTextAttr(uint8_t attr) { g_screen.attr = attr; }
uint8_t TextAttr() { return g_screen.attr; }

void WriteChar(uint8_t ch) {
  TextScreen& s = g_screen;
  if (ch == '\r') {
    s.cursor_x = 1;
    return;
  }
  if (ch == '\n') {
    LineFeed(s);
    return;
  }
  int col = s.win_left + s.cursor_x - 1;
  int row = s.win_top + s.cursor_y - 1;
  s.cells[row - 1][col - 1] = Cell{ch, s.attr};
  // The wrap comes right after the last column is filled, not before the next character, so a byte
  // written in the window's bottom right corner scrolls it at once.
  if (col >= s.win_right) {
    s.cursor_x = 1;
    LineFeed(s);
  } else {
    ++s.cursor_x;
  }
}

void Write(std::string_view text) {
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
  NoteScreenChange();
}

void NewLine() {
  g_screen.cursor_x = 1;
  LineFeed(g_screen);
  NoteScreenChange();
}

void WriteLn(std::string_view text) {
  Write(text);
  NewLine();
}

void ClrScr() {
  TextScreen& s = g_screen;
  for (int row = s.win_top; row <= s.win_bottom; ++row) {
    for (int col = s.win_left; col <= s.win_right; ++col) s.cells[row - 1][col - 1] = Cell{' ', s.attr};
  }
  s.cursor_x = 1;
  s.cursor_y = 1;
  NoteScreenChange();
}

void ClrEol() {
  TextScreen& s = g_screen;
  int row = s.win_top + s.cursor_y - 1;
  for (int col = s.win_left + s.cursor_x - 1; col <= s.win_right; ++col) {
    s.cells[row - 1][col - 1] = Cell{' ', s.attr};
  }
  NoteScreenChange();
}

Cell GetCell(int col, int row) {
  if (col < 1 || col > kColumns || row < 1 || row > kMaxRows) return Cell{};
  return g_screen.cells[row - 1][col - 1];
}

void PutCell(int col, int row, uint8_t ch, uint8_t attr) {
  if (col < 1 || col > kColumns || row < 1 || row > g_screen.rows) return;
  g_screen.cells[row - 1][col - 1] = Cell{ch, attr};
}

}  // namespace ui
