#include "ui/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/cp437.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/test_console.h"

namespace ui {
namespace {

// A test console that keeps every presented frame.
class RecordingConsole : public TestConsole {
 public:
  void Present(const TextScreen& screen) override {
    TestConsole::Present(screen);
    frames.push_back(screen);
  }
  std::vector<TextScreen> frames;
};

RecordingConsole& InstallRecordingConsole() {
  auto owned = std::make_unique<RecordingConsole>();
  RecordingConsole& c = *owned;
  SetConsole(std::move(owned));
  ResetScreen(25);
  ResetInput();
  return c;
}

std::string Span(const TextScreen& s, int row, int from, int to) {
  std::string cp;
  for (int c = from; c <= to; ++c) cp.push_back(static_cast<char>(s.cells[row - 1][c - 1].ch));
  return Cp437ToUtf8(cp);
}

std::string Repeat(const std::string& glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

bool SameCells(const TextScreen& a, const TextScreen& b) {
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

// Fills the screen with letters that differ from cell to cell, so a shadow
// that loses its character shows.
void FillPattern() {
  for (int r = 1; r <= ScreenRows(); ++r) {
    for (int c = 1; c <= 80; ++c) PutCell(c, r, static_cast<uint8_t>('a' + (r * 7 + c) % 26), 0x1E);
  }
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &InstallRecordingConsole();
    InitUiState();
    SetExitHandler(nullptr);
  }
  void TearDown() override { SetExitHandler(nullptr); }
  RecordingConsole* console_ = nullptr;
};

// What a window with text area (l,t)-(r,b) in black on light grey leaves on
// the patterned screen, built cell by cell from the geometry rules.
TextScreen ExpectedWindow(const TextScreen& under, int l, int t, int r, int b) {
  TextScreen e = under;
  const int x1 = l - 2, y1 = t - 1, x2 = r + 2, y2 = b + 1;
  auto put = [&](int col, int row, uint8_t ch, uint8_t attr) { e.cells[row - 1][col - 1] = {ch, attr}; };
  for (int row = y1; row <= y2; ++row) {
    for (int col = x1; col <= x2; ++col) {
      uint8_t ch = ' ';
      const bool top_or_bottom = row == y1 || row == y2;
      const bool side = col == x1 || col == x2;
      if (top_or_bottom && side) {
        ch = row == y1 ? (col == x1 ? 0xC9 : 0xBB) : (col == x1 ? 0xC8 : 0xBC);
      } else if (top_or_bottom) {
        ch = 0xCD;
      } else if (side) {
        ch = 0xBA;
      }
      put(col, row, ch, 0x70);
    }
  }
  // Shadow: column x2+1 from y1+1 to y2+1 and row y2+1 from x1+1 to x2+1,
  // each keeping the character under it in dark grey on black.
  for (int row = y1 + 1; row <= y2 + 1; ++row) put(x2 + 1, row, under.cells[row - 1][x2].ch, 0x08);
  for (int col = x1 + 1; col <= x2 + 1; ++col) put(col, y2 + 1, under.cells[y2][col - 1].ch, 0x08);
  return e;
}

TEST_F(WindowTest, EveryStyleLeavesFrameShadowAndTextArea) {
  struct Case {
    WindowStyle style;
    bool animated;
    int l, t, r, b;
  } cases[] = {
      {WindowStyle::kPlain, true, 10, 8, 70, 20},
      {WindowStyle::kGrow, true, 10, 8, 70, 20},
      {WindowStyle::kDissolve, true, 10, 8, 70, 20},
      {WindowStyle::kGrow, true, 23, 8, 56, 16},    // odd and even sizes
      {WindowStyle::kGrow, true, 30, 10, 30, 10},   // one cell of text
      {WindowStyle::kDissolve, true, 3, 2, 77, 23}, // the frame reaches the screen's edges
      {WindowStyle::kDissolve, false, 15, 4, 65, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << static_cast<int>(c.style) << " at " << c.l << ","
                                    << c.t);
    ResetScreen(25);
    Ui().animated_windows = c.animated;
    FillPattern();
    const TextScreen under = Screen();
    OpenWindow(0, 15, c.l, c.t, c.r, c.b, c.style, "");
    const TextScreen want = ExpectedWindow(under, c.l, c.t, c.r, c.b);
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(Span(Screen(), row, 1, 80), Span(want, row, 1, 80)) << "row " << row;
      for (int col = 1; col <= 80; ++col) {
        ASSERT_EQ(Screen().cells[row - 1][col - 1].attr, want.cells[row - 1][col - 1].attr)
            << "attribute at " << col << "," << row;
      }
    }
    // The text area is the output window, cursor at its (1,1), window colours.
    EXPECT_EQ(Screen().win_left, c.l);
    EXPECT_EQ(Screen().win_top, c.t);
    EXPECT_EQ(Screen().win_right, c.r);
    EXPECT_EQ(Screen().win_bottom, c.b);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1);
    EXPECT_EQ(TextAttr(), 0x70);
  }
}

TEST_F(WindowTest, TitleSitsCentredInTheTopBorder) {
  OpenWindow(0, 15, 23, 8, 56, 16, WindowStyle::kPlain, Cp("Quit - Menü"));
  // Frame 21..58 (38 wide); "╡ Quit - Menü ╞" (15) starts at 12 of it.
  EXPECT_EQ(Span(Screen(), 7, 21, 58),
            "╔" + Repeat("═", 10) + "╡ Quit - Menü ╞" + Repeat("═", 11) + "╗");

  ResetScreen(25);
  OpenWindow(0, 15, 23, 8, 56, 16, WindowStyle::kPlain, "");
  EXPECT_EQ(Span(Screen(), 7, 21, 58), "╔" + Repeat("═", 36) + "╗");
}

TEST_F(WindowTest, AnimatedFlagOffDrawsPlainAtOnce) {
  Ui().animated_windows = false;
  const uint16_t state = Ui().dissolve_state;
  OpenWindow(0, 15, 10, 5, 70, 20, WindowStyle::kGrow, "");
  OpenWindow(0, 15, 10, 5, 70, 20, WindowStyle::kDissolve, "");
  EXPECT_TRUE(console_->frames.empty());
  EXPECT_EQ(Ui().dissolve_state, state);

  Ui().animated_windows = true;
  OpenWindow(0, 15, 10, 5, 70, 20, WindowStyle::kGrow, "");
  EXPECT_FALSE(console_->frames.empty());
}

TEST_F(WindowTest, CursorHiddenOnlyWhileDrawing) {
  ASSERT_TRUE(Screen().cursor_visible);
  OpenWindow(0, 15, 10, 5, 70, 20, WindowStyle::kGrow, "Test");
  ASSERT_FALSE(console_->frames.empty());
  for (const TextScreen& f : console_->frames) EXPECT_FALSE(f.cursor_visible);
  EXPECT_TRUE(Screen().cursor_visible);
  EXPECT_EQ(Screen().cursor_shape, 0x0607);

  SetCursorVisible(false);
  EXPECT_EQ(Screen().cursor_shape, 0x2607);
  OpenWindow(0, 15, 10, 5, 70, 20, WindowStyle::kPlain, "Test");
  EXPECT_FALSE(Screen().cursor_visible);
  SetCursorVisible(true);
  EXPECT_EQ(Screen().cursor_shape, 0x0607);
}

// The dissolve state as the shift register advances it.
uint16_t Advance(uint16_t s) {
  const int t = s & 5;
  s >>= 1;
  if (t == 1 || t == 4) s |= 0x400;
  return s;
}

TEST(DissolveSequence, RunsThroughAllElevenBitValues) {
  std::set<uint16_t> seen;
  uint16_t s = 0x123;
  for (int i = 0; i < 2047; ++i) {
    s = Advance(s);
    EXPECT_GE(s, 1);
    EXPECT_LE(s, 2047);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 2047u);
  EXPECT_EQ(s, 0x123);
}

// For each cell of the frame rectangle but the corners: the step at which the
// dissolve beginning at "state" first draws it on a 50-row screen.
std::vector<std::vector<int>> DissolveOrder(uint16_t state, int x1, int y1, int x2, int y2) {
  std::vector<std::vector<int>> first(52, std::vector<int>(81, -1));
  uint16_t s = state;
  for (int step = 0; step < 4096; ++step) {
    s = Advance(s);
    const int col = s % 80 + 1;
    const int row = step % 2 == 0 ? s / 80 + 1 : s / 80 + 26;
    if (row > 50 || col < x1 || col > x2 || row < y1 || row > y2) continue;
    const bool corner = (col == x1 || col == x2) && (row == y1 || row == y2);
    if (!corner && first[row][col] < 0) first[row][col] = step;
  }
  return first;
}

// On a 50-row screen, so that both halves of the sequence's rows show; the
// window is the tall first-start help.
TEST_F(WindowTest, DissolveFollowsTheSequenceAndContinuesIt) {
  const int l = 6, t = 5, r = 73, b = 34;
  const int x1 = l - 2, y1 = t - 1, x2 = r + 2, y2 = b + 1;
  std::vector<std::vector<std::vector<int>>> orders;
  uint16_t state = 0x123;
  for (int window = 0; window < 2; ++window) {
    SCOPED_TRACE(window);
    ResetScreen(50);
    FillPattern();
    console_->frames.clear();
    ASSERT_EQ(Ui().dissolve_state, state);
    OpenWindow(0, 15, l, t, r, b, WindowStyle::kDissolve, "");
    const std::vector<std::vector<int>> order = DissolveOrder(state, x1, y1, x2, y2);
    // One frame after every 128 steps but the last: frame k shows the cells
    // drawn in steps below 128 * (k + 1).
    ASSERT_EQ(console_->frames.size(), 31u);
    for (size_t k = 0; k < console_->frames.size(); ++k) {
      const TextScreen& f = console_->frames[k];
      for (int row = y1; row <= y2; ++row) {
        for (int col = x1; col <= x2; ++col) {
          const bool corner = (col == x1 || col == x2) && (row == y1 || row == y2);
          if (corner) continue;
          const bool drawn = f.cells[row - 1][col - 1].attr == 0x70;
          ASSERT_EQ(drawn, order[row][col] >= 0 && order[row][col] < 128 * static_cast<int>(k + 1))
              << "cell " << col << "," << row << " in frame " << k;
        }
      }
    }
    for (int i = 0; i < 4096; ++i) state = Advance(state);
    EXPECT_EQ(Ui().dissolve_state, state);
    orders.push_back(order);
  }
  // The second window starts where the first stopped, so it visits the cells
  // in another order.
  EXPECT_NE(orders[0], orders[1]);
}

TEST_F(WindowTest, CentredStartColumn) {
  struct {
    int width, length;
    int col;
  } cases[] = {
      {71, 70, 1},   // 0.5 + 1 rounds to 1
      {71, 20, 26},  // the buttons of the query box
      {71, 71, 1},
      {71, 75, 1},   // does not fit: column 1
      {80, 0, 41},   // 40.5 rounds away from zero
      {80, 1, 40},
      {75, 20, 28},
      {10, 4, 4},    // 3.5 -> 4
      {10, 3, 4},
      {1, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CenterColumn(c.width, c.length, false), c.col) << c.width << "/" << c.length;
    EXPECT_EQ(CenterColumn(c.width, c.length, true), c.col) << c.width << "/" << c.length;
  }
}

TEST_F(WindowTest, WriteCenteredStaysWriteLineCenteredMovesOn) {
  SetWindow(5, 7, 75, 10);
  GotoXY(9, 2);
  WriteCentered("[ Ja ]      [ Nein ]");
  EXPECT_EQ(Span(Screen(), 8, 30, 49), "[ Ja ]      [ Nein ]");
  EXPECT_EQ(WhereX(), 46);
  EXPECT_EQ(WhereY(), 2);
  WriteLineCentered(std::string(70, 'x'));
  EXPECT_EQ(Span(Screen(), 8, 5, 75), std::string(70, 'x') + " ");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 3);

