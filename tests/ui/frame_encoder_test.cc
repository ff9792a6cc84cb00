/*
 * Checks the byte stream of FrameEncoder by feeding it to a small terminal model and comparing the
 * model's grid with the TextScreen that was encoded. The encoder remembers the last frame and
 * sends only differences, so one VtModel has to receive every frame in order; a fresh model is
 * right only where a full repaint is expected. Some tests compare exact bytes instead, to pin down
 * how little is sent. The output string is cleared between frames, so each check sees the bytes of
 * one call.
 */
#include "ui/frame_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/cp437.h"

namespace ui {
namespace {

// A small model of the part of an xterm that the encoder may use: cursor
// moves (CUP, CHA, CUF), SGR colours and blink, clear screen, cursor
// visibility and UTF-8 text with autowrap off. Anything else it sees is a
// fault of the encoder.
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

  // Column first and both from 1, as in the CUP results kept in col and row.
  const VCell& At(int c, int r) const { return grid_[r - 1][c - 1]; }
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

  // Takes the index of the ESC byte and returns the index after the sequence. It uses EXPECT
  // because ASSERT can't be used in a function that returns a value.
  size_t Escape(const std::string& s, size_t i) {
    EXPECT_LT(i + 1, s.size());
    EXPECT_EQ(s[i + 1], '[') << "only CSI sequences expected";
    size_t j = i + 2;
    bool private_mode = false;
    if (j < s.size() && s[j] == '?') {
      private_mode = true;
      ++j;
    }
    std::vector<int> params;
    // -1 marks a parameter that was left out, so it can be told from a written 0. "12" goes from
    // -1 to 1 to 12.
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
    // Missing and empty parameters take the default: a bare "H" puts the cursor at 1,1. A written
    // 0 is kept and then fails the range check at the end.
    auto p = [&](size_t k, int def) { return k < params.size() && params[k] >= 0 ? params[k] : def; };
    if (private_mode) {
      // Mode 25, cursor visibility, is the one private mode accepted.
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
      case 'J':
        EXPECT_EQ(p(0, 0), 2);
        for (auto& r : grid_) {
          // Cleared cells go back to the default colours, whatever the pen is, so they still count
          // as unpainted. The cursor does not move.
          for (auto& c : r) c = VCell{};
        }
        break;
      case 'm':
        // Codes apply from left to right and an empty one counts as 0. In "0;5;91;40" the reset
        // has to come first, or it would undo the rest.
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
