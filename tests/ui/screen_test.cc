#include "ui/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

std::string Row(int row, int from, int to) {
  std::string out;
  for (int c = from; c <= to; ++c) out.push_back(static_cast<char>(GetCell(c, row).ch));
  return out;
}

// Foreground above 15 sets the blink bit and keeps the low four bits (and a
// later colour up to 15 clears it again); background is taken modulo 8.
TEST(TextScreen, ColourRules) {
  struct {
    uint8_t before;
    bool foreground;
    int color;
    uint8_t after;
  } cases[] = {
      {0x07, true, 14, 0x0E},  {0x17, true, 16 + 4, 0x94}, {0x94, true, 2, 0x12},
      {0x07, true, 31, 0x8F},  {0x07, false, 4, 0x47},     {0x8E, false, 15, 0xFE},
      {0x0E, false, 8, 0x0E},  {0x4E, false, 1, 0x1E},
  };
  for (const auto& c : cases) {
    ResetScreen();
    SetTextAttr(c.before);
    if (c.foreground) {
      TextColor(c.color);
    } else {
      TextBackground(c.color);
    }
    EXPECT_EQ(TextAttr(), c.after) << (c.foreground ? "fg " : "bg ") << c.color;
  }
}

// Output wraps at the window's right edge and scrolls the window (only the
// window) at its bottom edge, filling the new line in the current attribute.
TEST(TextScreen, WrapScrollAndClearStayInsideTheWindow) {
  ResetScreen();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) PutCell(c, r, '.', 0x07);
  }
  SetWindow(11, 5, 14, 6);  // 4 columns, 2 rows
  SetTextAttr(0x1E);
  Write("abcdefg");
  EXPECT_EQ(Row(5, 10, 15), ".abcd.");
  EXPECT_EQ(Row(6, 10, 15), ".efg..");
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 2);
  Write("hi");  // the last cell of the window: wraps and scrolls at once
  EXPECT_EQ(Row(4, 10, 15), "......");
  EXPECT_EQ(Row(5, 10, 15), ".efgh.");
  EXPECT_EQ(Row(6, 10, 15), ".i   .");
  EXPECT_EQ(GetCell(13, 6).attr, 0x1E);
  EXPECT_EQ(Row(7, 10, 15), "......");

  GotoXY(5, 1);  // outside the window: ignored
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(WhereY(), 2);
  GotoXY(3, 1);
  ClrEol();
  EXPECT_EQ(Row(5, 10, 15), ".ef  .");
  Write("\r\nX\nY");  // CR to column 1; LF only goes down, scrolling at the bottom
  EXPECT_EQ(Row(5, 10, 15), ".X   .");
  EXPECT_EQ(Row(6, 10, 15), ". Y  .");

  SetTextAttr(0x40);
  ClrScr();
  EXPECT_EQ(Row(5, 10, 15), ".    .");
  EXPECT_EQ(GetCell(11, 6).attr, 0x40);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  SetWindow(70, 1, 81, 2);  // not on the screen: ignored
  EXPECT_EQ(WindowWidth(), 4);
}

}  // namespace
}  // namespace ui
