/*
 * Drives the tariff distribution, the extension totals and the balancing help through the test
 * console and compares the text they put on screen. Tests that read a screen call RecordScreens
 * before the report: from then on a wait for a key stores the current screen in screens_ and is
 * answered with Enter, so the number of stored screens is the number of waits. Hints are fetched
 * apart from the screens, and fetching them clears them.
 */
#include "reports/analyses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/reports/export_fixture.h"

namespace reports {
namespace {

using testing::Call;

class AnalysesTest : public testing::ExportTest {
 protected:
  // The rows of every screen presented while a window waits for a key.
  void RecordScreens() {
    console_->on_idle = [this](ui::TestConsole& c) {
      // The screen is copied before the key goes in, because the key ends the wait and the window
      // may close.
      screens_.push_back(c.ScreenText());
      if (screens_.size() > 100) std::abort();
      c.PushKey(ui::kEnter);
    };
  }
  // The hour is stored without a range check, which lets a test build a record such as hour 30
  // that belongs to no band.
  static records::ChargeRecord At(char kind, int hour, uint32_t amount, uint8_t subscriber = 21) {
    records::ChargeRecord r = Call(kind, subscriber, "0301234567", 1, amount);
    r.hour = static_cast<uint8_t>(hour);
    return r;
  }
  std::vector<std::string> screens_;
};

TEST(TariffBandTest, HoursFallIntoTheirPeriods) {
  // The index is the hour. Band 6 runs over midnight, so it stands at both ends of the table:
  // hours 21 to 23 and 0 to 1.
  const int expected[24] = {6, 6, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6};
  for (int h = 0; h < 24; ++h) EXPECT_EQ(TariffBand(static_cast<uint8_t>(h)), expected[h]) << h;
  // Hours past 23 give 0, a value outside the bands 1 to 6; 255 is the largest hour the parameter
  // can carry.
  EXPECT_EQ(TariffBand(24), 0);
  EXPECT_EQ(TariffBand(255), 0);
}

TEST_F(AnalysesTest, DistributionShowsBandsSharesAndTheSum) {
  RecordScreens();
  Add(At('A', 10, 1000));     // balancing: in the total only
  Add(At('G', 1, 600));       // 01:30 counts in band 6
  Add(At('M', 2, 400));       // 02:00 in band 1
  Add(At('K', 12, 0));        // incoming, no amount
  Add(At('G', 30, 5000000));  // no band, but counted in the total
  ShowTariffDistribution();
  ASSERT_EQ(screens_.size(), 1u);
  // 600 of 5002000 is about 0.012 percent and prints as 0.0. The band lines do not add up to the
  // sum line, which also holds the balancing entry and hour 30.
  const std::string& s = screens_[0];
  // Total 50020.00: band 6 holds 6.00 of it, band 1 4.00.
  for (const char* line : {"  Zwischen  2:00 -  4:59 :     4.00DM =   0.0%",
                           "  Zwischen  5:00 -  8:59 :     0.00DM =   0.0%",
                           "  Zwischen 21:00 -  1:59 :     6.00DM =   0.0%",
                           "  Summe:                   50020.00DM = 100.0%"}) {
    EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
  }
}

TEST_F(AnalysesTest, BalancingEntryAndCallOfTheSameAmountGiveFiftyPercent) {
  RecordScreens();
  Add(At('A', 10, 70000));  // an amount above 655.35 counts whole
  Add(At('G', 14, 70000));
  ShowTariffDistribution();
  ASSERT_EQ(screens_.size(), 1u);
  const std::string& s = screens_[0];
  EXPECT_NE(s.find("  Zwischen 12:00 - 17:59 :   700.00DM =  50.0%"), std::string::npos) << s;
  EXPECT_NE(s.find("  " + ui::Cp437ToUtf8(std::string(44, '\xC4'))), std::string::npos);
  EXPECT_NE(s.find("  Summe:                    1400.00DM = 100.0%"), std::string::npos) << s;
  EXPECT_TRUE(ui::TakeShownHints().empty());
}

TEST_F(AnalysesTest, DistributionWithoutChargesShowsHint18) {
  Add(At('K', 10, 0));
  Add(At('V', 11, 0));
  ShowTariffDistribution();
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{25});
  records::ResetStore();
  ShowTariffDistribution();
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{25});
}

