/*
 * Prints the charge overview into a file or a shell script and compares the bytes that arrive. The
 * tests fill the shared record store, set the shared configuration or filter, print, and build the
 * expected text from a header and a closing block. Expected umlauts go through ui::Cp because the
 * printout is in CP437. A failed print shows up as a false result and as a code in the list of
 * shown DOS errors.
 */
#include "reports/overview.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "config/config.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "reports/printer.h"
#include "reports/record_line.h"
#include "tests/reports/report_fixture.h"
#include "ui/cp437.h"

namespace reports::testing {
namespace {

// n outgoing calls of extension 21, units 1..n at 0.12 each.
void FillStore(int n) { FillCalls(n, 12, "0301234"); }

class OverviewTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    // Ports count from 1 here but from 0 in PrinterOpen; port 3 writes to the file named by
    // printer_device. That relative name lands in the scratch directory because the base SetUp has
    // already changed into it.
    config::Cfg().PrinterPort = 3;
    config::Cfg().PageLength = 60;
    config::Cfg().Currency.Set("DM");
    config::Working().printer_device = "DIREZAR.PRN";
  }
  std::string Header() {
    return "    Typ   Tln     Datum/Uhrzeit      Rufnummer/Name    Dauer/TE   Betrag   Prj\r\n    " + Rule() +
           "\r\n";
  }
  static std::string Rule() { return std::string(75, '\xc4'); }
  // The sum must come already padded to eight characters, as in "    0.00".
  std::string End(const std::string& sum) {
    return "    " + Rule() + "\r\n" + std::string(42, ' ') + ui::Cp("Gebührensumme =      ") + sum + " DM\r\n\r\n    " +
           ui::Cp("Gebühren ") + "\r\n\x0c";
  }
};

TEST_F(OverviewTest, NoRecords) {
  // The comparison covers the whole file, so appending to the older content would fail.
  WriteFile("DIREZAR.PRN", "an older printout");
  EXPECT_TRUE(PrintOverview());
  EXPECT_EQ(ReadFile("DIREZAR.PRN"), Header() + End("    0.00"));
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
}

TEST_F(OverviewTest, HundredTwentyRecordsOnPagesOfSixty) {
  FillStore(120);
  ASSERT_EQ(records::Store().VisibleCount, 120);
  EXPECT_TRUE(PrintOverview());
  std::string expected = Header();
  for (int k = 1; k <= 120; ++k) {
    expected += "    " + FormatLine(k) + "\r\n";
    if (k == 60) expected += "\r\n     Seite   1\r\n\x0c" + Header();
    // The break comes as soon as a page is full, even with no record left: 120 records give two
    // numbered pages and a third with only header and sum, hence three form feeds.
    if (k == 120) expected += "\r\n     Seite   2\r\n\x0c" + Header();
  }
  expected += End(records::Store().Total.Format(8, 2));
  const std::string got = ReadFile("DIREZAR.PRN");
  EXPECT_EQ(got, expected);
  EXPECT_EQ(std::count(got.begin(), got.end(), '\x0c'), 3);
  EXPECT_EQ(records::Store().Total.Format(8, 2), "  871.20");  // 0.12 x (1 + ... + 120)
}

TEST_F(OverviewTest, PageLengthZeroPrintsOnePage) {
  FillStore(70);
  // 70 records exceed the 60 from SetUp, so a page break would show if zero did not turn paging
  // off.
  config::Cfg().PageLength = 0;
  EXPECT_TRUE(PrintOverview());
  const std::string got = ReadFile("DIREZAR.PRN");
  EXPECT_EQ(got.find("Seite"), std::string::npos);
  EXPECT_EQ(std::count(got.begin(), got.end(), '\x0c'), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 2 + 70 + 4);  // header, records, rule, sum, empty line, filter line
}

TEST_F(OverviewTest, FilterLineNamesTheFiltersThatAreOn) {
  records::FilterState& f = records::Filter();
  EXPECT_EQ(FilterLine(), ui::Cp("Gebühren "));
  f.FromDateOn = true;
  f.FromDay = 1, f.FromMonth = 3, f.FromYear = 97;
  EXPECT_EQ(FilterLine(), ui::Cp("Gebühren ab 1.3.97 "));
  f.FromTimeOn = true;
  f.FromHour = 8, f.FromMinute = 5;
  f.ToTimeOn = true;
  f.ToHour = 17, f.ToMinute = 30;
  EXPECT_EQ(FilterLine(), ui::Cp("Gebühren ab 1.3.97 8:05 bis 17:30 "));
  f.ToDateOn = true;
  f.ToDay = 31, f.ToMonth = 12, f.ToYear = 105;  // read as 2005
  f.ShowK = f.ShowM = false;
  f.SubscriberFilter = 101;
  // Each date stands before its time, and subscriber 101 prints as P01.
  EXPECT_EQ(FilterLine(), ui::Cp("Gebühren ab 1.3.97 8:05 bis 31.12.05 17:30 ohne K M nur Tln P01"));
  f = records::FilterState{};
  f.ShowG = f.ShowV = false;
  f.FromTimeOn = true;
  // The flag alone decides, so a start time of midnight is still named.
  EXPECT_EQ(FilterLine(), ui::Cp("Gebühren ab 0:00 ohne G V "));
}

TEST_F(OverviewTest, PrinterThatCannotPrintIsReported) {
  FillStore(3);
  config::Cfg().PrinterPort = 1;
  config::Working().printer_device = "LPT";
  ::setenv("DIREZAR_LPT1", "|no-such-spooler-here", 1);
  EXPECT_FALSE(PrintOverview());
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{504});
  // A spooler that fails at the end: reported, never success, channel closed.
  const std::string spool = dir_ + "/spool.sh";
  // The script reads the whole job before it exits with 1, so the failure shows only in the exit
  // status at the close.
  WriteFile(spool, "#!/bin/sh\ncat > " + dir_ + "/spooled\nexit 1\n");
  ::chmod(spool.c_str(), 0755);
  ::setenv("DIREZAR_LPT1", ("|" + spool).c_str(), 1);
  EXPECT_FALSE(PrintOverview());
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{29});
  EXPECT_FALSE(PrinterIsOpen());
  // Two overviews on LPT1 each look at the destination again.
  WriteFile(spool, "#!/bin/sh\ncat >> " + dir_ + "/spooled\n");
  EXPECT_TRUE(PrintOverview());
  EXPECT_TRUE(PrintOverview());
  const std::string spooled = ReadFile("spooled");
  EXPECT_EQ(std::count(spooled.begin(), spooled.end(), '\x0c'), 3);  // 1 of the failed job + 2
  // Port 3 writes the file, whatever DIREZAR_LPT1 says.
  config::Cfg().PrinterPort = 3;
  config::Working().printer_device = "DIREZAR.PRN";
  EXPECT_TRUE(PrintOverview());
  EXPECT_TRUE(FileExists("DIREZAR.PRN"));
}

}  // namespace
}  // namespace reports::testing
