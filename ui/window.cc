/*
 * Draws framed windows with shadows, centred text and the main frame on the one live screen, and
 * switches its number of rows. SaveScreen puts a copy of that screen on a stack and RestoreScreen
 * takes the newest one back, so windows must close in the reverse order of opening. g_ui.depth
 * mirrors the height of the stack and blocks FollowTerminalSize while a window is open. Drawing
 * changes cells in memory; the animated styles call FlushScreen between their steps.
 * ShutdownScreen unwinds the stack, hands the console back and ends the process.
 */
#include "ui/window.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace ui {
namespace {

// Frame characters in CP437.
constexpr uint8_t kTopLeft = 0xC9;      // ╔
constexpr uint8_t kTopRight = 0xBB;     // ╗
constexpr uint8_t kBottomLeft = 0xC8;   // ╚
constexpr uint8_t kBottomRight = 0xBC;  // ╝
constexpr uint8_t kHorizontal = 0xCD;   // ═
constexpr uint8_t kVertical = 0xBA;     // ║
constexpr uint8_t kShadowAttr = 0x08;
// The cursor shape that switches the hardware cursor off, and the PC's default.
constexpr uint16_t kHiddenCursorShape = 0x2607;
constexpr uint16_t kDefaultCursorShape = 0x0607;

// One saved screen: the whole cell grid plus cursor, window and attribute.
struct SavedScreen {
  TextScreen image;
};

UiState g_ui;
std::vector<std::unique_ptr<SavedScreen>> g_stack;
void (*g_exit_handler)(int) = nullptr;
uint16_t g_saved_cursor_shape = kDefaultCursorShape;  // kept while the cursor is hidden

// Keeps the character under the cell and gives it the shadow attribute.
void ShadowCell(int col, int row) {
  Cell c = GetCell(col, row);
  PutCell(col, row, c.ch, kShadowAttr);
}

void Put(int col, int row, uint8_t ch) { PutCell(col, row, ch, TextAttr()); }

// The shadow lies one column right of the frame and one row below it, shifted by one: a frame from
// (10,5) to (30,12) darkens column 31 on rows 6 to 13 and row 13 on columns 11 to 31. The inside
// is not touched.
void DrawPlain(int x1, int y1, int x2, int y2) {
  Put(x1, y1, kTopLeft);
  for (int c = x1 + 1; c < x2; ++c) Put(c, y1, kHorizontal);
  Put(x2, y1, kTopRight);
  for (int r = y1 + 1; r < y2; ++r) {
    Put(x1, r, kVertical);
    Put(x2, r, kVertical);
    ShadowCell(x2 + 1, r);
  }
  Put(x1, y2, kBottomLeft);
  for (int c = x1 + 1; c < x2; ++c) Put(c, y2, kHorizontal);
  Put(x2, y2, kBottomRight);
  ShadowCell(x2 + 1, y2);
  for (int c = x1 + 1; c <= x2 + 1; ++c) ShadowCell(c, y2 + 1);
}

// Grows a box from the centre by one cell per side and round until each side has reached its
// place. A side still on its way is drawn as blanks, a side that has arrived as border. From
// (10,5) to (20,9) the start is (15,7); top and bottom arrive after two steps, left and right
// after five. Whole sides are redrawn each round, which also covers the shadow of the round
// before; the corners therefore come last.
void DrawGrow(int x1, int y1, int x2, int y2) {
  const int cx = x1 + (x2 - x1) / 2;
  const int cy = y1 + (y2 - y1) / 2;
  int left = cx, right = cx, top = cy, bottom = cy;
  for (;;) {
    for (int c = left; c <= right; ++c) Put(c, top, top == y1 ? kHorizontal : ' ');
    for (int r = top + 1; r <= bottom; ++r) {
      Put(right, r, right == x2 ? kVertical : ' ');
      ShadowCell(right + 1, r);
    }
    for (int c = left; c <= right; ++c) Put(c, bottom, bottom == y2 ? kHorizontal : ' ');
    for (int c = left + 1; c <= right + 1; ++c) ShadowCell(c, bottom + 1);
    for (int r = bottom; r >= top; --r) Put(left, r, left == x1 ? kVertical : ' ');
    if (left == x1 && right == x2 && top == y1 && bottom == y2) break;
    if (left > x1) --left;
    if (right < x2) ++right;
    if (top > y1) --top;
    if (bottom < y2) ++bottom;
    FlushScreen();
  }
  Put(x1, y1, kTopLeft);
  Put(x1, y2, kBottomLeft);
  Put(x2, y1, kTopRight);
  Put(x2, y2, kBottomRight);
}

// Visits the cells in the order of an 11-bit shift register (new bit 10 =
// bit 0 XOR bit 2), which runs through all values 1..2047; even steps cover
// rows 1..26, odd steps rows 26..51, so a 50-row screen is covered. 4096 steps
// are 32 rounds of 128, each round shown as one frame.
void DrawDissolve(int x1, int y1, int x2, int y2) {
  // The register goes on where the last window left it, so the pattern differs from window to
  // window. It must not be 0: a zero register stays zero and would reach just two cells.
  uint16_t s = g_ui.dissolve_state;
  // The period of 2047 is odd, so a value met on an even step in the first pass falls on an odd
  // step in the second. Two passes take 4094 steps and thus reach both halves of the screen.
  for (int step = 0; step < 4096; ++step) {
    if (step > 0 && step % 128 == 0) FlushScreen();
    const int t = s & 5;
    s >>= 1;
    // Exactly one of the bits 0 and 2 was set, so their XOR is 1. From s = 1 this gives 1024,
    // which is column 65 and, on an even step, row 13.
    if (t == 1 || t == 4) s |= 0x400;
    const int col = s % 80 + 1;
    const int row = (step % 2 == 0) ? s / 80 + 1 : s / 80 + 26;
    const bool inner_col = col > x1 && col < x2;
    const bool inner_row = row > y1 && row < y2;
    if (inner_col && inner_row) {
      Put(col, row, ' ');
    } else if ((col == x1 || col == x2) && inner_row) {
      Put(col, row, kVertical);
      if (col == x2) ShadowCell(x2 + 1, row + 1);
    } else if ((row == y1 || row == y2) && inner_col) {
      Put(col, row, kHorizontal);
      if (row == y2) ShadowCell(col + 1, y2 + 1);
    }
  }
  g_ui.dissolve_state = s;
  Put(x1, y1, kTopLeft);
  Put(x1, y2, kBottomLeft);
  // The loop shades one cell further along than the border cell it draws, so the first shadow cell
  // of each side and the outer corner are left for here.
  ShadowCell(x1 + 1, y2 + 1);
  Put(x2, y1, kTopRight);
  ShadowCell(x2 + 1, y1 + 1);
  Put(x2, y2, kBottomRight);
  ShadowCell(x2 + 1, y2 + 1);
}

}  // namespace

