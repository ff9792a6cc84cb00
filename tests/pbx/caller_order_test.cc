/*
 * Checks when RotateCallerList turns the ring of stored callers so that the oldest entry comes
 * first, and when it must leave the ring alone. The tests share the one list behind
 * directory::Callers(), so each resets it before filling it. FillRing writes an age rank into
 * Number, which lets a test read the resulting order without comparing dates.
 */
#include "pbx/caller_order.h"

#include <gtest/gtest.h>

namespace pbx {
namespace {

// A full list of entries one hour apart starting at "first", fetched in
// storage order so that entry "start" is the oldest.
void FillRing(int start, int year = 126, int month = 3, int day = 1) {
  directory::CallerList& list = directory::Callers();
  list.CallerCount = directory::kCallerListSize;
  for (int k = 0; k < directory::kCallerListSize; ++k) {
    // Positions count from 1, so the wrap is done from 0 and shifted back: with start 41, k = 34
    // gives 75 and k = 35 gives 1.
    const int pos = (start - 1 + k) % directory::kCallerListSize + 1;
    directory::CallerEntry& e = list.Entry(pos);
    e = directory::CallerEntry{};
    e.Year = static_cast<uint8_t>(year);
    e.Month = static_cast<uint8_t>(month);
    e.Day = static_cast<uint8_t>(day + k / 24);
    e.Hour = static_cast<uint8_t>(k % 24);
    e.Number = std::to_string(k + 1);  // age rank, 1 oldest
  }
}

TEST(CallerListTest, RotationStartsAtTheOldestEntry) {
  // The seam between newest and oldest lies right after the first entry, in the middle, and right
  // before the last.
  for (int start : {2, 41, 75}) {
    directory::ResetCallerList();
    FillRing(start);
    RotateCallerList();
    EXPECT_TRUE(directory::Callers().CallerListRotated);
    for (int j = 1; j <= directory::kCallerListSize; ++j) {
      ASSERT_EQ(directory::Callers().Entry(j).Number, std::to_string(j)) << "start " << start;
    }
  }
}

TEST(CallerListTest, ListInOrderAcrossDayMonthAndYearStaysAsItIs) {
  const struct {
    int year, month, day;
  } cases[] = {{126, 3, 1}, {126, 1, 31}, {125, 12, 31}};
  for (const auto& c : cases) {
    directory::ResetCallerList();
    FillRing(1, c.year, c.month, c.day);
    // Carry the days over month and year ends as the PBX's clock would.
    for (int j = 1; j <= directory::kCallerListSize; ++j) {
      directory::CallerEntry& e = directory::Callers().Entry(j);
      // FillRing only adds to the day, so k = 24 from 31 January gives day 32, which becomes 1
      // February. The day then falls while the date still rises, which must not count as the seam.
      if (c.month == 1 && e.Day > 31) { e.Month = 2; e.Day = static_cast<uint8_t>(e.Day - 31); }
      if (c.month == 12 && e.Day > 31) {
        e.Year = 126; e.Month = 1; e.Day = static_cast<uint8_t>(e.Day - 31);
      }
    }
    const auto before = directory::Callers().entries;
    RotateCallerList();
    EXPECT_FALSE(directory::Callers().CallerListRotated) << c.month;
    for (int j = 1; j <= directory::kCallerListSize; ++j) {
      EXPECT_EQ(directory::Callers().Entry(j).Number, before[static_cast<size_t>(j)].Number);
    }
  }
}

TEST(CallerListTest, DayDropWithinOneMonthRotatesToEntry41) {
  directory::ResetCallerList();
  directory::CallerList& list = directory::Callers();
  list.CallerCount = directory::kCallerListSize;
  for (int j = 1; j <= directory::kCallerListSize; ++j) {
    directory::CallerEntry& e = list.Entry(j);
    e.Year = 126;
    e.Month = 5;
    // Year, month and hour are equal throughout, so only the fall from day 31 to 1 marks the seam.
    e.Day = static_cast<uint8_t>(j <= 40 ? 31 : 1);
    e.Number = std::to_string(j);
  }
  RotateCallerList();
  EXPECT_EQ(list.Entry(1).Number, "41");
  EXPECT_EQ(list.Entry(35).Number, "75");
  EXPECT_EQ(list.Entry(36).Number, "1");
}

TEST(CallerListTest, ShortOrRotatedListIsNeverTurned) {
  directory::ResetCallerList();
  FillRing(10);
  // The entries still have their seam at 10; only the count, one short of full, holds the turn
  // back.
  directory::Callers().CallerCount = 74;
  RotateCallerList();
  EXPECT_FALSE(directory::Callers().CallerListRotated);
  EXPECT_EQ(directory::Callers().Entry(1).Number, "67");

  directory::Callers().CallerCount = 75;
  // With the count full again, the flag alone must prevent the turn.
  directory::Callers().CallerListRotated = true;
  RotateCallerList();
  EXPECT_EQ(directory::Callers().Entry(1).Number, "67");
}

}  // namespace
}  // namespace pbx
