// Every frame the frame encoder writes, for any sequence of screens, consists
// only of the program's own terminal sequences (cursor moves CUP, CHA and CUF,
// SGR colours and blink, the clear, cursor show and hide, the scroll region
// with index and reverse index) and printable UTF-8 glyphs. A small terminal model plays each frame and must then show exactly
// the screen: every cell's glyph and colours, and the cursor.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ui/cp437.h"
#include "ui/frame_encoder.h"
#include "ui/screen.h"

namespace {

using fuzzing::Check;
using fuzzing::Fail;

// A terminal of 80 columns and 50 rows, autowrap off.
class TerminalModel {
 public:
  // The default -1 can never equal a code from FgCode or BgCode, so a cell passes CheckShows only
  // after the encoder has set both colours explicitly.
  struct Pen {
    int fg = -1, bg = -1;  // SGR codes; -1 the terminal's default
    bool blink = false;
  };
  struct ModelCell {
    char32_t glyph = U' ';
    Pen pen;
  };

  // Splits the frame at Esc bytes; Sequence and Glyph each return the index just past what they
  // consumed. Cells, pen and cursor stay as they are between calls, so a frame holding only
  // changes is played over the result of the earlier ones.
  void Play(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = Sequence(bytes, i);
      } else {
        i = Glyph(bytes, i);
      }
    }
  }

  // Columns and rows count from 1 here, as in the terminal sequences, while the array counts from
  // 0.
  const ModelCell& At(int col, int row) const { return cells_[row - 1][col - 1]; }
  int col() const { return col_; }
  int row() const { return row_; }
  int cursor_shown() const { return cursor_shown_; }
  bool whole_region() const { return top_ == 1 && bottom_ == ui::kMaxRows; }

 private:
  // The rows of the region move by one; the row that comes in is blank in
  // the current colours (a terminal that erases with them).
  void ScrollRegion(bool up) {
    // Each row is copied before it is overwritten, hence the opposite loop directions. With a
    // region of rows 3 to 5, moving up gives row 3 the old row 4 and row 4 the old row 5; row 5 is
    // then blanked.
    if (up) {
      for (int r = top_; r < bottom_; ++r) {
        for (int c = 0; c < ui::kColumns; ++c) cells_[r - 1][c] = cells_[r][c];
      }
    } else {
      for (int r = bottom_; r > top_; --r) {
        for (int c = 0; c < ui::kColumns; ++c) cells_[r - 1][c] = cells_[r - 2][c];
      }
    }
    for (ModelCell& c : cells_[(up ? bottom_ : top_) - 1]) c = ModelCell{U' ', pen_};
  }

  // Parses one sequence starting at the Esc in s[i] and applies it to the model. Anything outside
  // the small set the encoder may use is reported as a failure instead of being skipped.
  size_t Sequence(std::string_view s, size_t i) {
    Check(i + 1 < s.size(), "an Esc at the end of the frame");
    if (s[i + 1] == 'D' || s[i + 1] == 'M') {
      // Index and reverse index: they scroll only where the region ends, and
      // the encoder uses them for nothing else.
      Check(row_ == (s[i + 1] == 'D' ? bottom_ : top_), "an index away from the region's edge");
      ScrollRegion(s[i + 1] == 'D');
      return i + 2;
    }
    Check(s[i + 1] == '[', "an Esc that starts no CSI sequence");
    i += 2;
    bool private_mode = false;
    if (i < s.size() && s[i] == '?') {
      private_mode = true;
      ++i;
    }
    // An omitted parameter is stored as -1 so that param() can put in the default: "Esc[;5H" gives
    // -1 and 5, which means row 1, column 5.
    std::vector<int> params;
    bool any = false;
    int value = 0;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
      if (s[i] == ';') {
        params.push_back(any ? value : -1);
        value = 0;
        any = false;
      } else {
        value = value * 10 + (s[i] - '0');
        // Checked after each digit, so value is below 100000 before the next multiplication and
        // cannot overflow an int.
        Check(value < 100000, "a huge sequence parameter");
        any = true;
      }
      ++i;
    }
    // The last parameter has no semicolon after it and is added here. With no digits and no
    // semicolon the list stays empty, which 'r' and 'm' treat as a case of its own.
    if (any || !params.empty()) params.push_back(any ? value : -1);
    Check(i < s.size(), "a sequence cut off at the end of the frame");
    const char final = s[i++];
    auto param = [&](size_t k, int dflt) {
      return k < params.size() && params[k] >= 0 ? params[k] : dflt;
    };
    if (private_mode) {
      Check(params.size() == 1 && params[0] == 25 && (final == 'h' || final == 'l'),
            "a private mode other than the cursor's");
      cursor_shown_ = final == 'h' ? 1 : 0;
      return i;
    }
    switch (final) {
      // Only omitted parameters become 1; an explicit 0 stays 0 and fails the range check.
      case 'H':
        Check(params.size() <= 2, "CUP with more than two parameters");
        row_ = param(0, 1);
        col_ = param(1, 1);
        Check(row_ >= 1 && row_ <= ui::kMaxRows && col_ >= 1 && col_ <= ui::kColumns,
              "CUP outside the screen");
        break;
      case 'G':
        Check(params.size() <= 1, "CHA with more than one parameter");
        col_ = param(0, 1);
        Check(col_ >= 1 && col_ <= ui::kColumns, "CHA outside the screen");
        break;
      // The cells passed over keep their glyph and colours. After a glyph in the last column col_
      // is still 80, so a further move right fails.
      case 'C':
        Check(params.size() <= 1, "CUF with more than one parameter");
        col_ += param(0, 1);
        Check(col_ <= ui::kColumns, "CUF beyond the last column");
        break;
      case 'r':
        // The region; without parameters the whole terminal. It homes the
        // cursor.
        Check(params.size() == 0 || params.size() == 2, "a scroll region of one parameter");
        top_ = param(0, 1);
        bottom_ = param(1, ui::kMaxRows);
        // A region needs at least two rows, since top must lie strictly above bottom.
        Check(top_ >= 1 && top_ < bottom_ && bottom_ <= ui::kMaxRows, "a scroll region out of order");
        row_ = col_ = 1;
        break;
      // Blanks take the current pen, so the colours set before the clear matter; the cursor stays
      // where it was.
      case 'J':
        Check(params.size() == 1 && params[0] == 2, "a clear other than the whole screen");
        for (auto& line : cells_) {
          for (ModelCell& c : line) c = ModelCell{U' ', pen_};
        }
        break;
      case 'm':
        if (params.empty()) params.push_back(0);
        // Codes apply from left to right, so a 0 wipes only what came before it: "0;5;97;44"
        // resets, then sets blink, bright white and blue. An omitted code, stored as -1, counts as
        // 0.
        for (int p : params) {
          if (p <= 0) {
            pen_ = Pen{};
          } else if (p == 5) {
            pen_.blink = true;
          } else if (p == 25) {
            pen_.blink = false;
          } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
            pen_.fg = p;
          } else if (p >= 40 && p <= 47) {
            pen_.bg = p;
          } else {
            Fail("an SGR attribute the program does not use");
          }
        }
        break;
      default:
        Fail("a sequence the program does not use");
    }
    return i;
  }

  // Decodes one UTF-8 character, writes it at the cursor with the current pen and moves on. The
  // lead byte gives the top bits and the number of following bytes, each of which adds six bits:
  // E2 96 88 gives 2, 16h and 8, together U+2588.
  size_t Glyph(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int extra;
    if (b < 0x80) {
      cp = b, extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, extra = 3;
    } else {
      Fail("a byte that starts no UTF-8 character");
    }
    // The last byte needed is at i + extra, so this must hold before the loop reads ahead.
    Check(i + static_cast<size_t>(extra) < s.size(), "a UTF-8 character cut off");
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      Check((c & 0xC0) == 0x80, "a broken UTF-8 character");
      cp = cp << 6 | (c & 0x3F);
    }
    // Besides the codes below 20h this rules out DEL and the C1 range 80h-9Fh, which can arrive as
    // well-formed two-byte characters.
    Check(cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0), "a control character in a frame");
    Check(row_ >= 1 && col_ >= 1, "a glyph written before the cursor was placed");
    cells_[row_ - 1][col_ - 1] = ModelCell{cp, pen_};
    // Without autowrap the cursor stays in the last column, and another glyph there would
    // overwrite the one just written.
    if (col_ < ui::kColumns) ++col_;
    return i + 1 + static_cast<size_t>(extra);
  }

  ModelCell cells_[ui::kMaxRows][ui::kColumns];
  int top_ = 1, bottom_ = ui::kMaxRows;  // the scroll region
  Pen pen_;
  int col_ = 0, row_ = 0;  // 0: never placed
  // Neither shown nor hidden yet: CheckShows wants exactly 1 or 0, so the first frame has to state
  // the cursor's visibility.
  int cursor_shown_ = -1;
};

