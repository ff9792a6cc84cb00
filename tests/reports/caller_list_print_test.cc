/*
 * These tests print the caller list and the short-dial directory into a file and compare the
 * result page by page and line by line. The fixture moves into a temporary directory, fixes the
 * clock and page length and points the printer at that file; a helper then splits the file at form
 * feeds and line ends. Caller list, directory and configuration are global, so a test sets the
 * entries or counts it needs before printing. Keys for the directory's question are queued before
 * the call that reads them.
 */
#include "reports/caller_list_print.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "directory/caller_list.h"
#include "reports/printer.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/keys.h"
#include "ui/test_console.h"

namespace reports {
namespace {

// The printer file is opened by a name without a path, so the change of directory in SetUp keeps
// each test's output apart.
class CallerListPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kit_print_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    console_ = &ui::InstallTestConsole(25);
    // The list heading prints the current date, so the clock must stand still for the expected
    // text to match.
    console_->SetTime({2026, 12, 24, 7, 0, 0, 0});
    config::Cfg().PrinterPort = 3;
    config::Working().printer_device = kPrinterFile;
    config::Cfg().PageLength = 60;
    config::Cfg().NumberAssignment = false;
    config::Cfg().Sound = false;
  }
  void TearDown() override {
    ResetPrinter();
    const std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }
  // DIREZAR.PRN split into its pages (at form feeds) and lines (at CR LF).
  static std::vector<std::vector<std::string>> Pages() {
    std::ifstream f(kPrinterFile, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // There is at least one page, even for an empty or absent file, and a form feed at the very
    // end opens one more empty page. "A", CR LF, form feed therefore gives two pages, the first
    // holding "A" and the second nothing.
    std::vector<std::vector<std::string>> pages(1);
    std::string line;
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == '\f') {
        // Text that runs into a form feed without a line end still counts as a line of that page.
        if (!line.empty()) pages.back().push_back(line);
        line.clear();
        pages.emplace_back();
      } else if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') {
        // Only the pair CR LF ends a line. A lone CR or LF stays in the text, so a wrong line end
        // shows up as a failed comparison.
        pages.back().push_back(line);
        line.clear();
        ++i;
      } else {
        line.push_back(all[i]);
      }
    }
    if (!line.empty()) pages.back().push_back(line);
    return pages;
  }
  ui::TestConsole* console_ = nullptr;

 private:
  std::string dir_;
};

// The 75 entries are alike, so only the running number in columns 4 to 7 shows where the page
// breaks: 53 entries on the first page and the remaining 22 on the second.
TEST_F(CallerListPrintTest, SeventyFiveCallersOnTwoPages) {
  directory::CallerList& list = directory::Callers();
  list.CallerCount = 75;
  for (int i = 1; i <= 75; ++i) {
    directory::CallerEntry& e = list.Entry(i);
    e.Subscriber = 21;
    e.Day = 5;
    e.Month = 3;
    // Years count from 1900, so 126 prints as 2026.
    e.Year = 126;
    e.Hour = 8;
    e.Minute = 4;
    e.Number = "0891234";
  }
  PrintCallerList();
  const auto pages = Pages();
  ASSERT_EQ(pages.size(), 3u);  // two pages and the end after the last form feed
  EXPECT_TRUE(pages[2].empty());
  const auto& p1 = pages[0];
  // Six lines come before the first entry: an empty one, the title, a rule, one not compared here,
  // the column heads and a second rule.
  ASSERT_EQ(p1.size(), 6u + 53);
  EXPECT_EQ(p1[0], "");
  EXPECT_EQ(p1[1], "             A n r u f e r l i s t e   v o m  :  24.12.2026");
  EXPECT_EQ(p1[2], "    " + std::string(68, '-'));
  EXPECT_EQ(p1[4], "      Nr   Tln     Datum    Uhrzeit          Anrufer");
  // The file holds code page 437 bytes, where 0xC4 is the horizontal line, so the rule is 52
  // single bytes and not UTF-8.
  EXPECT_EQ(p1[5], "      " + std::string(52, '\xC4'));
  // Day and hour are padded with blanks but month and minute with zeros: 5.03.2026 and 8:04.
  EXPECT_EQ(p1[6], "       1    21    5.03.2026   8:04                 0891234");
  EXPECT_EQ(p1.back().substr(4, 4), "  53");
  const auto& p2 = pages[1];
  ASSERT_EQ(p2.size(), 3u + 22);  // the line end after the form feed, header, rule
  EXPECT_EQ(p2[0], "");
  // The second page repeats the column heads but not the title.
  EXPECT_EQ(p2[1], p1[4]);
  EXPECT_EQ(p2[3].substr(4, 4), "  54");
  EXPECT_EQ(p2.back().substr(4, 4), "  75");
}

