#include "ui/frame_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/cp437.h"

namespace ui {
namespace {

// A small model of the part of an xterm that the encoder may use: cursor
// moves (CUP, CHA, CUF), SGR colours and blink, clear screen, cursor
// visibility, the scroll region with index and reverse index, and UTF-8 text
// with autowrap off. Anything else it sees is a fault of the encoder.
class VtModel {
 public:
  // 39 and 49 are the terminal's default colours. ExpectedFg and ExpectedBg never return them, so
  // a cell the encoder failed to paint cannot pass as correct, even when it is blank.
  struct VCell {
    char32_t glyph = ' ';
    int fg = 39, bg = 49;
    bool blink = false;
  };
  static constexpr int kWidth = 80;
  // The tallest screen used here; 25-row frames fill just the upper half.
  static constexpr int kHeight = 50;

  // Splits the stream into escape sequences and UTF-8 characters. A failed ASSERT leaves only this
  // function, so the rest of the bytes is not applied and the model stays as it was at that point.
  void Feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1b) {
        i = Escape(bytes, i);
      } else {
        ASSERT_GE(b, 0x20) << "control byte " << int(b) << " at " << i;
        ASSERT_NE(b, 0x7F) << "DEL at " << i;
        char32_t cp = 0;
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ASSERT_LE(i + len, bytes.size());
        if (len == 1) {
          cp = b;
        } else {
          // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
          // four bytes. E2 97 84 becomes 2, then 0x97, then 0x25C4, which is ◄.
          cp = b & (0x3F >> (len - 1));
          for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
        }
        // In UTF-8 a C1 control is C2 followed by 80 to 9F, which passes the byte checks above, so
        // the decoded value is tested.
        ASSERT_FALSE(cp >= 0x80 && cp < 0xA0) << "C1 control at " << i;
        Put(cp);
        i += len;
      }
    }
  }

  const VCell& At(int c, int r) const { return grid_[r - 1][c - 1]; }
  // The scroll region is the whole screen again.
  bool RegionReset() const { return top_ == 1 && bottom_ == kHeight; }
  int scrolls = 0;
  int glyphs_written = 0;
  bool cursor_visible = true;
  int col = 1, row = 1;

 private:
  void Put(char32_t cp) {
    VCell& c = grid_[row - 1][col - 1];
    c.glyph = cp;
    c.fg = fg_;
    c.bg = bg_;
    c.blink = blink_;
    ++glyphs_written;
    // With autowrap off the cursor stays on column 80, and a further glyph would overwrite that
    // cell. The encoder must therefore move to each new row itself.
    if (col < kWidth) ++col;
  }

  // Rows top..bottom (1-based) move by one; the row that comes in is blank
  // in the current colours, as on a terminal that erases with them.
  void ScrollRegion(int dir) {
    if (dir > 0) {
      for (int r = top_; r < bottom_; ++r) std::copy(grid_[r], grid_[r] + kWidth, grid_[r - 1]);
    } else {
      for (int r = bottom_; r > top_; --r) std::copy(grid_[r - 2], grid_[r - 2] + kWidth, grid_[r - 1]);
    }
    for (auto& c : grid_[(dir > 0 ? bottom_ : top_) - 1]) c = VCell{' ', fg_, bg_, false};
  }

  size_t Escape(const std::string& s, size_t i) {
    EXPECT_LT(i + 1, s.size());
    if (i + 1 < s.size() && (s[i + 1] == 'D' || s[i + 1] == 'M')) {
      // Index and reverse index: scroll at the region's edge, else a move.
      ++scrolls;
      if (s[i + 1] == 'D') {
        if (row == bottom_) ScrollRegion(1);
        else if (row < kHeight) ++row;
      } else {
        if (row == top_) ScrollRegion(-1);
        else if (row > 1) --row;
      }
      return i + 2;
    }
    EXPECT_EQ(s[i + 1], '[') << "only CSI sequences expected";
    size_t j = i + 2;
    bool private_mode = false;
    if (j < s.size() && s[j] == '?') {
      private_mode = true;
      ++j;
    }
    std::vector<int> params;
    int v = -1;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) {
      if (s[j] == ';') {
        params.push_back(v);
        v = -1;
      } else {
        v = (v < 0 ? 0 : v * 10) + (s[j] - '0');
      }
      ++j;
    }
    params.push_back(v);
    if (j >= s.size()) {
      ADD_FAILURE() << "cut sequence";
      return s.size();
    }
    const char final = s[j];
    auto p = [&](size_t k, int def) { return k < params.size() && params[k] >= 0 ? params[k] : def; };
    if (private_mode) {
      EXPECT_EQ(p(0, 0), 25);
      EXPECT_TRUE(final == 'h' || final == 'l');
      cursor_visible = final == 'h';
      return j + 1;
    }
    switch (final) {
      case 'H':
        row = p(0, 1);
        col = p(1, 1);
        break;
      case 'G':
        col = p(0, 1);
        break;
      case 'C':
        col += p(0, 1);
        if (col > kWidth) col = kWidth;
        break;
      case 'r':
        top_ = p(0, 1);
        bottom_ = p(1, kHeight);
        EXPECT_LT(top_, bottom_);
        row = col = 1;
        break;
      case 'J':
        EXPECT_EQ(p(0, 0), 2);
        for (auto& r : grid_) {
          for (auto& c : r) c = VCell{};
        }
        break;
      case 'm':
        for (size_t k = 0; k < params.size(); ++k) {
          const int code = params[k] < 0 ? 0 : params[k];
          if (code == 0) {
            fg_ = 39;
            bg_ = 49;
            blink_ = false;
          } else if (code == 5) {
            blink_ = true;
          } else if (code == 25) {
            blink_ = false;
          } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
            fg_ = code;
          } else if (code >= 40 && code <= 47) {
            bg_ = code;
          } else {
            ADD_FAILURE() << "unexpected SGR " << code;
          }
        }
        break;
      default:
        ADD_FAILURE() << "unexpected sequence final " << final;
    }
    EXPECT_GE(row, 1);
    EXPECT_LE(row, kHeight);
    EXPECT_GE(col, 1);
    EXPECT_LE(col, kWidth);
    return j + 1;
  }

  VCell grid_[kHeight][kWidth];
  int top_ = 1, bottom_ = kHeight;
  // The pen outlives a Feed call, just as the encoder counts on the colour it left behind in the
  // frame before.
  int fg_ = 39, bg_ = 49;
  bool blink_ = false;
};

