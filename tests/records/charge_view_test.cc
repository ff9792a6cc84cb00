/*
 * Checks how loaded records become the list on the screen: which are shown, what they cost and
 * which lines the page covers. Tests set up the shared configuration, filter and store, then call
 * RebuildView, which brings the visible list, the total and the page borders up to date together.
 * A test that changes the filter or the store therefore rebuilds before it looks at the results.
 * Pricing is also tested directly, with UnitsOf first, because ChargeOf takes the units as an
 * argument. The year, stamp and time range functions are tested without a rebuild.
 */
#include "records/charge_view.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "records/years.h"
#include "tests/records/record_fixture.h"
#include "ui/error_hint.h"
#include "ui/screen.h"

namespace records::testing {
namespace {

Real48 R(double v) { return Real48::FromDouble(v); }

// Prices, factors and projects live in the global configuration, so it is reset before and after
// each test to keep one test's rates out of the next.
class ViewTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    config::ResetConfig();
  }
  void TearDown() override {
    config::ResetConfig();
    RecordsTest::TearDown();
  }
  // Goes through the encoded bytes as a load from disk would. The directory index is set
  // afterwards because it belongs to the node, not to the record. The returned reference is of use
  // only until ClearStore.
  ChargeNode& Add(const ChargeRecord& r, uint16_t directory_index = 0) {
    Bytes b = Encode(r);
    ChargeNode* node = AppendNode(b.data());
    EXPECT_NE(node, nullptr);
    node->SetDirectoryIndex(directory_index);
    return *node;
  }
  // Directory entry d belongs to project p with the given rate.
  static void Assign(int d, int p, double rate) {
    // Projects are numbered from 1, with 0 meaning none, while the Projects array starts at 0.
    // EntryProject is indexed by the entry number itself.
    config::Cfg().EntryProject[static_cast<size_t>(d)] = static_cast<uint8_t>(p);
    config::Cfg().Projects[static_cast<size_t>(p - 1)].Rate = R(rate);
  }
};

// Without a project the charge is the stored amount in hundredths times the factor; with one it is
// units times rate times factor, so 10 units at 0.20 and factor 1.5 give 3.00 and the amount 999
// is ignored. An 'M' record carries no units; they are derived from its amount and the price per
// unit, here 3.63 / 0.121 = 30.
TEST_F(ViewTest, PricingCases) {
  struct Case {
    const char* what;
    char kind;
    uint8_t subscriber;
    uint16_t units;
    uint32_t amount;
    double factor;  // of the subscriber
    int project;    // 0: none
    double rate;
    int32_t want_units;
    const char* want_charge;  // as the list shows it, width 7
  } cases[] = {
      {"plain outgoing call", 'G', 21, 10, 121, 1.0, 0, 0, 10, "   1.21"},
      {"factor of the extension", 'G', 21, 10, 121, 2.0, 0, 0, 10, "   2.42"},
      {"project rate replaces the amount", 'G', 21, 10, 999, 1.0, 3, 0.20, 10, "   2.00"},
      {"project rate times the factor", 'G', 21, 10, 999, 1.5, 3, 0.20, 10, "   3.00"},
      {"memory record keeps its amount", 'M', 21, 0, 363, 1.0, 0, 0, 30, "   3.63"},
      {"memory record with a project", 'M', 21, 0, 363, 1.0, 4, 0.10, 30, "   3.00"},
      {"incoming call carries nothing", 'K', 21, 0, 0, 1.0, 0, 0, 0, "   0.00"},
      {"no extension: no factor", 'G', 255, 4, 500, 3.0, 0, 0, 4, "   5.00"},
      {"catch-all slot has a factor", 'G', 5, 4, 500, 3.0, 0, 0, 4, "  15.00"},
      {"balancing entry", 'A', 22, 2, 24, 1.0, 0, 0, 2, "   0.24"},
      {"too many units, no project", 'G', 21, 30001, 700, 2.0, 0, 0, 30001, "  14.00"},
      {"too many units, project", 'G', 21, 30001, 700, 1.0, 2, 0.10, 30001, "3000.10"},
  };
  config::Cfg().PricePerUnit = R(0.121);
  int d = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++d;
    // Subscriber 255 has no slot of its own, so its factor 3.0 goes into slot 0. The expected 5.00
    // shows that slot 0 is not applied to such a record either.
    config::Cfg().Factors[c.subscriber <= 99 ? c.subscriber : 0] = R(c.factor);
    if (c.project > 0) Assign(d, c.project, c.rate);
    ChargeNode& node = Add(Call(c.kind, c.subscriber, c.units, c.amount), c.project ? d : 0);
    const int32_t units = UnitsOf(node, false);
    EXPECT_EQ(units, c.want_units);
    EXPECT_EQ(ChargeOf(node, units).Format(7, 2), c.want_charge);
    ClearStore();
    // Undo the row's project and factor, since the next row may use the same subscriber and
    // expects neutral settings.
    if (c.project > 0) config::Cfg().EntryProject[static_cast<size_t>(d)] = 0;
    config::Cfg().Factors[c.subscriber <= 99 ? c.subscriber : 0] = R(1.0);
  }
  EXPECT_TRUE(Hints().empty());  // without the check no [11]
}

