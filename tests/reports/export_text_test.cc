/*
 * Checks the text export of the charge records: its lines and their quoting, the target's name,
 * and what the user is told on success and failure. Records go through Add, which also links them
 * to the directory, so the tests set directory entries first. Files are compared as CP437 bytes,
 * and python3's csv module reads them back as an independent check. The outcome shows in
 * ExportText's return value, in the errors or hints shown and in a message on the console.
 */
#include "reports/export_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "reports/export_file.h"
#include "tests/reports/export_fixture.h"

namespace reports {
namespace {

using testing::Call;
using testing::ReadFile;

// \x81 is ü in CP437. A record with a project fills all twelve columns; one without ends after
// ten, with "(ohne Projektzuordnung)" in place of the project number.
const std::string kHeader =
    "Typ;Intern;Datum;Zeit;Rufnummer;TE;Dauer;Geb\x81hr;Teilnehmer;Proj.-Nr.;Projekt;VE";

class ExportTextTest : public testing::ExportTest {
 protected:
  // Records of every kind the export treats apart; entry 5 names the first
  // number and belongs to project 3.
  void FillStore() {
    UseDirectory(directory::kPart1);
    // The entry lacks the leading 0 of the call's number 0301234567 and still has to match it.
    Entry(5, "301234567", ui::Cp("Müller GmbH"));
    config::Cfg().EntryProject[5] = 3;
    Add(Call('G', 21, "0301234567", 12, 145));
    Add(Call('G', 22, "", 3, 36));  // private: an empty number
    Add(Call('A', 21, "", 0, 250));
    records::ChargeRecord m = Call('M', 23, "089 55 66", 0, 70000);  // above 655.35
    m.duration_hours = 1, m.duration_minutes = 2, m.duration_seconds = 3;
    // Two-digit years fall into two centuries: 26 is written as 2026, while the 97 set by Call
    // becomes 1997. The minute is padded to two digits, the hour is not: 9:05.
    m.year = 26, m.day = 28, m.month = 12, m.hour = 9, m.minute = 5;
    Add(m);
    Add(Call('K', 24, std::string(15, ' '), 0, 0));  // fifteen blanks: private
    Add(Call('G', 25, "0301\x07", 1, 12));             // a control byte in the number
  }
};

TEST_F(ExportTextTest, WritesEveryRecordByteForByteWithAndWithoutProject) {
  FillStore();
  // The display filter hides the incoming call; the export still has it.
  records::Filter().ShowK = false;
  records::RebuildView();
  // Five of the six records are visible, which proves that the filter works before the export is
  // shown to ignore it.
  ASSERT_EQ(records::Store().VisibleCount, 5);

  ASSERT_TRUE(ExportText(';'));
  const std::string expected =
      kHeader + "\r\n" +
      "G; 21;5.3.1997;10:30;0301234567;12;--:--:--;1,45;M\x81ller GmbH;P03;Projekt 3;    0.12\r\n"
      "G; 22;5.3.1997;10:30;;3;--:--:--;0,36;-?-;(ohne Projektzuordnung)\r\n"
      "A; 21;5.3.1997;10:30;[-Ausgleich-];0;--:--:--;2,50;-?-;(ohne Projektzuordnung)\r\n"
      "M; 23;28.12.2026;9:05;0895566;0;1:02:03;700,00;-?-;(ohne Projektzuordnung)\r\n"
      "K; 24;5.3.1997;10:30;[--privat--];0;--:--:--;0,00;-?-;(ohne Projektzuordnung)\r\n"
      "G; 25;5.3.1997;10:30;0301;1;--:--:--;0,12;-?-;(ohne Projektzuordnung)\r\n";
  EXPECT_EQ(ReadFile("VELANOX.TXT"), expected);
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());

