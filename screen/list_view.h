// The main screen below the title: the column header, the list of shown
// records with its scroll bar, the sum row, the info line and the menu bar.
//
// Rows (R = ScreenRows, P = PageLines = R - 15):
//   5          column header, 6 its rule with the up arrow in column 78
//   7..R-9     the list: LineText in columns 3-76, a blank, the bar cell in 78
//   R-8        rule with the down arrow in column 78
//   R-7        sum row, R-5 info line
//   R-3..R-1   the menu bar between its two rules
#pragma once

#include <cstdint>

namespace screen {

// Positions the command loop compares clicks with; set while drawing.
struct ViewState {
  uint8_t ThumbRow = 1;        // list row (1..PageLines) carrying the thumb
  uint8_t ScrollUpRow = 6;     // screen row of the up arrow
  uint8_t ScrollDownRow = 17;  // screen row of the down arrow
  // Keyboard cursor for marking without a mouse: visible-list index of the
  // record it points at, 0 while it is not in use. Shown as ► in the blank
  // column 77 of its row.
  uint16_t CursorLine = 0;
};
ViewState& View();
void ResetView();

// Screen rows of the layout.
inline int FirstListRow() { return 7; }
int LastListRow();  // R - 9
int SumRow();       // R - 7
int InfoRow();      // R - 5
int MenuRow();      // R - 2

// The thumb's list row from the list position, in Real48 with rounding to the
// nearest integer; 1 when the list starts at its first record.
int ComputeThumbRow(int page_lines, int top, int bottom, int visible);

// Rows 5-6: header, rule and the up arrow (on black).
void DrawHeader();
// Everything below the header.
void DrawScreen();
// Visible record k in the current row of the list window, with its colours by
// Mark and its scroll bar cell; a new row follows unless k is BottomLine.
void DrawLine(int k);
// The info line: connection, filter, or the warning of an over-full store.
void DrawInfoLine();

}  // namespace screen