TEST_F(AnalysesTest, ExtensionTotalsListEveryKnownExtensionOfTheShownRecords) {
  RecordScreens();
  // Known decides which extensions get a line: 23 has no charges and is still listed.
  for (int s : {21, 22, 23}) config::Subscribers()[s].Known = true;
  Add(At('G', 10, 70000, 21));
  Add(At('G', 10, 150, 21));
  Add(At('G', 10, 99, 22));
  // A filter on extension 21: the others are listed with 0.00.
  records::Filter().SubscriberFilter = 21;
  // The totals run over the shown records, so the view is rebuilt once the filter has changed.
  // 70000 + 150 gives 701.50 for 21, while the 99 of 22 drops out.
  records::RebuildView();
  ShowSubscriberTotals();
  ASSERT_EQ(screens_.size(), 1u);
  const std::string& s = screens_[0];
  EXPECT_NE(s.find(" Teilnehmer     21 Gebühren =   701.50DM"), std::string::npos) << s;
  EXPECT_NE(s.find(" Teilnehmer     22 Gebühren =     0.00DM"), std::string::npos) << s;
  EXPECT_NE(s.find(" Teilnehmer     23 Gebühren =     0.00DM"), std::string::npos) << s;
  // The window is five rows plus one per extension high, frame included.
  std::vector<std::string> rows;
  for (size_t at = 0; at <= s.size();) {
    const size_t nl = std::min(s.find('\n', at), s.size());
    rows.push_back(s.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_GE(rows.size(), 9u);
  EXPECT_NE(rows[1].find("╔"), std::string::npos) << s;
  EXPECT_NE(rows[7].find("╚"), std::string::npos) << s;
}

TEST_F(AnalysesTest, ExtensionTotalsWithoutKnownExtensionsSayNone) {
  RecordScreens();
  ShowSubscriberTotals();
  ASSERT_EQ(screens_.size(), 1u);
  EXPECT_NE(screens_[0].find("Keine Einträge mit Gebühren gefunden"), std::string::npos);
}

TEST_F(AnalysesTest, ExtensionTotalsBeyondTheScreenArePaged) {
  RecordScreens();
  for (int s = 10; s <= 99; ++s) {
    config::Subscribers()[s].Known = true;
    Add(At('G', 10, static_cast<uint32_t>(s * 100), static_cast<uint8_t>(s)));
  }
  ShowSubscriberTotals();
  // 90 extensions, 20 to a page of a 25-row screen.
  ASSERT_EQ(screens_.size(), 5u);
  for (int s = 10; s <= 99; ++s) {
    const std::string line = " Teilnehmer     " + std::to_string(s) + " Gebühren = " +
                             "   " + std::to_string(s) + ".00DM";
    // Pages fill in order of extension: 10 to 29 are on page 0, 30 to 49 on page 1, and 90 to 99
    // on page 4.
    const std::string& page = screens_[static_cast<size_t>((s - 10) / 20)];
    EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
  }
  for (size_t p = 0; p < 4; ++p) {
    EXPECT_NE(screens_[p].find("weiter mit beliebiger Taste"), std::string::npos) << p;
  }
  // The last page also waits for a key, as the fifth screen shows, but nothing follows it and so
  // it lacks the prompt.
  EXPECT_EQ(screens_[4].find("weiter mit beliebiger Taste"), std::string::npos);
}

TEST_F(AnalysesTest, BalancingHelpNeedsThePbx) {
  RecordScreens();
  EXPECT_FALSE(ShowBalancingHelp(false));
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{17});
  EXPECT_TRUE(ShowBalancingHelp(true));
  // back() needs at least one stored screen; how often the help waits is left open.
  ASSERT_FALSE(screens_.empty());
  const std::string& s = screens_.back();
  EXPECT_NE(s.find("Ausgleichsbuchung einfügen"), std::string::npos);
  EXPECT_NE(s.find("#81nn"), std::string::npos);
  EXPECT_NE(s.find(" Folgen Sie dann den Anweisungen..."), std::string::npos);
}

}  // namespace
}  // namespace reports