  // A second export, with TAB, replaces the first file.
  ASSERT_TRUE(ExportText(kTab));
  // No value here contains a semicolon, a TAB or a quotation mark, so swapping the separators
  // gives the exact TAB file.
  std::string tabbed = expected;
  for (char& c : tabbed) {
    if (c == ';') c = '\t';
  }
  EXPECT_EQ(ReadFile("VELANOX.TXT"), tabbed);
}

TEST_F(ExportTextTest, EmptyStoreGivesTheHeaderLineOnly) {
  records::Store().FileName = "leer.geb";
  ASSERT_TRUE(ExportText(';'));
  EXPECT_EQ(ReadFile("LEER.TXT"), kHeader + "\r\n");
}

TEST_F(ExportTextTest, ValuesThatWouldShiftAColumnAreQuoted) {
  UseDirectory(directory::kPart1);
  Entry(1, "4711", "Meier; \"Sohn\"");
  Entry(2, "4712", "Tab\there");
  Entry(3, "4713", "Zeile\r\nzwei");
  config::Subscribers()[21].Name.Set("a;b");
  // The references are read after further calls of Add, so appending a record must leave earlier
  // nodes where they are.
  const records::ChargeNode& n1 = Add(Call('G', 21, "4711", 1, 12));
  const records::ChargeNode& n2 = Add(Call('G', 22, "4712", 1, 12));
  const records::ChargeNode& n3 = Add(Call('G', 22, "4713", 1, 12));

  const std::string tail = ";1;--:--:--;0,12;";
  EXPECT_EQ(TextExportLine(n1, ';'), "G;\"a;b\";5.3.1997;10:30;4711" + tail +
                                         "\"Meier; \"\"Sohn\"\"\";(ohne Projektzuordnung)");
  EXPECT_EQ(TextExportLine(n2, ';'), "G; 22;5.3.1997;10:30;4712" + tail +
                                         "Tab\there;(ohne Projektzuordnung)");
  // A TAB in a value is quoted only when TAB is the separator; with the semicolon it stands bare.
  EXPECT_EQ(TextExportLine(n2, '\t'),
            "G\t 22\t5.3.1997\t10:30\t4712\t1\t--:--:--\t0,12\t\"Tab\there\"\t(ohne Projektzuordnung)");
  EXPECT_EQ(TextExportLine(n3, ';'), "G; 22;5.3.1997;10:30;4713" + tail +
                                         "\"Zeile\r\nzwei\";(ohne Projektzuordnung)");
}

// A CSV reader of its own (python3's csv module) reads the same values with
// either separator, quoted ones included.
TEST_F(ExportTextTest, CsvReaderReadsTheSameValues) {
  const std::string python = testing::PythonWith("csv");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  UseDirectory(directory::kPart1);
  Entry(5, "301234567", ui::Cp("Müller; \"GmbH\""));
  Entry(6, "4712", "Zeile\r\nzwei");
  config::Cfg().EntryProject[5] = 3;
  Add(Call('G', 21, "0301234567", 12, 145));
  Add(Call('G', 22, "4712", 3, 36));
  Add(Call('A', 21, "", 0, 250));

  const std::vector<std::vector<std::string>> expected = {
      {"Typ", "Intern", "Datum", "Zeit", "Rufnummer", "TE", "Dauer", "Geb\x81hr", "Teilnehmer",
       "Proj.-Nr.", "Projekt", "VE"},
      {"G", " 21", "5.3.1997", "10:30", "0301234567", "12", "--:--:--", "1,45",
       "M\x81ller; \"GmbH\"", "P03", "Projekt 3", "    0.12"},
      {"G", " 22", "5.3.1997", "10:30", "4712", "3", "--:--:--", "0,36", "Zeile\r\nzwei",
       "(ohne Projektzuordnung)"},
      {"A", " 21", "5.3.1997", "10:30", "[-Ausgleich-]", "0", "--:--:--", "2,50", "-?-",
       "(ohne Projektzuordnung)"},
  };
  std::string want;
  for (const auto& row : expected) {
    // Fields are joined by 1Fh and rows ended by 1Eh, bytes found in no value, so separators and
    // line breaks inside values cannot blur the comparison.
    for (size_t i = 0; i < row.size(); ++i) want += (i ? "\x1f" : "") + row[i];
    want += "\x1e";
  }
  // The bytes go through latin-1 both ways, so CP437 comes back unchanged.
  for (const char separator : {';', '\t'}) {
    ASSERT_TRUE(ExportText(separator));
    // newline='' keeps Python from turning the CR LF inside the quoted name into a single LF
    // before the csv module sees it.
    const std::string script =
        "import csv,sys\n"
        "rows = list(csv.reader(open('VELANOX.TXT', encoding='latin-1', newline=''), "
        "delimiter=sys.argv[1]))\n"
        "sys.stdout.buffer.write(''.join('\\x1f'.join(r) + '\\x1e' for r in rows)"
        ".encode('latin-1'))\n";
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk before python3 starts.
    std::ofstream("read.py") << script;
    int status = -1;
    // Both separators need shell quotes: a bare semicolon would end the command, and a bare TAB
    // would be dropped as white space.
    const std::string got = testing::RunCommand(
        python + " read.py " + (separator == ';' ? "';'" : "\"$(printf '\\t')\""), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(got, want) << "separator " << static_cast<int>(separator);
  }
}

TEST_F(ExportTextTest, FailuresAreReportedAndNeverAnnouncedAsDone) {
  Add(Call('G', 21, "0301234567", 12, 145));
  bool announced = false;
  console_->on_idle = [&](ui::TestConsole& c) {
    // The flag is not reset between the steps, so each check below covers the earlier steps too.
    announced |= c.ScreenText().find("abgeschlossen") != std::string::npos;
    c.PushKey(ui::kEnter);
  };

  // A full disk: the error comes while writing or closing.
  EXPECT_TRUE(testing::WithFileSizeLimit(100, [] { return ExportText(';'); }));
  // The header line takes 81 bytes, so the limit of 100 is passed inside the first record.
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{101});
  EXPECT_FALSE(announced);

  // A name that cannot be created: the export ends before writing anything.
  ASSERT_EQ(::mkdir("VELANOX.TXT", 0755), 0);
  // A directory holds the target's name, so the export returns false, not true as after the failed
  // write above.
  EXPECT_FALSE(ExportText(';'));
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
  EXPECT_FALSE(announced);

  // Without a charge file there is nothing to export.
  records::Store().FileName.clear();
  EXPECT_FALSE(ExportText(';'));
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{26});
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  EXPECT_FALSE(announced);
}