  // Longer text is cut to 80 and starts at column 1.
  ResetScreen(25);
  WriteCentered(std::string(79, 'a') + "bcd");
  EXPECT_EQ(Span(Screen(), 1, 1, 80), std::string(79, 'a') + "b");
  EXPECT_EQ(Span(Screen(), 2, 1, 3), "   ");
}

TEST_F(WindowTest, NestedSaveAndRestorePutEverythingBack) {
  FillPattern();
  SetWindow(5, 5, 40, 12);
  GotoXY(3, 4);
  SetTextAttr(0x1E);
  const TextScreen first = Screen();

  SaveScreen();
  OpenWindow(0, 15, 10, 5, 70, 20, WindowStyle::kPlain, "Eins");
  SetCursorVisible(false);
  GotoXY(7, 3);
  const TextScreen second = Screen();

  SaveScreen();
  OpenWindow(14, 4, 5, 10, 75, 13, WindowStyle::kDissolve, "Zwei");
  SetCursorVisible(true);
  Write("Text");
  EXPECT_EQ(Ui().depth, 2);

  RestoreScreen();
  EXPECT_EQ(Ui().depth, 1);
  EXPECT_TRUE(SameCells(Screen(), second));
  EXPECT_FALSE(Screen().cursor_visible);
  EXPECT_EQ(Screen().cursor_shape, 0x2607);
  EXPECT_EQ(WhereX(), 7);
  EXPECT_EQ(WhereY(), 3);
  EXPECT_EQ(Screen().win_left, 10);
  EXPECT_EQ(Screen().win_bottom, 20);
  EXPECT_EQ(TextAttr(), 0x70);

  RestoreScreen();
  EXPECT_EQ(Ui().depth, 0);
  EXPECT_TRUE(SameCells(Screen(), first));
  EXPECT_TRUE(Screen().cursor_visible);
  EXPECT_EQ(Screen().cursor_shape, 0x0607);
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 4);
  EXPECT_EQ(Screen().win_left, 5);
  EXPECT_EQ(Screen().win_top, 5);
  EXPECT_EQ(Screen().win_right, 40);
  EXPECT_EQ(Screen().win_bottom, 12);
  EXPECT_EQ(TextAttr(), 0x1E);

  // At depth 0 nothing changes.
  Write("zz");
  const TextScreen now = Screen();
  RestoreScreen();
  EXPECT_EQ(Ui().depth, 0);
  EXPECT_TRUE(SameCells(Screen(), now));
  EXPECT_EQ(WhereX(), now.cursor_x);
  EXPECT_EQ(TextAttr(), now.attr);
}