// The first total is 1.21 + 3.63 + 0.12 = 4.96, from 'G', 'M' and 'A'. 'K' and 'V' are listed but
// add nothing. With 'G' hidden, 'K', 'V' and 'M' remain and the total is the 3.63 of 'M'.
TEST_F(ViewTest, SumCoversShownOutgoingBalancingAndMemoryRecords) {
  config::Cfg().PricePerUnit = R(0.121);
  Add(Call('G', 21, 10, 121));
  Add(Call('K', 21, 0, 0));
  Add(Call('V', 21, 0, 0));
  Add(Call('M', 22, 0, 363));
  Add(Call('A', 23, 1, 12));
  Add(Call('X', 21, 10, 5000));  // unknown kind: loaded, never listed or summed
  RebuildView();
  EXPECT_EQ(Store().VisibleCount, 5);
  EXPECT_EQ(Store().Total.Format(0, 2), "4.96");
  Filter().ShowG = false;  // 'A' goes with 'G'
  RebuildView();
  EXPECT_EQ(Store().VisibleCount, 3);
  EXPECT_EQ(Store().Total.Format(0, 2), "3.63");
}

// With a project, a record above 30000 units is left out of the total, so only 30000 * 0.10 =
// 3000.00 remains. ChargeOf on its own does price 30001 units, as PricingCases shows; the limit
// takes effect in the checked path that the rebuild uses.
TEST_F(ViewTest, UnitOverflowRaisesHint11OnEveryRebuildAndAddsNothingWithAProject) {
  config::Cfg().PricePerUnit = R(0.121);
  Assign(1, 2, 0.10);
  Add(Call('G', 21, 30001, 700), 1);
  Add(Call('G', 21, 30000, 0), 1);  // the limit itself is fine
  RebuildView();
  EXPECT_EQ(Hints(), std::vector<int>{11});
  EXPECT_EQ(Store().Total.Format(0, 2), "3000.00");
  RebuildView();
  EXPECT_EQ(Hints(), std::vector<int>{11});
  // Without a project the overflowing record still adds its amount.
  ClearStore();
  Add(Call('G', 21, 30001, 700));
  RebuildView();
  EXPECT_EQ(Store().Total.Format(0, 2), "7.00");
  EXPECT_EQ(Hints(), std::vector<int>{11});
}

// Deriving units from an amount divides by the price, so a price of zero has to yield 0 units
// instead of a division error. The plain record keeps its 3.63, while the one with a project is
// charged 0 units times the rate, which is 0.00.
TEST_F(ViewTest, PriceOfZeroFailsNothing) {
  config::Cfg().PricePerUnit = Real48();
  Assign(1, 1, 0.10);
  ChargeNode& plain = Add(Call('M', 21, 0, 363));
  ChargeNode& project = Add(Call('M', 21, 0, 363), 1);
  EXPECT_EQ(UnitsOf(plain, true), 0);
  EXPECT_EQ(ChargeOf(plain, 0).Format(0, 2), "3.63");
  EXPECT_EQ(ChargeOf(project, 0).Format(0, 2), "0.00");
  RebuildView();
  EXPECT_EQ(Store().Total.Format(0, 2), "3.63");
}