// Entry i is printed as number 99 + i, so entries 1, 201 and 400 appear as 100, 300 and 499. An
// entry without a name keeps 33 blanks in its place, and the telephone number is set flush right
// in 25 columns: 22 blanks before "110", 18 before "0891234".
TEST_F(CallerListPrintTest, DirectoryParts) {
  directory::Directory& dir = directory::Dir();
  dir.LoadedParts = directory::kBothParts;
  dir.Entry(1).Number = "110";
  directory::SetNameText(dir.Entry(1), "Polizei");
  dir.Entry(201).Number = "0891234";  // no name
  dir.Entry(400).Number = "04055xx";
  directory::SetNameText(dir.Entry(400), "Hamburg");
  const struct {
    ui::Key key;
    std::vector<std::string> lines;  // after the two heading lines
  } cases[] = {
      {'1', {"    " + std::string(68, '-'),
             "      #100 - Polizei                           - " + std::string(22, ' ') + "110"}},
      {'2', {"    " + std::string(68, '-'),
             "       300 - " + std::string(33, ' ') + " - " + std::string(18, ' ') + "0891234",
             "       499 - Hamburg                           - " + std::string(18, ' ') + "04055xx"}},
      {'X', {"    " + std::string(68, '-'),  // the file holds the last job: part 2
             "       300 - " + std::string(33, ' ') + " - " + std::string(18, ' ') + "0891234",
             "       499 - Hamburg                           - " + std::string(18, ' ') + "04055xx"}},
  };
  // Keys 1 and 2 choose one part. With X, the file is left holding part 2 alone, since a later job
  // replaces the file of an earlier one.
  for (const auto& c : cases) {
    ::unlink(kPrinterFile);
    console_->PushKey(c.key);
    PrintDirectory();
    const auto pages = Pages();
    // The second page is the empty one after the closing form feed.
    ASSERT_EQ(pages.size(), 2u) << char(c.key);
    ASSERT_EQ(pages[0].size(), 2u + c.lines.size());
    // X falls under "(Teil 2)" as well, matching the job left in the file.
    EXPECT_NE(pages[0][1].find(c.key == '1' ? "(Teil 1)" : "(Teil 2)"), std::string::npos);
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(pages[0][2 + i], c.lines[i]);
  }
  ::unlink(kPrinterFile);
  // Esc gives up the print. The file of the last case was removed just before, so its absence
  // shows that none was created.
  console_->PushKey(ui::kEsc);
  PrintDirectory();
  struct stat st {};
  EXPECT_NE(::stat(kPrinterFile, &st), 0);  // nothing printed

  // With no part loaded, a message in screen row 2 takes the place of the print; no key is queued
  // for this call.
  dir.LoadedParts = directory::kNoPart;
  PrintDirectory();
  EXPECT_NE(ui::TestConsole::LiveRow(2).find("Keine Kurzwahl gefunden"), std::string::npos);
}

TEST_F(CallerListPrintTest, DirectoryFillingItsLastPageEndsWithTheFormFeed) {
  // Three heading lines and two entries fill a page of five: the page break
  // is the end, and a text queue must not get a line for a page after it.
  directory::Directory& dir = directory::Dir();
  dir.LoadedParts = directory::kBothParts;
  dir.Entry(1).Number = "110";
  dir.Entry(2).Number = "112";
  config::Cfg().PageLength = 5;
  console_->PushKey('1');
  PrintDirectory();
  std::ifstream f(kPrinterFile, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(all.empty());
  // The first form feed is also the last byte, so there is exactly one and nothing follows it.
  EXPECT_EQ(all.find('\f'), all.size() - 1);
  // Read from the raw bytes because Pages() accepts a last line with or without its CR LF.
  EXPECT_EQ(all.substr(all.size() - 3), "\r\n\f");
}

TEST_F(CallerListPrintTest, PrinterThatCannotBeOpenedShowsTheBox) {
  // A directory under the printer's file name makes opening it for writing fail, whatever rights
  // the user has.
  ASSERT_EQ(::mkdir(kPrinterFile, 0755), 0);
  // One caller is enough to get past the check for an empty list and reach the printer.
  directory::Callers().CallerCount = 1;
  console_->on_idle = [](ui::TestConsole& c) { c.PushKey(ui::kEnter); };  // the box waits
  PrintCallerList();
  console_->on_idle = nullptr;
  // Taking the errors also clears them, so the check at the end sees only what the second call
  // showed.
  EXPECT_EQ(ui::TakeShownDosErrors().size(), 1u);
  // The directory still blocks the printer file, so an attempt to open it for the empty list would
  // show another box.
  directory::Callers().CallerCount = 0;
  PrintCallerList();  // nothing happens for an empty list
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
}

}  // namespace
}  // namespace reports