// Bit 3 picks the bright set and AnsiColor reorders the other three from DOS to ANSI. For 0x0E: 14
// & 7 is 6, AnsiColor(6) is 3, and 90 + 3 gives 93, yellow.
int ExpectedFg(uint8_t attr) {
  const int fg = attr & 15;
  return (fg < 8 ? 30 : 90) + AnsiColor(fg & 7);
}
int ExpectedBg(uint8_t attr) { return 40 + AnsiColor((attr >> 4) & 7); }

// Every cell of the model shows what the screen holds.
void ExpectShows(const VtModel& vt, const TextScreen& s) {
  for (int r = 1; r <= s.rows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& want = s.cells[r - 1][c - 1];
      const auto& got = vt.At(c, r);
      ASSERT_EQ(got.glyph, Cp437Glyph(want.ch)) << "cell " << c << "," << r;
      ASSERT_EQ(got.fg, ExpectedFg(want.attr)) << "cell " << c << "," << r;
      ASSERT_EQ(got.bg, ExpectedBg(want.attr)) << "cell " << c << "," << r;
      ASSERT_EQ(got.blink, (want.attr & 0x80) != 0) << "cell " << c << "," << r;
    }
  }
  EXPECT_EQ(vt.cursor_visible, s.cursor_visible);
  if (s.cursor_visible) {
    // The cursor counts from 1 inside the window: left edge 10 and x 3 give column 10 + 3 - 1 =
    // 12. Its place is not compared while it is hidden.
    EXPECT_EQ(vt.col, s.win_left + s.cursor_x - 1);
    EXPECT_EQ(vt.row, s.win_top + s.cursor_y - 1);
  }
}