// SGR colour codes of a DOS attribute, worked out on their own: ANSI numbers
// red 1 and blue 4 where DOS has blue 1 and red 4.
int SwapRedBlue(int c) { return (c & 2) | ((c & 1) ? 4 : 0) | ((c & 4) ? 1 : 0); }
// Bit 3 is brightness and selects the 90 range. Attribute 1Eh has foreground 14: 90 plus 6 swapped
// to 3 gives 93, and its background 1 swaps to 4, giving 44.
int FgCode(uint8_t attr) { return ((attr & 8) ? 90 : 30) + SwapRedBlue(attr & 7); }
// Bit 7 is masked off here because it means blink, which CheckShows compares separately.
int BgCode(uint8_t attr) { return 40 + SwapRedBlue((attr >> 4) & 7); }

// Compares the model with the screen cell by cell, but only down to screen.rows; what the terminal
// holds below that is not looked at. Colours must match on blank cells too.
void CheckShows(const TerminalModel& term, const ui::TextScreen& screen) {
  for (int r = 1; r <= screen.rows; ++r) {
    for (int c = 1; c <= ui::kColumns; ++c) {
      const ui::Cell& want = screen.cells[r - 1][c - 1];
      const TerminalModel::ModelCell& got = term.At(c, r);
      Check(got.glyph == ui::Cp437Glyph(want.ch), "a cell shows another glyph");
      Check(got.pen.fg == FgCode(want.attr), "a cell shows another foreground");
      Check(got.pen.bg == BgCode(want.attr), "a cell shows another background");
      Check(got.pen.blink == ((want.attr & 0x80) != 0), "a cell blinks wrongly");
    }
  }
  if (screen.cursor_visible) {
    Check(term.cursor_shown() == 1, "the cursor is hidden");
    // The cursor is relative to the window and both count from 1: win_left 10 with cursor_x 3 is
    // column 12. A position outside the screen is expected at the nearest edge, where the row
    // limit is screen.rows, not the terminal's 50.
    int col = screen.win_left + screen.cursor_x - 1;
    int row = screen.win_top + screen.cursor_y - 1;
    col = col < 1 ? 1 : col > ui::kColumns ? ui::kColumns : col;
    row = row < 1 ? 1 : row > screen.rows ? screen.rows : row;
    Check(term.col() == col && term.row() == row, "the cursor is elsewhere");
  } else {
    Check(term.cursor_shown() == 0, "the cursor is shown");
  }
}

