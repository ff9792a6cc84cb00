// The command loop of the main screen: it draws the screen, polls the mouse,
// the keyboard, the serial buffer and the log timer until something asks for
// a command, carries the command out and draws again.
//
// Command codes:
//   1 Quit menu         2 print menu        3 extended charge memory
//   4 split menu        5 filter menu       6 configuration screen
//   7/8 one line up/down                    9/10 page up/down
//   11/12 first/last record                 13 redraw only
//   14 Extras menu      16 memory info      17 general help
//   18 program info     19 interface info   20 last error hint again
//
// Marking without a mouse: Space, Ins and Shift+Ins act at a keyboard cursor
// (► in column 77) as a plain, a Ctrl and a Shift right click would; the first
// of these keys only shows the cursor on the last row of the page. While the
// cursor is shown, Up and Down move it (scrolling at the page's edges) and Esc
// hides it again; without it, Up and Down scroll the list.
#pragma once

#include <cstdint>
#include <string>

#include "ui/keys.h"

namespace screen {

enum Command : uint8_t {
  kCmdNone = 0,
  kCmdQuit = 1,
  kCmdPrint = 2,
  kCmdKit = 3,
  kCmdSplit = 4,
  kCmdFilter = 5,
  kCmdConfig = 6,
  kCmdLineUp = 7,
  kCmdLineDown = 8,
  kCmdPageUp = 9,
  kCmdPageDown = 10,
  kCmdFirst = 11,
  kCmdLast = 12,
  kCmdRedraw = 13,
  kCmdExtras = 14,
  kCmdMemoryInfo = 16,
  kCmdHelp = 17,
  kCmdProgramInfo = 18,
  kCmdInterfaceInfo = 19,
  kCmdLastError = 20,
};

// Never returns; the program ends in the Quit menu.
[[noreturn]] void CommandLoop();

// One pass of the loop: draw, make sure of the PBX, poll until a command is
// pending, carry it out. (The loop is these passes for ever.)
void CommandLoopPass();

// After a resize of the terminal, between commands: puts the screen mode in
// step with the terminal (ui::FollowTerminalSize) and, when ScreenRows
// changed, draws the frame, the title and the list header anew, moves the
// mouse limits and fits the list's page to the new PageLines. Returns whether
// it changed the mode.
bool FollowTerminal();

// The pieces of a pass, in the order the polling round calls them.
void EvaluateLeftClick(int col, int row);
void MarkByRightClick(int col, int row, uint8_t shift);
void EvaluateKey(ui::Key key);
// The log timer step: imports new log files when due.
void LogTimerStep();
// Milliseconds the idle wait may last before the log timer is due; negative
// when no timer runs.
int IdleWaitMs();

// Moves the list (commands 7-12).
void Scroll(int command);
// Carries out one command code.
void CarryOut(int command);

// Commands 2, 16, 18, 19.
void PrintMenu();
void ShowMemoryInfo();
void ShowProgramInfo();
void ShowInterfaceInfo();

}  // namespace screen