// The page has 15 lines fewer than the screen, and the list is scrolled to its end: the top is
// shown - page + 1, but at least 1. With 43 rows the page is 28 lines, so 40 records start at 40 -
// 28 + 1 = 13. An empty list has top 1 and bottom 0, so a loop from top to bottom does nothing.
TEST_F(ViewTest, ListEndsAtTheLastShownRecord) {
  struct Case {
    int rows, shown, top, bottom;
  } cases[] = {{25, 0, 1, 0},   {25, 5, 1, 5},    {25, 10, 1, 10}, {25, 11, 2, 11},
               {25, 13, 4, 13}, {50, 13, 1, 13},  {50, 40, 6, 40}, {43, 40, 13, 40}};
  for (const Case& c : cases) {
    ui::ResetScreen(c.rows);
    ClearStore();
    for (int i = 0; i < c.shown; ++i) Add(Call('K', 21, 0, 0));
    Add(Call('X', 21, 0, 0));  // never shown
    RebuildView();
    EXPECT_EQ(PageLines(), c.rows - 15);
    EXPECT_EQ(Store().VisibleCount, c.shown);
    EXPECT_EQ(List().TopLine, c.top) << c.rows << " " << c.shown;
    EXPECT_EQ(List().BottomLine, c.bottom) << c.rows << " " << c.shown;
  }
  ui::ResetScreen(25);
}

TEST_F(ViewTest, VisibleListKeepsFileOrderAndTheHookDecides) {
  for (uint8_t s : {21, 22, 21, 23}) Add(Call('G', s, 1, 0));
  SetFilterHook([](const ChargeNode& n) { return n.Subscriber() != 22; });
  RebuildView();
  ASSERT_EQ(Store().VisibleCount, 3);
  // The array starts at 0 but holds store indexes that start at 1. VisibleNode takes a position
  // from 1, so position 3 leads to entry 2 and from there to store node 4.
  EXPECT_EQ(Store().VisibleList[0], 1);
  EXPECT_EQ(Store().VisibleList[1], 3);
  EXPECT_EQ(Store().VisibleList[2], 4);
  EXPECT_EQ(&VisibleNode(3), &NodeAt(4));
  // Without a hook no record is held back, and the hidden one returns with the next rebuild.
  SetFilterHook(nullptr);
  RebuildView();
  EXPECT_EQ(Store().VisibleCount, 4);
}

TEST_F(ViewTest, SubscriberSelectionByExtensionGroupAndProject) {
  Assign(7, 5, 0.1);
  Add(Call('G', 21, 1, 0));     // 1
  Add(Call('G', 22, 1, 0));     // 2
  Add(Call('G', 30, 1, 0), 7);  // 3: a number of project 5
  Add(Call('G', 31, 1, 0));     // 4
  // A selector of 1 means this first group. Its member 105 stands for project 5, which brings in
  // record 3 although extension 30 is not in the group. Selector 2 names an empty group and shows
  // nothing, unlike 0, which does not filter.
  config::Cfg().Groups[0] = {21, 22, 105, 0, 0, 0, 0, 0};
  struct Case {
    uint8_t selector;
    std::vector<int> shown;
  } cases[] = {{0, {1, 2, 3, 4}}, {1, {1, 2, 3}}, {2, {}}, {105, {3}}, {31, {4}}, {99, {}}};
  for (const Case& c : cases) {
    Filter().SubscriberFilter = c.selector;
    RebuildView();
    std::vector<int> shown(Store().VisibleList, Store().VisibleList + Store().VisibleCount);
    EXPECT_EQ(shown, c.shown) << int(c.selector);
  }
}