// A screen with every byte and many attributes.
TextScreen Busy(int rows = 25) {
  TextScreen s;
  s.rows = rows;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      s.cells[r][c].ch = static_cast<uint8_t>(r * kColumns + c);
      // The colour changes every five columns. With 25 rows the factor runs from 0 to 183, and
      // since 13 is odd the products are 184 different attributes modulo 256.
      s.cells[r][c].attr = static_cast<uint8_t>((r * 7 + c / 5) * 13);
    }
  }
  return s;
}

TEST(FrameEncoder, FirstFrameWritesEveryCell) {
  TextScreen s = Busy();
  s.cursor_visible = true;
  s.win_left = 10;
  s.win_top = 5;
  s.cursor_x = 3;
  s.cursor_y = 2;
  FrameEncoder enc;
  std::string out;
  enc.Encode(s, &out);
  VtModel vt;
  vt.Feed(out);
  EXPECT_EQ(vt.glyphs_written, 25 * kColumns);
  ExpectShows(vt, s);
}

TEST(FrameEncoder, UnchangedFrameWritesNothing) {
  // With a visible cursor this also shows that its position is not sent again.
  for (bool cursor : {false, true}) {
    TextScreen s = Busy();
    s.cursor_visible = cursor;
    FrameEncoder enc;
    std::string out;
    enc.Encode(s, &out);
    out.clear();
    enc.Encode(s, &out);
    EXPECT_EQ(out, "") << "cursor " << cursor;
  }
}

TEST(FrameEncoder, OneCellChangeWritesOnlyThatCell) {
  TextScreen s = Busy();
  s.cursor_visible = false;
  FrameEncoder enc;
  VtModel vt;
  std::string out;
  enc.Encode(s, &out);
  vt.Feed(out);
  // Two corners and two neighbouring cells; none of them holds an X in Busy, so each edit is a
  // real change.
  for (auto [col, row] : {std::pair{1, 1}, {80, 25}, {40, 13}, {41, 13}}) {
    s.cells[row - 1][col - 1] = Cell{'X', 0x1E};
    out.clear();
    enc.Encode(s, &out);
    const int before = vt.glyphs_written;
    vt.Feed(out);
    EXPECT_EQ(vt.glyphs_written - before, 1) << col << "," << row;
    // The longest case still fits: "ESC[25;80H" is 8 bytes, "ESC[0;93;44m" is 10 and the X is 1,
    // together 19.
    EXPECT_LE(out.size(), 20u) << col << "," << row;
    ExpectShows(vt, s);
  }
}

TEST(FrameEncoder, DosColoursBecomeAnsiColours) {
  struct {
    uint8_t attr;
    const char* sgr;  // the pen the first cell is drawn with
  } cases[] = {
      {0x01, "\x1b[0;34;40m"},    // blue on black
      {0x10, "\x1b[0;30;44m"},    // black on blue
      {0x04, "\x1b[0;31;40m"},    // red
      {0x40, "\x1b[0;30;41m"},    // red background
      {0x0E, "\x1b[0;93;40m"},    // yellow
      {0x4E, "\x1b[0;93;41m"},    // yellow on red: the error box
      {0x70, "\x1b[0;30;47m"},    // black on light grey: menus
      {0x08, "\x1b[0;90;40m"},    // dark grey: shadows
      {0x1F, "\x1b[0;97;44m"},    // white on blue
      {0x63, "\x1b[0;36;43m"},    // cyan on brown
      {0x8C, "\x1b[0;5;91;40m"},  // blinking light red
  };
  for (const auto& c : cases) {
    TextScreen s;
    for (auto& row : s.cells) {
      // The text is "A" throughout, so an "m" in the output can only be the end of a colour
      // sequence.
      for (auto& cell : row) cell = Cell{'A', c.attr};
    }
    s.cursor_visible = false;
    FrameEncoder enc;
    std::string out;
    enc.Encode(s, &out);
    EXPECT_NE(out.find(std::string(c.sgr) + "A"), std::string::npos) << int(c.attr);
    // One colour change for the whole screen.
    EXPECT_EQ(out.find("m", out.find(c.sgr) + std::string(c.sgr).size()), std::string::npos)
        << int(c.attr);
  }
}

