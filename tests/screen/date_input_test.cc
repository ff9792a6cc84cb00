#include "screen/date_input.h"

#include <gtest/gtest.h>

namespace screen {
namespace {

TEST(DateInputTest, DatesAndTheirFaults) {
  struct Case {
    const char* text;
    bool ok;
    int day, month, year;
  } cases[] = {
      {"01.03.97", true, 1, 3, 97},
      {"1.3.97", true, 1, 3, 97},
      {"5.3.1997", true, 5, 3, 97},  // a four-digit year of 1980-2079 is that year
      {"02.01.2027", true, 2, 1, 27},
      {"1.1.1980", true, 1, 1, 80},
      {"31.12.2079", true, 31, 12, 79},
      {"1.1.1979", false},  // other four-digit years fit no stored year
      {"1.1.2080", false},
      {"1.1.0027", false},
      {"31.12.05", true, 31, 12, 5},
      {" 5.+3.26", true, 5, 3, 26},  // leading blanks and a sign
      {"1.1.0", true, 1, 1, 0},
      {"1.1.99xyz", true, 1, 1, 99},  // only two characters of the year count
      {"32.01.97", false},
      {"0.1.97", false},
      {"1.13.97", false},
      {"1.0.97", false},
      {"1.1.-1", false},  // a negative year
      {"1.1.", false},    // no year
      {"1.1", false},     // no second "."
      {"197", false},
      {".1.97", false},
      {"1 .1.97", false},  // a trailing blank is no digit
      {"x.1.97", false},
      {"99999999999999999999.1.97", false},  // no overflow into the range
      {"-4294967295.1.97", false},
      {"DD.MM.JJ", false},
      {"", false},
  };
  for (const Case& c : cases) {
    TypedDate d;
    ASSERT_EQ(ParseDate(c.text, &d), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(d.day, c.day) << c.text;
    EXPECT_EQ(d.month, c.month) << c.text;
    EXPECT_EQ(d.year, c.year) << c.text;
  }
}

TEST(DateInputTest, TimesAndTheirFaults) {
  struct Case {
    const char* text;
    bool ok;
    int hour, minute;
  } cases[] = {
      {"18:00", true, 18, 0}, {"0:00", true, 0, 0},   {"23:59", true, 23, 59},
      {"9:5", true, 9, 5},    {"7:301", true, 7, 30}, {"0:60", false},
      {"24:00", false},       {"-1:00", false},       {"12", false},
      {"12:", false},         {":30", false},         {"HH:MM", false},
      {"12:-5", false},       {"4294967308:00", false},
  };
  for (const Case& c : cases) {
    TypedTime t;
    ASSERT_EQ(ParseTime(c.text, &t), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(t.hour, c.hour) << c.text;
    EXPECT_EQ(t.minute, c.minute) << c.text;
  }
}

}  // namespace
}  // namespace screen
