/*
 * Plays back a queue of scripted events and keeps a copy of the last presented screen, so a
 * program can run against memory alone. The Push methods fill the queue, WaitEvent takes from its
 * front, and Present replaces the copy that RowText, ScreenText and AttrAt read. Time stands still
 * except for SetTime and AdvanceMs: a wait that ends without an event adds its whole time-out to
 * both clocks.
 */
#include "ui/test_console.h"

#include <cstdio>
#include <cstdlib>

#include "ui/cp437.h"
#include "ui/input.h"

namespace ui {
namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

TestConsole::TestConsole() = default;

void TestConsole::PushKey(Key key, uint8_t shift) {
  InputEvent ev;
  ev.type = InputEvent::Type::kKey;
  ev.key = key;
  ev.shift = shift;
  script_.push_back(ev);
}

void TestConsole::PushKeys(std::string_view cp437) {
  for (char c : cp437) PushKey(static_cast<uint8_t>(c));
}

void TestConsole::PushClick(MouseButton button, int col, int row, uint8_t shift) {
  InputEvent ev;
  ev.type = InputEvent::Type::kMousePress;
  ev.button = button;
  ev.col = col;
  ev.row = row;
  ev.shift = shift;
  script_.push_back(ev);
}

void TestConsole::PushMove(int col, int row) {
  InputEvent ev;
  ev.type = InputEvent::Type::kMouseMove;
  ev.col = col;
  ev.row = row;
  script_.push_back(ev);
}

void TestConsole::PushResize(int rows) {
  InputEvent ev;
  ev.type = InputEvent::Type::kResize;
  ev.col = 80;
  ev.row = rows;
  script_.push_back(ev);
}

std::string ScreenRowText(const TextScreen& s, int row) {
  std::string out;
  // The limit is kMaxRows, not s.rows, so a row below the screen's current height still gives its
  // cells.
  if (row < 1 || row > kMaxRows) return out;
  for (int col = 0; col < kColumns; ++col) AppendUtf8(out, Cp437Glyph(s.cells[row - 1][col].ch));
  return out;
}

std::string TestConsole::RowText(int row) const { return ScreenRowText(shown_, row); }

std::string TestConsole::ScreenText() const {
  std::string out;
  for (int r = 1; r <= shown_.rows; ++r) {
    out += RowText(r);
    out += '\n';
  }
  return out;
}

uint8_t TestConsole::AttrAt(int col, int row) const { return shown_.cells[row - 1][col - 1].attr; }

std::string TestConsole::LiveRow(int row) { return ScreenRowText(Screen(), row); }

void TestConsole::Present(const TextScreen& screen) {
  shown_ = screen;
  ++presents_;
}

bool TestConsole::WaitEvent(int timeout_ms, InputEvent* event) {
  // Without type-ahead, scripted input is handed over one event per wait, so
  // a dialog that discards pending keys on opening does not eat the keys
  // meant for it.
  if (timeout_ms == 0 && !type_ahead) return false;
  // The live screen is presented first, so that RowText and ScreenText in the callback see what is
  // drawn now. Events it pushes are served further down in this same call.
  if (script_.empty() && timeout_ms != 0 && on_idle) {
    Present(Screen());
    on_idle(*this);
  }
  if (!script_.empty()) {
    *event = script_.front();
    script_.pop_front();
    if (event->type == InputEvent::Type::kResize) rows_ = event->row;
    return true;
  }
  if (timeout_ms < 0) {
    std::fprintf(stderr, "TestConsole: the program waits for input and nothing is scripted\n%s\n", ScreenText().c_str());
    std::abort();
  }
  AdvanceMs(timeout_ms);
  return false;
}

void TestConsole::Beep(int hz, int ms) {
  (void)ms;
  beep_log_.push_back(hz);
}

void TestConsole::SetTime(const ClockTime& t) {
  base_ = t;
  // The milliseconds go into epoch_ms_ instead, so base_ holds whole seconds; steady_ms_ is left
  // alone and never jumps.
  base_.millisecond = 0;
  epoch_ms_ = t.millisecond;
}

void TestConsole::AdvanceMs(int64_t ms) {
  epoch_ms_ += ms;
  steady_ms_ += ms;
}

// Carries the elapsed time up from seconds to days, then steps day by day to get month ends and
// leap years right. With base_ at 23:59:59 on 31 December and epoch_ms_ at 1500, s and m become 60
// and h 24, which gives 00:00:00.500 on 1 January of the next year.
ClockTime TestConsole::Now() const {
  ClockTime t = base_;
  int64_t total_s = epoch_ms_ / 1000;
  t.millisecond = static_cast<int>(epoch_ms_ % 1000);
  int64_t s = t.second + total_s;
  t.second = static_cast<int>(s % 60);
  int64_t m = t.minute + s / 60;
  t.minute = static_cast<int>(m % 60);
  int64_t h = t.hour + m / 60;
  t.hour = static_cast<int>(h % 24);
  int64_t days = h / 24;
  while (days > 0) {
    if (t.day < DaysIn(t.year, t.month)) {
      ++t.day;
    } else {
      t.day = 1;
      if (++t.month > 12) {
        t.month = 1;
        ++t.year;
      }
    }
    --days;
  }
  return t;
}

TestConsole& InstallTestConsole(int rows) {
  auto owned = std::make_unique<TestConsole>();
  TestConsole& c = *owned;
  c.SetRows(rows);
  SetConsole(std::move(owned));
  ResetScreen(rows);
  ResetInput();
  return c;
}

}  // namespace ui