TEST(FrameEncoder, ColourChangesAreMinimal) {
  TextScreen s;
  s.cursor_visible = false;
  for (auto& row : s.cells) {
    for (auto& cell : row) cell = Cell{' ', 0x1E};
  }
  FrameEncoder enc;
  std::string out;
  enc.Encode(s, &out);
  // Only the foreground changes: only the foreground is sent.
  s.cells[0][0].attr = 0x1F;
  out.clear();
  enc.Encode(s, &out);
  EXPECT_EQ(out, "\x1b[H\x1b[97m ");
  // Blink on, then off again on the next cell.
  s.cells[0][0].attr = 0x9E;
  // The pen is still 0x1F from the frame before. 0x9E adds blink and yellow on the same blue,
  // giving "5;93"; going back to 0x1F needs "25;97". The second cell follows directly and needs no
  // move.
  s.cells[0][1].attr = 0x1F;
  out.clear();
  enc.Encode(s, &out);
  EXPECT_EQ(out, "\x1b[H\x1b[5;93m \x1b[25;97m ");
}

TEST(FrameEncoder, SymbolsThatMayBeDrawnWideAreFollowedByAMove) {
  // ◄─┘ (11h C4h D9h) and ☺ (01h): after a symbol of the control range the
  // next cell is placed explicitly, so a terminal that draws it two cells
  // wide cannot shift the rest of the line.
  TextScreen s;
  s.cursor_visible = false;
  FrameEncoder enc;
  std::string out;
  enc.Encode(s, &out);
  const uint8_t text[] = {0x11, 0xC4, 0xD9, ' ', 0x01, 'x'};
  for (int i = 0; i < 6; ++i) s.cells[4][10 + i] = Cell{text[i], 0x07};
  out.clear();
  enc.Encode(s, &out);
  // Index 10 is column 11. After ◄ comes an explicit move to column 12; ─ and ┘ follow without
  // one. The blank in column 14 was already there and is skipped with a step of one, ☺ lands in
  // column 15, and x is again placed explicitly.
  EXPECT_EQ(out, "\x1b[5;11H\xe2\x97\x84\x1b[12G\xe2\x94\x80\xe2\x94\x98\x1b[C\xe2\x98\xba\x1b[16Gx");
}

TEST(FrameEncoder, NoControlByteForAnyCellContent) {
  // All 256 bytes in every row; Feed() fails on any C0, C1 or DEL byte.
  TextScreen s;
  s.rows = 50;
  for (int r = 0; r < 50; ++r) {
    for (int c = 0; c < kColumns; ++c) s.cells[r][c] = Cell{static_cast<uint8_t>(r * 80 + c), 0x07};
  }
  FrameEncoder enc;
  std::string out;
  enc.Encode(s, &out);
  VtModel vt;
  vt.Feed(out);
  ExpectShows(vt, s);
  // unsigned char keeps UTF-8 bytes from 0x80 up positive; as a signed char they would fail the
  // comparison with 0x20.
  for (unsigned char b : out) {
    EXPECT_TRUE(b >= 0x20 || b == 0x1b) << int(b);
    EXPECT_NE(b, 0x7F);
  }
}

