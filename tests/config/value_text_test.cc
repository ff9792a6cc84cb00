/*
 * Feeds accepted and refused texts to the number readers and checks that an accepted one stores
 * its value, while a refused whole or real number leaves the caller's variable untouched.
 */
#include "config/value_text.h"

#include <gtest/gtest.h>

#include <string>

namespace config {
namespace {

TEST(ValueText, WholeNumbers) {
  struct Case {
    const char* text;
    bool ok;
    long value;
  } cases[] = {
      {"60", true, 60},   {" 7", true, 7},   {"-1", true, -1}, {"+5", true, 5},
      {"", false, 0},     {" ", false, 0},   {"6 ", false, 0}, {"7x", false, 0},
      {"$1F", false, 0},  {"0x10", false, 0}, {"-", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // No case yields 12345, so a write to the output on refusal is noticed.
    long v = 12345;
    EXPECT_EQ(ReadWholeNumber(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
}

// 1e38 passes and 1e39 does not, because a Real48 ends near 1.7e38; 1e-200 passes although it is
// far below the smallest one. A blank behind the number is accepted here, unlike for whole
// numbers.
TEST(ValueText, RealNumbersAreFiniteValuesARealCanHold) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"0.121", true, 0.121}, {" 0.12", true, 0.12}, {"0.15 ", true, 0.15}, {"-2", true, -2},
      {"3.", true, 3},        {".5", true, 0.5},     {"1e3", true, 1000},  {"1.5E-2", true, 0.015},
      {"1e38", true, 1e38},   {"1e-200", true, 1e-200},
      {"", false, 0},         {".", false, 0},       {"e5", false, 0},     {"1e", false, 0},
      {"inf", false, 0},      {"-INF", false, 0},    {"nan", false, 0},    {"0x1p3", false, 0},
      {"1e39", false, 0},     {"-1e39", false, 0},   {"1e400", false, 0},  {"0,15", false, 0},
      {"1.2.3", false, 0},    {"12abc", false, 0},   {"1 2", false, 0},
  };
  for (const Case& c : cases) {
    double v = -7;
    EXPECT_EQ(ReadRealNumber(c.text, &v), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -7) << c.text;
  }
}

TEST(ValueText, FirstCommaAsPoint) {
  double v = 0;
  EXPECT_TRUE(ReadRealNumberOrComma("0,15", &v));
  EXPECT_DOUBLE_EQ(v, 0.15);
  EXPECT_TRUE(ReadRealNumberOrComma("2.5", &v));
  EXPECT_DOUBLE_EQ(v, 2.5);
  // Only the first comma is turned, so this becomes 1.2,3 and fails on the second.
  EXPECT_FALSE(ReadRealNumberOrComma("1,2,3", &v));
  EXPECT_FALSE(ReadRealNumberOrComma("inf", &v));
}

}  // namespace
}  // namespace config
