// Windows and the screen stack: saved screens, the framed TextWindow with its
// three styles, centred output, cursor, beeps, the key wait with time-out, the
// screen mode, the program frame and the orderly end of the program.
#pragma once

#include <cstdint>
#include <string_view>

namespace ui {

enum class WindowStyle : uint8_t { kPlain = 0, kGrow = 1, kDissolve = 2 };

// Colours and switches of the user interface, one instance for the program.
struct UiState {
  int depth = 0;                 // saved screens on the stack
  bool insert_mode = true;       // line editor insert/overwrite
  int history_newest = 0, history_oldest = 0, history_current = 0;
  int main_back = 1, main_text = 14;  // main screen colours (blue, yellow)
  int file_text = 14, file_back = 6;  // file selection colours (yellow on brown)
  bool animated_windows = true;  // allows Grow and Dissolve
  bool sound = true;             // the configuration's Sound setting (error hints beep)
  bool high_resolution = false;  // the screen mode last chosen with SetScreenMode
  uint16_t dissolve_state = 0x123;  // carries over from one window to the next
};
UiState& Ui();
// Sets UiState to its defaults and empties the screen stack.
void InitUiState();

// Pushes cells, cursor (position, shape, visibility), output window and attribute.
void SaveScreen();
// Pops the top saved screen and puts all of it back; nothing when depth is 0.
void RestoreScreen();

// Draws a framed window whose text area is (left,top)-(right,bottom), screen
// coordinates from 1, and makes the text area the output window with the
// cursor at its (1,1). Does not save the screen. "title" is CP437.
void OpenWindow(int fg, int bg, int left, int top, int right, int bottom, WindowStyle style,
                std::string_view title);

// A command's window over the saved screen, the way every modal window
// opens: pointer hidden, SaveScreen, pointer shown, the window black on light
// grey, cursor hidden. "title_utf8" is UTF-8. Ends with CloseModalWindow.
void OpenModalWindow(int left, int top, int right, int bottom, WindowStyle style,
                     std::string_view title_utf8);
// Pointer hidden, RestoreScreen, pointer shown.
void CloseModalWindow();

// The start column of centred text; line_rule: the WriteLineCentered rule
// (column 1 also for results of 80 and above).
int CenterColumn(int width, int length, bool line_rule);
// Writes text (CP437) centred on the current line of the output window.
void WriteCentered(std::string_view text);
// WriteCentered, then a new line.
void WriteLineCentered(std::string_view text);

void SetCursorVisible(bool visible);
// Switches between 25 rows and the high-resolution mode (50, 43 or 25 rows as
// the terminal allows); updates ScreenRows; the cursor counts as visible.
void SetScreenMode(bool high_resolution);
// The rows of a screen mode on a terminal of "terminal_rows" rows: 25 in the
// normal mode; in the high-resolution mode 50, else 43, else 25, whichever
// the terminal has room for.
int ModeRows(bool high_resolution, int terminal_rows);
// Puts the screen mode in step with a terminal that has been resized: the
// high-resolution mode takes the rows the terminal now has room for, the
// normal mode keeps its 25. Only while no window is open (a resize during
// one waits until it has closed). Returns whether ScreenRows changed; the
// caller then draws the whole screen anew.
bool FollowTerminalSize();
// Clears the screen in the main colours and draws the program frame with its
// title line; the output window becomes (5,5)-(75, ScreenRows-3).
void DrawMainFrame(std::string_view title, std::string_view version);

// Waits for a key (a mouse button counts as one) or "seconds" seconds; 0 waits
// without limit. The key is consumed.
void WaitKeyOrTimeout(int seconds);

void BeepHigh();
void BeepLow();
// Seconds since 1 January 00:00 of the current year.
int32_t SecondsOfYear();

// Restores every saved screen, gives the terminal back and ends the program.
[[noreturn]] void ShutdownScreen(int exit_code);
// Test hook: instead of ending the process, ShutdownScreen calls this.
void SetExitHandler(void (*handler)(int exit_code));

}  // namespace ui