// Three of four byte values pick a usual text mode height; the rest spread over 1 to kMaxRows. For
// example 7 gives 1 + 7 / 4 = 2 rows.
int RowsFrom(uint8_t b) {
  switch (b % 4) {
    case 0: return 25;
    case 1: return 43;
    case 2: return 50;
    default: return 1 + b / 4 % ui::kMaxRows;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in(data, size);
  static ui::TextScreen screen;
  // The static screen outlives the call, so it must be reset here; otherwise the outcome of an
  // input would depend on the inputs run before it.
  screen = ui::TextScreen();
  ui::FrameEncoder encoder;
  TerminalModel term;
  bool encoded_once = false;

  // Encodes the present screen, plays the frame and compares. The second Encode must stay silent,
  // which holds only if the encoder remembers exactly what it has already sent.
  auto encode = [&] {
    std::string frame;
    encoder.Encode(screen, &frame);
    term.Play(frame);
    CheckShows(term, screen);
    // A region left set would confine the index sequences of later frames to part of the screen.
    Check(term.whole_region(), "a frame left a scroll region set");
    std::string again;
    encoder.Encode(screen, &again);
    Check(again.empty(), "an unchanged frame wrote something");
    encoded_once = true;
  };

  // Each round reads an operation byte. The low three bits choose the operation, and some cases
  // take higher bits as options. Most operations only change the screen, so several changes can
  // pile up before one frame has to show them together.
  while (in.left() > 0) {
    const uint8_t op = in.Byte();
    switch (op % 8) {
      case 0:
      case 1: {  // a few cells
        const int n = 1 + in.Byte() % 32;
        // A cell takes four bytes: column, row and the two members of the cell.
        for (int k = 0; k < n && in.left() >= 4; ++k) {
          const int col = in.Byte() % ui::kColumns;
          const int row = in.Byte() % ui::kMaxRows;
          screen.cells[row][col] = ui::Cell{in.Byte(), in.Byte()};
        }
        break;
      }
      case 2: {  // one attribute over a run of cells, as windows draw
        // The run is counted over the whole cell array, so it can cross row ends; it stops at the
        // last cell instead of wrapping to the top.
        const int start = in.Word() % (ui::kColumns * ui::kMaxRows);
        const int len = in.Byte();
        const uint8_t ch = in.Byte(), attr = in.Byte();
        for (int k = start; k < start + len && k < ui::kColumns * ui::kMaxRows; ++k) {
          screen.cells[k / ui::kColumns][k % ui::kColumns] = ui::Cell{ch, attr};
        }
        break;
      }
      // Only the height changes, not the cells. Cells below it may have been altered meanwhile and
      // must appear correctly once the screen grows again.
      case 3:
        screen.rows = RowsFrom(in.Byte());
        break;
      case 4:  // the cursor, also outside the window
        screen.cursor_visible = (in.Byte() & 1) != 0;
        screen.win_left = 1 + in.Byte() % ui::kColumns;
        screen.win_top = 1 + in.Byte() % ui::kMaxRows;
        // The signed cast gives -128 to 127, so the cursor also lands left of, above and beyond
        // the window, which exercises the clamping expected in CheckShows.
        screen.cursor_x = static_cast<int8_t>(in.Byte());
        screen.cursor_y = static_cast<int8_t>(in.Byte());
        break;
      case 5:
        // Invalidate leaves the model untouched, while the notice is played and overwrites parts
        // of it. Neither is compared at once; the next encode() must bring the terminal back to
        // the screen.
        if ((op & 0x10) != 0) {
          encoder.Invalidate();
        } else {
          std::string notice;
          encoder.EncodeTooSmall(RowsFrom(in.Byte()), &notice);
          term.Play(notice);
        }
        break;
      case 6:
        // Both option bits must be set for a scroll, as in 36h or 76h; other values of this case
        // fall through to encode() below.
        if ((op & 0x30) == 0x30) {  // a band of rows moved by one, as the list scrolls
          const int top = in.Byte() % ui::kMaxRows;
          // Bottom lies between top and the last row; when it equals top, nothing moves.
          const int bottom = top + in.Byte() % (ui::kMaxRows - top);
          // Bit 6 selects upward. The row at the far end keeps its old content and so appears
          // twice, unlike the blank row a terminal scroll brings in, so the encoder cannot rely on
          // the scroll alone.
          if ((op & 0x40) != 0) {
            for (int r = top; r < bottom; ++r) {
              for (int c = 0; c < ui::kColumns; ++c) screen.cells[r][c] = screen.cells[r + 1][c];
            }
          } else {
            for (int r = bottom; r > top; --r) {
              for (int c = 0; c < ui::kColumns; ++c) screen.cells[r][c] = screen.cells[r - 1][c];
            }
          }
          break;
        }
        encode();
        break;
      default:
        encode();
        break;
    }
  }
  // An input without an encoding operation, even an empty one, still gets one frame checked.
  if (!encoded_once) encode();
  return 0;
}