TEST_F(WindowTest, WaitKeyOrTimeout) {
  // Fifteen seconds pass on the fake clock; a key typed before the wait does
  // not end it.
  console_->PushKey('x');
  int64_t start = console_->SteadyMs();
  WaitKeyOrTimeout(15);
  int64_t waited = console_->SteadyMs() - start;
  EXPECT_GE(waited, 15000);
  EXPECT_LT(waited, 16000);

  // Without limit: an hour of pointer movement, then a mouse button ends it
  // and its key is consumed.
  for (MouseButton button : {MouseButton::kButtonMiddle, MouseButton::kButtonLeft}) {
    int idles = 0;
    console_->on_idle = [&](TestConsole& c) {
      if (++idles < 4) {
        c.AdvanceMs(20 * 60 * 1000);
        c.PushMove(idles, 2);
      } else {
        c.PushClick(button, 5, 5);
      }
    };
    WaitKeyOrTimeout(0);
    EXPECT_EQ(idles, 4);
    EXPECT_FALSE(KeyPressed());
  }

  // A key within the time ends the wait early.
  int idles = 0;
  console_->on_idle = [&](TestConsole& c) {
    if (++idles == 3) c.PushKey('a');
  };
  start = console_->SteadyMs();
  WaitKeyOrTimeout(15);
  EXPECT_EQ(idles, 3);
  EXPECT_LT(console_->SteadyMs() - start, 4000);
  EXPECT_FALSE(KeyPressed());
  console_->on_idle = nullptr;
}

