/*
 * Checks the directory exports, as text and as phone book, by filling the global directory,
 * exporting into the test's working directory and comparing the file byte for byte. Quoting is
 * checked on single lines without a file. Errors shown to the user collect until
 * TakeShownDosErrors empties the list, so a test takes them after the calls that cause them.
 */
#include "reports/export_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reports/export_fixture.h"

namespace reports {
namespace {

using testing::ReadFile;

class ExportDirectoryTest : public testing::ExportTest {
 protected:
  // Entry k is exported with code k + 99, so entries 1, 200, 201 and 400 test both ends of each
  // part: 100, 299, 300 and 499. A missing number drops an entry, a missing name does not.
  void FillBothParts() {
    UseDirectory(directory::kBothParts);
    Entry(1, "0891234567", ui::Cp("Müller"));
    Entry(2, "", "ohne Nummer");  // skipped
    Entry(200, "110", "Polizei");
    Entry(201, "0891234xx", "Zentrale");
    Entry(400, "4711", "");
  }
};

TEST_F(ExportDirectoryTest, TextListsBothPartsWithTheirCodes) {
  FillBothParts();
  ASSERT_TRUE(ExportDirectoryText(';'));
  EXPECT_EQ(ReadFile("DIREZAR.TXT"),
            "#100;M\x81ller;0891234567\r\n#299;Polizei;110\r\ni300;Zentrale;0891234xx\r\n"
            "i499;;4711\r\n");
  ASSERT_TRUE(ExportDirectoryText('\t'));
  EXPECT_EQ(ReadFile("DIREZAR.TXT"),
            "#100\tM\x81ller\t0891234567\r\n#299\tPolizei\t110\r\ni300\tZentrale\t0891234xx\r\n"
            "i499\t\t4711\r\n");
  // Only the first directory part loaded: entries 1-200.
  directory::Dir().LoadedParts = directory::kPart1;
  ASSERT_TRUE(ExportDirectoryText(';'));
  EXPECT_EQ(ReadFile("DIREZAR.TXT"), "#100;M\x81ller;0891234567\r\n#299;Polizei;110\r\n");
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
}

TEST_F(ExportDirectoryTest, PhoneBookGivesPart2EntriesTheCodeZero) {
  FillBothParts();
  ASSERT_TRUE(ExportDirectoryTlb());
  EXPECT_EQ(ReadFile("DIREZAR.TLB"),
            "[Telefonbuch]\r\n"
            "M\x81ller;;;0891234567;100;\r\n"
            "Polizei;;;110;299;\r\n"
            "Zentrale;;;0891234xx;0;\r\n"
            ";;;4711;0;\r\n"
            "[Ende Telefonbuch]\r\n");
}

TEST_F(ExportDirectoryTest, PhoneBookWithoutNumbersHasItsFirstAndLastLineOnly) {
  // The dot in the directory name must not count as an extension: only "kurz" is upper-cased and
  // gets .TLB.
  UseDirectory(directory::kPart1, "tel.v1/kurz");
  Entry(3, "", "kein Eintrag");
  EXPECT_FALSE(ExportDirectoryTlb());  // the directory does not exist
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{3});
  ASSERT_EQ(::mkdir("tel.v1", 0755), 0);
  ASSERT_TRUE(ExportDirectoryTlb());
  EXPECT_EQ(ReadFile("tel.v1/KURZ.TLB"), "[Telefonbuch]\r\n[Ende Telefonbuch]\r\n");
}

TEST_F(ExportDirectoryTest, SeparatorsAndLineEndsInValuesNeverShiftAField) {
  UseDirectory(directory::kPart1);
  Entry(1, "089;1", "A;B \"C\"");
  Entry(2, "0892", "Zeile\r\nzwei");
  EXPECT_EQ(DirectoryTextLine(1, ';'), "#100;\"A;B \"\"C\"\"\";\"089;1\"");
  EXPECT_EQ(DirectoryTextLine(1, '\t'), "#100\t\"A;B \"\"C\"\"\"\t089;1");
  EXPECT_EQ(DirectoryTextLine(2, ';'), "#101;\"Zeile\r\nzwei\";0892");
  // A phone book line is not quoted: a semicolon becomes a comma, CR and LF become one blank each,
  // and quotation marks stay.
  EXPECT_EQ(DirectoryTlbLine(1), "A,B \"C\";;;089,1;100;");
  EXPECT_EQ(DirectoryTlbLine(2), "Zeile  zwei;;;0892;101;");
}

TEST_F(ExportDirectoryTest, FullDiskIsReportedAndNotAnnouncedAsDone) {
  FillBothParts();
  bool announced = false;
  console_->on_idle = [&](ui::TestConsole& c) {
    announced |= c.ScreenText().find("abgeschlossen") != std::string::npos;
    c.PushKey(ui::kEnter);
  };
  // True means only that the export ran to its end; the failed write shows up as error 101.
  EXPECT_TRUE(testing::WithFileSizeLimit(20, [] { return ExportDirectoryText(';'); }));
  EXPECT_TRUE(testing::WithFileSizeLimit(20, [] { return ExportDirectoryTlb(); }));
  EXPECT_EQ(ui::TakeShownDosErrors(), (std::vector<int>{101, 101}));
  EXPECT_FALSE(announced);
  // This run without the limit proves that on_idle does see the message, so the check before it is
  // not empty.
  ASSERT_TRUE(ExportDirectoryText(';'));
  EXPECT_TRUE(announced);
}

}  // namespace
}  // namespace reports
