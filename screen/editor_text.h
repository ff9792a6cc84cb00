// Small pieces shared by the settings screen and the editors of projects,
// extensions, groups and the directory: rows written inside the window
// without wrapping, names from files made safe to show, and the wait for a
// key or a mouse press.
#pragma once

#include <string>
#include <string_view>

#include "ui/keys.h"
#include "ui/window.h"

namespace screen {

// The text (CP437) with every control byte as a blank: names and numbers
// from files and typed input are shown, never obeyed.
std::string Blanked(std::string_view cp437);

// Writes CP437 text from column "col" of text row "row" of the output window
// in the current attribute, cut at the window's right edge: a row never wraps
// onto the next one and never scrolls the window. The cursor ends behind the
// text (or on the last column).
void PutText(int col, int row, std::string_view cp437);
inline void PutRow(int row, std::string_view cp437) { PutText(1, row, cp437); }

// One input of a menu: a key, or a press of the left or right mouse button
// with the pointer's screen cell counted from 0.
struct MenuInput {
  ui::Key key = 0;     // 0 for a mouse press
  bool left = false;
  bool right = false;
  int col = 0, row = 0;  // screen column and row from 0 (mouse presses)
};
// Waits (giving the time slice back) for a right press, a left press or a
// key, looked at in that order. Keys are upper-cased.
MenuInput WaitMenuInput();

// The Enter-key symbol of the menus' last line.
inline constexpr std::string_view kEnterSymbol = "\x11\xC4\xD9";

}  // namespace screen