TEST_F(ExportTextTest, SuccessBeepsWithSoundOnAndSaysSo) {
  // The fixture's SetUp turns sound off, so the beep needs it switched on here.
  config::Cfg().Sound = true;
  bool announced = false;
  console_->on_idle = [&](ui::TestConsole& c) {
    announced |= c.ScreenText().find("Export abgeschlossen.") != std::string::npos;
    c.PushKey(ui::kEnter);
  };
  Add(Call('G', 21, "0301234567", 12, 145));
  ASSERT_TRUE(ExportText(';'));
  EXPECT_TRUE(announced);
  EXPECT_EQ(console_->beeps(), 1);
}

TEST(ExportTargetNameTest, TakesTheExtensionOffTheLastComponentAndUpperCasesIt) {
  const struct {
    const char* source;
    const char* target;
  } cases[] = {
      {"VELANOX.GEB", "VELANOX.TXT"},
      {"kit.geb", "KIT.TXT"},
      {"noext", "NOEXT.TXT"},
      {"a.b.geb", "A.TXT"},
      {"daten.v2/kit.geb", "daten.v2/KIT.TXT"},
      {"./velanox.geb", "./VELANOX.TXT"},
      {"C:\\alt.dir\\kit.geb", "C:\\alt.dir\\KIT.TXT"},
      {"M\x84rz.geb", "M\x84RZ.TXT"},  // bytes outside ASCII stay
  };
  for (const auto& c : cases) EXPECT_EQ(ExportTargetName(c.source, ".TXT"), c.target) << c.source;
}

}  // namespace
}  // namespace reports