TEST(FrameEncoder, RandomEditsKeepTheTerminalInStep) {
  TextScreen s = Busy();
  FrameEncoder enc;
  VtModel vt;
  std::string out;
  enc.Encode(s, &out);
  vt.Feed(out);
  // A fixed seed makes each run repeat the same edits, so a reported frame number can be
  // reproduced.
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1103515245 + 12345;
    // The upper bits are used because the low bits of such a generator repeat after short periods.
    return (seed >> 16) & 0x7FFF;
  };
  for (int frame = 0; frame < 300; ++frame) {
    const int edits = static_cast<int>(next() % 40);
    for (int e = 0; e < edits; ++e) {
      const int r = static_cast<int>(next() % 25), c = static_cast<int>(next() % 80);
      s.cells[r][c] = Cell{static_cast<uint8_t>(next()), static_cast<uint8_t>(next())};
    }
    s.cursor_visible = next() % 2 == 0;
    // The ranges keep the cursor on the 80x25 screen: at most 40 + 40 - 1 = 79 across and 12 + 12
    // - 1 = 23 down.
    s.win_left = 1 + static_cast<int>(next() % 40);
    s.win_top = 1 + static_cast<int>(next() % 12);
    s.cursor_x = 1 + static_cast<int>(next() % 40);
    s.cursor_y = 1 + static_cast<int>(next() % 12);
    out.clear();
    enc.Encode(s, &out);
    vt.Feed(out);
    ASSERT_NO_FATAL_FAILURE(ExpectShows(vt, s)) << "frame " << frame;
  }
}

// A list of distinct lines in rows 7-16 between two rules, a scroll bar
// cell at column 78 with its thumb in "thumb_row", as the main screen has.
TextScreen ListScreen(int first_line, int thumb_row) {
  TextScreen s;
  s.cursor_visible = false;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < kColumns; ++c) s.cells[r][c] = Cell{static_cast<uint8_t>(r == 5 || r == 16 ? 0xC4 : ' '), 0x1E};
    s.cells[r][0] = s.cells[r][79] = Cell{0xBA, 0x1E};
  }
  for (int r = 6; r <= 15; ++r) {
    const std::string line = " G \xb3   21 \xb3 " + std::to_string(10 + (first_line + r) % 90) +
                             ". 3.26  10:" + std::to_string(10 + (first_line + r) * 7 % 50) +
                             " \xb3 0891" + std::to_string(100000 + (first_line + r) * 7919 % 900000);
    for (size_t k = 0; k < line.size(); ++k) s.cells[r][2 + k] = Cell{static_cast<uint8_t>(line[k]), 0x1E};
    s.cells[r][77] = Cell{static_cast<uint8_t>(r + 1 == thumb_row ? 0xFE : 0xB0), 0x07};
  }
  return s;
}

