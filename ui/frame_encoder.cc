#include "ui/frame_encoder.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <charconv>
#include <string_view>

#include "ui/cp437.h"

namespace ui {

const char kTerminalEnter[] =
    "\x1b[?1049h"                          // alternate screen
    "\x1b[?7l"                             // autowrap off
    "\x1b[?25l"                            // cursor hidden
    // Mouse: clicks, drags and plain movement, in the SGR form. Movement
    // without a button is asked for too (1003): the context help goes by the
    // row the pointer rests on, and in lists movement becomes cursor keys.
    "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
const char kTerminalLeave[] =
    "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l"
    "\x1b[0m"
    "\x1b[?7h"
    "\x1b[?25h"
    "\x1b[?1049l";

namespace {

// UTF-8 glyphs of the 256 CP437 bytes, built once.
struct GlyphTable {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<uint8_t, 256> length{};
  GlyphTable() {
    for (int b = 0; b < 256; ++b) {
      std::string s;
      AppendUtf8(s, Cp437Glyph(static_cast<uint8_t>(b)));
      length[b] = static_cast<uint8_t>(s.size());
      for (size_t i = 0; i < s.size() && i < 4; ++i) bytes[b][i] = s[i];
    }
  }
};

const GlyphTable& Glyphs() {
  static const GlyphTable table;
  return table;
}

void AppendNumber(std::string* out, int v) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

// Rough bytes that bring row "shown" to row "next" cell by cell: a cursor
// move for every run of changed cells and a byte or so for each cell.
int RowCost(const Cell* next, const Cell* shown) {
  int cost = 0;
  bool in_run = false;
  for (int c = 0; c < kColumns; ++c) {
    const bool changed = !(next[c] == shown[c]);
    if (changed) cost += in_run ? 1 : 7;
    in_run = changed;
  }
  return cost;
}

// A row scrolled in is written whole.
constexpr int kNewRowCost = 7 + kColumns;
// Setting the region, the move, the index and the reset, and the colours
// written again after it.
constexpr int kScrollCost = 28;

}  // namespace

void FrameEncoder::ScrollMovedBand(const TextScreen& screen, int rows, std::string* out) {
  // Per row: what writing it costs as it stands, and, when the band moves
  // by one row, what it costs shifted. The band with the largest saving is
  // found like a maximum subarray; the row it scrolls in and the sequences
  // must be paid from it.
  int plain[kMaxRows];
  for (int r = 0; r < rows; ++r) {
    plain[r] = stale_[r] ? kNewRowCost : RowCost(screen.cells[r], shown_[r]);
  }
  int best_gain = 0, best_top = 0, best_bottom = 0, best_dir = 0;
  for (const int dir : {1, -1}) {  // 1: rows move up (index), -1: down (reverse index)
    // Row r would show what row r + dir showed; r runs over the rows that
    // have such a row.
    const int first = dir == 1 ? 0 : 1;
    const int last = dir == 1 ? rows - 2 : rows - 1;
    int run = 0, run_start = first;
    for (int r = first; r <= last; ++r) {
      const int from = r + dir;
      const int shifted = stale_[from] ? kNewRowCost : RowCost(screen.cells[r], shown_[from]);
      const int gain = plain[r] - shifted;
      if (run <= 0) {
        run = 0;
        run_start = r;
      }
      run += gain;
      if (run <= 0) continue;
      // The band: the run and the row scrolled in beside it.
      const int fresh = dir == 1 ? r + 1 : run_start - 1;
      const int total = run - (kNewRowCost - plain[fresh]) - kScrollCost;
      if (total > best_gain) {
        best_gain = total;
        best_dir = dir;
        best_top = dir == 1 ? run_start : run_start - 1;
        best_bottom = dir == 1 ? r + 1 : r;
      }
    }
  }
  if (best_dir == 0) return;

  // Blank rows scrolled in take the current background: the default one, so
  // that nothing is painted beyond column 80 of a wider terminal.
  if (pen_ != -1) out->append("\x1b[0m");
  pen_ = -1;
  out->append("\x1b[");
  AppendNumber(out, best_top + 1);
  out->push_back(';');
  AppendNumber(out, best_bottom + 1);
  out->push_back('r');
  cur_col_ = cur_row_ = 0;  // setting the region homes the cursor
  const int edge = best_dir == 1 ? best_bottom : best_top;
  MoveTo(1, edge + 1, out);
  out->append(best_dir == 1 ? "\x1b" "D" : "\x1b" "M");
  out->append("\x1b[r");
  cur_col_ = cur_row_ = 0;
  if (best_dir == 1) {
    for (int r = best_top; r < best_bottom; ++r) {
      std::copy(shown_[r + 1], shown_[r + 1] + kColumns, shown_[r]);
      stale_[r] = stale_[r + 1];
    }
  } else {
    for (int r = best_bottom; r > best_top; --r) {
      std::copy(shown_[r - 1], shown_[r - 1] + kColumns, shown_[r]);
      stale_[r] = stale_[r - 1];
    }
  }
  stale_[edge] = true;
}

void FrameEncoder::Invalidate() {
  valid_ = false;
  pen_ = -1;
  cur_col_ = cur_row_ = 0;
  cursor_shown_ = -1;
}

void FrameEncoder::MoveTo(int col, int row, std::string* out) {
  if (cur_col_ == col && cur_row_ == row) return;
  // Absolute position "\E[row;colH", parameters of 1 left out where allowed;
  // on the same row the column alone ("\E[colG") or a step right ("\E[nC")
  // may be shorter.
  std::string best = "\x1b[";
  if (col != 1) {
    AppendNumber(&best, row);
    best.push_back(';');
    AppendNumber(&best, col);
  } else if (row != 1) {
    AppendNumber(&best, row);
  }
  best.push_back('H');
  if (cur_row_ == row) {
    std::string cha = "\x1b[";
    if (col != 1) AppendNumber(&cha, col);
    cha.push_back('G');
    if (cha.size() < best.size()) best = cha;
    if (cur_col_ != 0 && col > cur_col_) {
      std::string cuf = "\x1b[";
      if (col - cur_col_ != 1) AppendNumber(&cuf, col - cur_col_);
      cuf.push_back('C');
      if (cuf.size() < best.size()) best = cuf;
    }
  }
  out->append(best);
  cur_col_ = col;
  cur_row_ = row;
}

void FrameEncoder::SetPen(uint8_t attr, std::string* out) {
  if (pen_ == attr) return;
  const int fg = attr & 0x0F, bg = (attr >> 4) & 7;
  const bool blink = (attr & 0x80) != 0;
  const int fg_code = (fg < 8 ? 30 : 90) + AnsiColor(fg & 7);
  const int bg_code = 40 + AnsiColor(bg);
  out->append("\x1b[");
  if (pen_ < 0) {
    // Unknown state: reset first, so no bold, underline or reverse of an
    // earlier program stays on.
    out->append(blink ? "0;5;" : "0;");
    AppendNumber(out, fg_code);
    out->push_back(';');
    AppendNumber(out, bg_code);
  } else {
    bool first = true;
    auto part = [&](int code) {
      if (!first) out->push_back(';');
      AppendNumber(out, code);
      first = false;
    };
    if (((pen_ & 0x80) != 0) != blink) part(blink ? 5 : 25);
    if ((pen_ & 0x0F) != fg) part(fg_code);
    if (((pen_ >> 4) & 7) != bg) part(bg_code);
  }
  out->push_back('m');
  pen_ = attr;
}

void FrameEncoder::Encode(const TextScreen& screen, std::string* out) {
  int rows = screen.rows;
  if (rows < 1) rows = 1;
  if (rows > kMaxRows) rows = kMaxRows;
  const bool full = !valid_ || rows != rows_;
  if (full) {
    // Clear in the terminal's own colours, so columns and rows beyond the
    // screen stay plain.
    out->append("\x1b[0m\x1b[2J");
    pen_ = -1;
    cur_col_ = cur_row_ = 0;
  }
  if (full) {
    std::fill(std::begin(stale_), std::end(stale_), false);
  } else if (scroll_region_) {
    ScrollMovedBand(screen, rows, out);
  }
  const GlyphTable& glyphs = Glyphs();
  for (int r = 0; r < rows; ++r) {
    const Cell* next = screen.cells[r];
    Cell* shown = shown_[r];
    const bool all = full || stale_[r];
    stale_[r] = false;
    for (int c = 0; c < kColumns; ++c) {
      if (!all && next[c] == shown[c]) continue;
      MoveTo(c + 1, r + 1, out);
      SetPen(next[c].attr, out);
      out->append(glyphs.bytes[next[c].ch].data(), glyphs.length[next[c].ch]);
      shown[c] = next[c];
      // Autowrap is off: at the last column the cursor stays put on a
      // terminal of 80 columns but moves on on a wider one. Forget it there,
      // and after the PC's symbols of the control range (☺ ♪ ↕ ▲ …), which
      // some terminals draw two cells wide with an emoji font.
      const uint8_t ch = next[c].ch;
      if (c + 1 == kColumns || (ch >= 0x01 && ch < 0x20) || ch == 0x7F) {
        cur_col_ = 0;  // the row is still known
      } else {
        ++cur_col_;
      }
    }
  }
  valid_ = true;
  rows_ = rows;

  if (screen.cursor_visible) {
    int col = screen.win_left + screen.cursor_x - 1;
    int row = screen.win_top + screen.cursor_y - 1;
    if (col < 1) col = 1;
    if (col > kColumns) col = kColumns;
    if (row < 1) row = 1;
    if (row > rows) row = rows;
    MoveTo(col, row, out);
    if (cursor_shown_ != 1) {
      out->append("\x1b[?25h");
      cursor_shown_ = 1;
    }
  } else if (cursor_shown_ != 0) {
    out->append("\x1b[?25l");
    cursor_shown_ = 0;
  }
}

void FrameEncoder::EncodeTooSmall(int rows, std::string* out) {
  Invalidate();
  out->append("\x1b[0m\x1b[2J\x1b[H\x1b[?25lTerminal zu klein: mindestens 80x");
  AppendNumber(out, rows < 25 ? 25 : rows);
  cursor_shown_ = 0;
}

}  // namespace ui