TEST_F(WindowTest, SecondsOfYearCountsFromTheMonthTable) {
  struct {
    ClockTime t;
    int32_t seconds;
  } cases[] = {
      {{2026, 1, 1, 0, 0, 0}, 86400},
      {{2026, 1, 1, 13, 5, 9}, 86400 + 13 * 3600 + 5 * 60 + 9},
      {{2026, 3, 1, 0, 0, 0}, (31 + 28 + 1) * 86400},
      {{2024, 3, 1, 0, 0, 0}, (31 + 29 + 1) * 86400},
      {{2026, 12, 31, 23, 59, 59}, 365 * 86400 + 86399},
      {{2028, 12, 31, 23, 59, 59}, 366 * 86400 + 86399},
  };
  for (const auto& c : cases) {
    console_->SetTime(c.t);
    EXPECT_EQ(SecondsOfYear(), c.seconds) << c.t.year << "-" << c.t.month << "-" << c.t.day;
  }
}

TEST_F(WindowTest, BeepsHighAndLow) {
  BeepHigh();
  BeepLow();
  EXPECT_EQ(console_->beep_log(), (std::vector<int>{1750, 250}));
}

struct ProgramEnded {
  int code;
};
void ThrowOnExit(int code) { throw ProgramEnded{code}; }