// Scrolling the list by a line wrote every row of it again; the terminal's
// scroll region moves the band itself, and only the new row, the thumb and
// the rows that differ otherwise are written.
TEST(FrameEncoder, ListMovedByOneRowScrollsTheRegion) {
  struct Case {
    const char* what;
    int from_line, to_line;  // first list line before and after
    const char* scroll;      // the band's region and its index
  } cases[] = {
      {"one line down", 0, 1, "\x1b[7;16r\x1b[16H\x1b" "D\x1b[r"},
      {"one line up", 1, 0, "\x1b[7;16r\x1b[7H\x1b" "M\x1b[r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextScreen before = ListScreen(c.from_line, 7 + c.from_line);
    const TextScreen after = ListScreen(c.to_line, 7 + c.to_line);
    FrameEncoder enc, cells;
    cells.SetScrollRegion(false);
    VtModel vt;
    std::string out, plain;
    enc.Encode(before, &out);
    cells.Encode(before, &plain);
    vt.Feed(out);
    out.clear();
    plain.clear();
    enc.Encode(after, &out);
    cells.Encode(after, &plain);
    EXPECT_NE(out.find(c.scroll), std::string::npos) << out;
    EXPECT_EQ(plain.find('r'), std::string::npos) << "no scroll region when the terminal has none";
    vt.Feed(out);
    ASSERT_NO_FATAL_FAILURE(ExpectShows(vt, after));
    EXPECT_TRUE(vt.RegionReset());
    EXPECT_LT(out.size() * 3, plain.size() * 2) << out.size() << " against " << plain.size();
    VtModel by_cells;
    std::string first;
    FrameEncoder fresh;
    fresh.SetScrollRegion(false);
    fresh.Encode(before, &first);
    by_cells.Feed(first + plain);
    ASSERT_NO_FATAL_FAILURE(ExpectShows(by_cells, after));
  }
}

// Bands moved up and down by a row at random places, with edits, on screens
// of every height: the terminal always shows the screen.
TEST(FrameEncoder, RandomBandShiftsKeepTheTerminalInStep) {
  uint32_t seed = 11;
  auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return static_cast<int>((seed >> 16) & 0x7FFF);
  };
  for (const int rows : {25, 43, 50}) {
    TextScreen s = Busy(rows);
    s.cursor_visible = false;
    FrameEncoder enc;
    VtModel vt;
    std::string out;
    enc.Encode(s, &out);
    vt.Feed(out);
    int scrolled = 0;
    for (int frame = 0; frame < 200; ++frame) {
      const int top = next() % (rows - 1), bottom = top + 1 + next() % (rows - 1 - top);
      if (next() % 2 == 0) {
        for (int r = top; r < bottom; ++r) std::copy(s.cells[r + 1], s.cells[r + 1] + kColumns, s.cells[r]);
      } else {
        for (int r = bottom; r > top; --r) std::copy(s.cells[r - 1], s.cells[r - 1] + kColumns, s.cells[r]);
      }
      const int fresh = next() % rows;
      for (int c = 0; c < kColumns; ++c) s.cells[fresh][c] = Cell{static_cast<uint8_t>(next()), static_cast<uint8_t>(next())};
      for (int e = next() % 6; e > 0; --e) {
        s.cells[next() % rows][next() % kColumns] = Cell{static_cast<uint8_t>(next()), static_cast<uint8_t>(next())};
      }
      out.clear();
      enc.Encode(s, &out);
      const int before = vt.scrolls;
      vt.Feed(out);
      scrolled += vt.scrolls > before;
      ASSERT_NO_FATAL_FAILURE(ExpectShows(vt, s)) << "rows " << rows << " frame " << frame;
      ASSERT_TRUE(vt.RegionReset());
    }
    EXPECT_GT(scrolled, 50) << "rows " << rows;
  }
}

TEST(FrameEncoder, RowCountChangeAndInvalidateRepaintEverything) {
  TextScreen s = Busy(25);
  FrameEncoder enc;
  std::string out;
  enc.Encode(s, &out);

  TextScreen tall = Busy(50);
  out.clear();
  enc.Encode(tall, &out);
  // The model starts empty, so a cell skipped as unchanged from the 25-row frame would show up as
  // unpainted.
  VtModel vt;
  vt.Feed(out);
  EXPECT_EQ(vt.glyphs_written, 50 * kColumns);
  ExpectShows(vt, tall);

  enc.Invalidate();
  out.clear();
  enc.Encode(tall, &out);
  VtModel fresh;
  fresh.Feed(out);
  EXPECT_EQ(fresh.glyphs_written, 50 * kColumns);
  ExpectShows(fresh, tall);
}

TEST(FrameEncoder, TooSmallNoticeThenFullRepaint) {
  TextScreen s = Busy();
  FrameEncoder enc;
  std::string out;
  enc.Encode(s, &out);
  out.clear();
  // The notice overwrites the terminal, so the encoder has to forget its last frame. The same
  // screen, unchanged, must then be sent in full.
  enc.EncodeTooSmall(25, &out);
  EXPECT_NE(out.find("Terminal zu klein: mindestens 80x25"), std::string::npos);
  out.clear();
  enc.Encode(s, &out);
  VtModel vt;
  vt.Feed(out);
  EXPECT_EQ(vt.glyphs_written, 25 * kColumns);
  ExpectShows(vt, s);
}

}  // namespace
}  // namespace ui