UiState& Ui() { return g_ui; }

void InitUiState() {
  g_ui = UiState{};
  g_stack.clear();
  g_saved_cursor_shape = kDefaultCursorShape;
}

void SaveScreen() {
  auto saved = std::make_unique<SavedScreen>();
  saved->image = Screen();
  g_stack.push_back(std::move(saved));
  // Must stay equal to the stack size: RestoreScreen leaves depth alone when the stack is empty,
  // so a larger value would keep the loop in ShutdownScreen running.
  g_ui.depth = static_cast<int>(g_stack.size());
}

void RestoreScreen() {
  if (g_stack.empty()) return;
  const int rows = Screen().rows;
  TextScreen& s = Screen();
  s = g_stack.back()->image;
  // A mode switch while the window was open keeps the rows of the new mode;
  // an output window that no longer fits ends at the last row.
  s.rows = rows;
  if (s.win_bottom > rows) {
    s.win_bottom = rows;
    if (s.win_top > rows) s.win_top = rows;
    if (s.win_top + s.cursor_y - 1 > rows) s.cursor_y = 1;
  }
  g_stack.pop_back();
  g_ui.depth = static_cast<int>(g_stack.size());
}

void OpenWindow(int fg, int bg, int left, int top, int right, int bottom, WindowStyle style,
                std::string_view title) {
  if (title.size() > 80) title = title.substr(0, 80);
  TextColor(fg);
  TextBackground(bg);
  // The caller gives the text area; the frame lies two columns and one row outside it, which
  // leaves a blank column on either side. A text area of 10 to 70 has its frame on columns 8 and
  // 72.
  const int x1 = left - 2, y1 = top - 1, x2 = right + 2, y2 = bottom + 1;
  const bool was_visible = Screen().cursor_visible;
  // Hidden so that the frames shown during an animation carry no cursor.
  if (was_visible) SetCursorVisible(false);
  SetWindow(1, 1, kColumns, ScreenRows());
  if (!g_ui.animated_windows) style = WindowStyle::kPlain;
  switch (style) {
    case WindowStyle::kPlain:
      DrawPlain(x1, y1, x2, y2);
      break;
    case WindowStyle::kGrow:
      DrawGrow(x1, y1, x2, y2);
      break;
    case WindowStyle::kDissolve:
      DrawDissolve(x1, y1, x2, y2);
      break;
  }
  SetWindow(x1, y1, x2, y2);
  if (!title.empty()) {
    std::string framed;
    framed.push_back(static_cast<char>(0xB5));  // ╡
    framed.push_back(' ');
    framed.append(title);
    framed.push_back(' ');
    framed.push_back(static_cast<char>(0xC6));  // ╞
    WriteCentered(framed);
  }
  SetWindow(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  ClrScr();
  SetWindow(left, top, right, bottom);
  if (was_visible) SetCursorVisible(true);
}

// Width 40 and length 10 give 15.5, so column 16; length 11 gives 15. Text wider than the window
// would start left of it and is put at column 1.
int CenterColumn(int width, int length, bool line_rule) {
  // round((W - 1 - N) / 2 + 1), halves away from zero.
  const double exact = (width - 1 - length) / 2.0 + 1.0;
  const int col = static_cast<int>(std::round(exact));
  if (col < 1) return 1;
  if (line_rule && col >= 80) return 1;
  return col;
}

namespace {
void WriteCenteredImpl(std::string_view text, bool line_rule) {
  if (text.size() > 80) text = text.substr(0, 80);
  const int col = CenterColumn(WindowWidth(), static_cast<int>(text.size()), line_rule);
  GotoXY(col, WhereY());
  Write(text);
}
}  // namespace

void WriteCentered(std::string_view text) { WriteCenteredImpl(text, false); }

void WriteLineCentered(std::string_view text) {
  WriteCenteredImpl(text, true);
  NewLine();
}

void SetCursorVisible(bool visible) {
  TextScreen& s = Screen();
  // Without this test a second hide would save the hidden shape over the real one.
  if (s.cursor_visible == visible) return;
  if (visible) {
    s.cursor_shape = g_saved_cursor_shape;
  } else {
    g_saved_cursor_shape = s.cursor_shape;
    s.cursor_shape = kHiddenCursorShape;
  }
  s.cursor_visible = visible;
}

// Picks a row count of a text mode, not the terminal's own: in high resolution 60 rows give 50, 45
// give 43 and 30 give 25.
int ModeRows(bool high_resolution, int terminal_rows) {
  if (!high_resolution) return 25;
  if (terminal_rows >= 50) return 50;
  if (terminal_rows >= 43) return 43;
  return 25;
}

// True means that the rows have changed and the window and cursor were reset; redrawing is left to
// the caller.
bool FollowTerminalSize() {
  if (!HasConsole() || g_ui.depth > 0) return false;
  if (ModeRows(g_ui.high_resolution, TheConsole().Rows()) == ScreenRows()) return false;
  SetScreenMode(g_ui.high_resolution);
  return true;
}

void SetScreenMode(bool high_resolution) {
  g_ui.high_resolution = high_resolution;
  const int rows = HasConsole() ? ModeRows(high_resolution, TheConsole().Rows()) : 25;
  TextScreen& s = Screen();
  s.rows = rows;
  SetWindow(1, 1, kColumns, rows);
  s.cursor_visible = true;
  s.cursor_shape = kDefaultCursorShape;
}

void DrawMainFrame(std::string_view title, std::string_view version) {
  if (title.size() > 80) title = title.substr(0, 80);
  if (version.size() > 4) version = version.substr(0, 4);
  const int rows = ScreenRows();
  SetWindow(1, 1, kColumns, rows);
  TextBackground(g_ui.main_back);
  ClrScr();
  TextColor(g_ui.main_text);
  auto put = [](int col, int row, uint8_t ch) { PutCell(col, row, ch, TextAttr()); };
  put(1, 1, kTopLeft);
  for (int c = 2; c <= 79; ++c) put(c, 1, kHorizontal);
  put(80, 1, kTopRight);
  put(1, 2, kVertical);
  std::string line(title);
  if (!version.empty()) {
    line += Cp("   Version: ");
    line.append(version);
    line += Cp(" von RQ3VEX");
  }
  GotoXY(1, 2);
  WriteCentered(line);
  put(80, 2, kVertical);
  put(1, 3, 0xCC);  // ╠
  for (int c = 2; c <= 79; ++c) put(c, 3, kHorizontal);
  put(80, 3, 0xB9);  // ╣
  for (int r = 4; r <= rows - 2; ++r) put(1, r, kVertical);
  for (int r = 4; r <= rows - 1; ++r) put(80, r, kVertical);
  put(1, rows - 1, kBottomLeft);
  for (int c = 2; c <= 79; ++c) put(c, rows - 1, kHorizontal);
  put(80, rows - 1, kBottomRight);
  // With 25 rows the bottom border is on row 24 and the text area ends at row 22.
  SetWindow(5, 5, 75, rows - 3);
}

// Good for differences only: the day counts from 1, so 1 January 00:00:00 is 86400, not 0.
int32_t SecondsOfYear() {
  ClockTime t;
  if (HasConsole()) {
    t = TheConsole().Now();
  } else {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    t = ClockTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
  }
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t days = 0;
  for (int m = 1; m < t.month; ++m) days += (m == 2 && t.year % 4 == 0) ? 29 : kDays[m - 1];
  days += t.day;
  return ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
}

// With seconds = 0 the wait has no limit. Otherwise whole seconds are compared, so a wait of 5
// begun at 0.9 past a second ends after about 4.1 seconds.
void WaitKeyOrTimeout(int seconds) {
  // Without a console no key can come and no wait could end.
  if (!HasConsole()) return;
  const int32_t start = SecondsOfYear();
  DiscardKeys();
  MouseDiscardPresses();
  for (;;) {
    MouseButtonsToKeys();
    if (KeyPressed()) break;
    if (seconds != 0) {
      const int32_t now = SecondsOfYear();
      // The clock restarts at the turn of the year; a wait over it ends there.
      if (now >= start + seconds || now < start) break;
      // Wake up at the next second boundary at the latest.
      int wait_ms = 1000;
      if (HasConsole()) {
        // At 250 ms past the second this gives 750, never 0.
        wait_ms = 1000 - TheConsole().Now().millisecond;
      }
      ReleaseTimeSlice(wait_ms);
    } else {
      ReleaseTimeSlice(-1);
    }
  }
  // The key that ended the wait is not passed on to the caller.
  DiscardKeys();
}

void BeepHigh() {
  if (HasConsole()) TheConsole().Beep(1750, 100);
}

void BeepLow() {
  if (HasConsole()) TheConsole().Beep(250, 100);
}

void SetExitHandler(void (*handler)(int)) { g_exit_handler = handler; }

// Does not return. The last frame is flushed before the console shuts down, and the exit handler
// runs after that, when the terminal has been given back.
void ShutdownScreen(int exit_code) {
  if (g_ui.depth > 0) {
    while (g_ui.depth > 0) RestoreScreen();
  } else {
    TextColor(15);
    TextBackground(0);
  }
  SetCursorVisible(true);
  FlushScreen();
  if (HasConsole()) TheConsole().Shutdown();
  if (g_exit_handler) g_exit_handler(exit_code);
  std::fflush(stdout);
  std::exit(exit_code);
}

void OpenModalWindow(int left, int top, int right, int bottom, WindowStyle style,
                     std::string_view title_utf8) {
  MouseHide();
  SaveScreen();
  MouseShow();
  OpenWindow(0, 15, left, top, right, bottom, style, Cp(title_utf8));
  // OpenWindow puts a visible cursor back, so it is hidden only now; the saved image brings the
  // old state back on closing.
  SetCursorVisible(false);
}

void CloseModalWindow() {
  MouseHide();
  RestoreScreen();
  MouseShow();
}

}  // namespace ui