// Stored values from 80 to 99 belong to the 1900s and those below 80 to the 2000s; from 100 on,
// 1900 is added. So 26 and 126 are both 2026 and must give the same day number, or records from
// the two sources would sort apart.
TEST(Years, StoredYearsOrderAcrossTheCentury) {
  // PBX years are two digits, PC years count from 1900.
  struct Case {
    uint8_t stored;
    int full;
  } cases[] = {{97, 1997}, {80, 1980}, {99, 1999}, {0, 2000}, {26, 2026}, {79, 2079},
               {100, 2000}, {126, 2026}, {255, 2155}};
  for (const Case& c : cases) EXPECT_EQ(FullYear(c.stored), c.full) << int(c.stored);
  EXPECT_EQ(ShownYear(126), 26);
  EXPECT_EQ(DayNumber(26, 1, 1), DayNumber(126, 1, 1));
  EXPECT_LT(DayNumber(97, 12, 31), DayNumber(26, 1, 1));
  EXPECT_LT(DayNumber(99, 12, 31), DayNumber(0, 1, 1));
}

// Day numbers are not true day counts: each month takes 31 numbers, so April 30 and May 1 are 2
// apart. Order is kept and no two dates share a number, which is enough for comparing. A minute
// stamp builds on this, with 31 * 1440 = 44640 minutes a month and 12 * 44640 = 535680 a year.
TEST(Years, EveryMonthCounts31Days) {
  EXPECT_EQ(DayNumber(97, 2, 1) - DayNumber(97, 1, 31), 1);
  EXPECT_EQ(DayNumber(97, 5, 1) - DayNumber(97, 4, 30), 2);
  EXPECT_EQ(DayNumber(97, 1, 1), (97 * 12 + 1) * 31 + 1);
  ChargeRecord r = Call('G', 21, 1, 0);  // 5.3.97 10:30
  Bytes b = Encode(r);
  EXPECT_EQ(MinuteStampOf(b.data(), false), 630);
  EXPECT_EQ(MinuteStampOf(b.data(), true), 97 * 535680 + 3 * 44640 + 5 * 1440 + 630);
}

class TimeRangeTest : public RecordsTest {
 protected:
  static Bytes At(uint8_t day, uint8_t month, uint8_t year, uint8_t hour, uint8_t minute) {
    ChargeRecord r = Call('G', 21, 1, 0);
    r.day = day;
    r.month = month;
    r.year = year;
    r.hour = hour;
    r.minute = minute;
    return Encode(r);
  }
};

TEST_F(TimeRangeTest, DatesCompareFullStampsWithBothEndsIncluded) {
  FilterState& f = Filter();
  f.FromDateOn = true;
  f.FromStamp = DayNumber(97, 3, 1) * 1440;
  struct Case {
    Bytes record;
    bool from_only, from_to;
  } cases[] = {
      {At(28, 2, 97, 23, 59), false, false}, {At(1, 3, 97, 0, 0), true, true},
      {At(31, 3, 97, 23, 59), true, true},   {At(1, 4, 97, 0, 0), true, true},
      {At(1, 4, 97, 0, 1), true, false},     {At(5, 1, 26, 9, 0), true, false},
      {At(5, 1, 126, 9, 0), true, false},    {At(1, 3, 96, 12, 0), false, false},
  };
  for (const Case& c : cases) {
    f.ToDateOn = false;
    f.ToStamp = kStampNoUpperBound;
    EXPECT_EQ(InTimeRange(c.record.data()), c.from_only) << int(c.record[14]) << "/" << int(c.record[12]);
    f.ToDateOn = true;
    // The upper stamp is the midnight that ends March 31, which is also April 1, 0:00. As the
    // bound is included, a call at that minute still passes and one at 0:01 does not.
    f.ToStamp = (DayNumber(97, 3, 31) + 1) * 1440;
    EXPECT_EQ(InTimeRange(c.record.data()), c.from_to) << int(c.record[14]) << "/" << int(c.record[12]);
  }
}

TEST_F(TimeRangeTest, WithoutDatesOnlyTheTimeOfDayCounts) {
  // With both date switches off the stamp is a time of day in minutes, here 1080. A call at 17:59
  // gives 1079 and fails, whatever its date.
  Filter().FromStamp = 18 * 60;
  EXPECT_TRUE(InTimeRange(At(1, 1, 97, 18, 0).data()));
  EXPECT_TRUE(InTimeRange(At(7, 9, 26, 23, 59).data()));
  EXPECT_FALSE(InTimeRange(At(7, 9, 26, 17, 59).data()));
}

}  // namespace
}  // namespace records::testing