TEST_F(WindowTest, ShutdownUnwindsEverySavedScreen) {
  FillPattern();
  SetWindow(3, 3, 50, 20);
  const TextScreen start = Screen();
  const struct {
    int l, t, r, b;
    WindowStyle style;
  } windows[] = {{10, 5, 70, 20, WindowStyle::kDissolve},
                 {23, 8, 56, 16, WindowStyle::kGrow},
                 {5, 10, 75, 13, WindowStyle::kPlain}};
  for (const auto& w : windows) {
    SaveScreen();
    OpenWindow(0, 15, w.l, w.t, w.r, w.b, w.style, "Fenster");
    SetCursorVisible(false);
  }
  ASSERT_EQ(Ui().depth, 3);
  SetExitHandler(ThrowOnExit);
  int code = -1;
  try {
    ShutdownScreen(1);
  } catch (const ProgramEnded& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Ui().depth, 0);
  EXPECT_TRUE(SameCells(Screen(), start));
  EXPECT_TRUE(SameCells(console_->frames.back(), start));  // shown before the end
  EXPECT_TRUE(Screen().cursor_visible);
  EXPECT_EQ(Screen().win_left, 3);
  EXPECT_TRUE(console_->shut_down());

  // Without open windows the colours become white on black.
  SetTextAttr(0x1E);
  code = -1;
  try {
    ShutdownScreen(0);
  } catch (const ProgramEnded& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(TextAttr(), 0x0F);
}

TEST_F(WindowTest, MainFrameAndItsOutputWindow) {
  DrawMainFrame(Cp("DIREZAR für Velanox"), "3.1");
  const std::string title = "DIREZAR für Velanox   Version: 3.1 von RQ3VEX";
  const int n = static_cast<int>(Cp(title).size());
  const int col = (80 - n) / 2 + 1;
  EXPECT_EQ(Span(Screen(), 1, 1, 80), "╔" + Repeat("═", 78) + "╗");
  EXPECT_EQ(Span(Screen(), 2, 1, 80),
            "║" + std::string(col - 2, ' ') + title + std::string(80 - (col - 1) - n - 1, ' ') + "║");
  EXPECT_EQ(Span(Screen(), 3, 1, 80), "╠" + Repeat("═", 78) + "╣");
  EXPECT_EQ(Span(Screen(), 23, 1, 80), "║" + std::string(78, ' ') + "║");
  EXPECT_EQ(Span(Screen(), 24, 1, 80), "╚" + Repeat("═", 78) + "╝");
  EXPECT_EQ(Span(Screen(), 25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(Screen().cells[1][col - 1].attr, 0x1E);  // the title in yellow on blue
  EXPECT_EQ(Screen().win_left, 5);
  EXPECT_EQ(Screen().win_top, 5);
  EXPECT_EQ(Screen().win_right, 75);
  EXPECT_EQ(Screen().win_bottom, 22);

  ResetScreen(25);
  DrawMainFrame("DIREZAR", "");
  EXPECT_EQ(Span(Screen(), 2, 37, 43), "DIREZAR");
}

TEST_F(WindowTest, ScreenModeFollowsTheTerminal) {
  struct {
    int terminal_rows;
    bool high;
    int rows;
  } cases[] = {{60, true, 50}, {50, true, 50}, {49, true, 43}, {43, true, 43},
               {42, true, 25}, {60, false, 25}};
  for (const auto& c : cases) {
    console_->SetRows(c.terminal_rows);
    SetCursorVisible(false);
    SetScreenMode(c.high);
    EXPECT_EQ(ScreenRows(), c.rows) << c.terminal_rows;
    EXPECT_EQ(Screen().win_bottom, c.rows);
    EXPECT_TRUE(Screen().cursor_visible);
  }
}

// A resize while a window is open waits until it has closed: the saved
// screens under it have the rows of the old mode.
TEST_F(WindowTest, ScreenModeFollowsAResizeOnlyWithoutOpenWindows) {
  console_->SetRows(50);
  SetScreenMode(true);
  EXPECT_FALSE(FollowTerminalSize());
  console_->SetRows(43);
  SaveScreen();
  EXPECT_FALSE(FollowTerminalSize());
  EXPECT_EQ(ScreenRows(), 50);
  RestoreScreen();
  EXPECT_TRUE(FollowTerminalSize());
  EXPECT_EQ(ScreenRows(), 43);
  SetScreenMode(false);
  console_->SetRows(50);
  EXPECT_FALSE(FollowTerminalSize());
  EXPECT_EQ(ScreenRows(), 25);
}

}  // namespace
}  // namespace ui
