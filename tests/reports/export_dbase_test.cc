/*
 * Checks the charge and directory exports to dBase against tables built by hand here, byte for
 * byte, and against independent dBase programs where they are installed. Header builds the
 * expected head from a list of field descriptors. FillStore puts four charge records into the
 * store and Rows gives the row texts they must produce, so a change to one needs the matching
 * change in the other. The failure tests restrict heap, file size or file name and look at the
 * hints and DOS errors shown.
 */
#include "reports/export_dbase.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "reports/export_directory.h"
#include "tests/reports/export_fixture.h"

namespace reports {
namespace {

using testing::Call;
using testing::ReadFile;

// The 13 field descriptors of the charge export: name, type, length, decimals.
struct Descriptor {
  const char* name;
  char type;
  int length, decimals;
};
// The order is that of the columns in Rows. The lengths add up to 128, which with the deletion
// flag makes the row size of 129.
constexpr Descriptor kChargeFields[] = {
    {"TYP", 'C', 1, 0},       {"TLN", 'N', 3, 0},        {"NAME", 'C', 5, 0},
    {"DATUM", 'D', 8, 0},     {"ZEIT", 'C', 5, 0},       {"RUFNUMMER", 'C', 18, 0},
    {"EINHEITEN", 'N', 6, 0}, {"DAUER", 'C', 8, 0},      {"DIREZAR", 'N', 8, 2},
    {"ZIEL", 'C', 25, 0},     {"PROJ.-NR.", 'N', 3, 0},  {"PROJEKT", 'C', 30, 0},
    {"PROJ.-GEB.", 'N', 8, 2}};

// Braces around chars give a string of exactly those bytes, zeros included: 449 is 01C1h and
// becomes C1h 01h.
std::string Le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// The header a dBase III file of these fields and rows has, dated today.
template <size_t N>
std::string Header(const Descriptor (&fields)[N], uint32_t rows) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Starts at 1 for the deletion flag: the directory table has 4 + 25 + 30 bytes of fields and so
  // rows of 60.
  int record_length = 1;
  for (const Descriptor& d : fields) record_length += d.length;
  std::string h;
  h += '\x03';
  // tm_year counts from 1900, so 2026 is stored as 126 and fits the one byte.
  h += static_cast<char>(tm.tm_year);
  h += static_cast<char>(tm.tm_mon + 1);
  h += static_cast<char>(tm.tm_mday);
  // The header length is 32 fixed bytes, 32 per field and one for the end mark: 13 fields give
  // 449. The 17 zeros fill offsets 12 to 28, which puts the code page mark at 29.
  h += Le32(rows) + Le16(static_cast<int>(32 * N + 33)) + Le16(record_length) +
       std::string(17, '\0') + '\x01' + std::string(2, '\0');  // 01h: code page 437
  for (const Descriptor& d : fields) {
    std::string desc(32, '\0');
    // Replaces just as many bytes as the name has, so the descriptor stays 32 bytes long.
    // PROJ.-GEB. has ten characters and leaves byte 10 as its terminating zero.
    desc.replace(0, std::string(d.name).size(), d.name);
    desc[11] = d.type;
    desc[16] = static_cast<char>(d.length);
    desc[17] = static_cast<char>(d.decimals);
    h += desc;
  }
  h += '\x0D';
  return h;
}

// Cuts as well as pads, and counts bytes: an umlaut must come as its single code page byte, since
// UTF-8 would take two and shorten the padding.
std::string Pad(std::string text, size_t n) {
  text.resize(n, ' ');
  return text;
}

class ExportDbaseTest : public testing::ExportTest {
 protected:
  void FillStore() {
    UseDirectory(directory::kPart1);
    // The entry lacks the leading 0 of the dialled number 0301234567, yet the first row carries
    // its name. ui::Cp turns the UTF-8 text into code page bytes, where ü is 81h.
    Entry(5, "301234567", ui::Cp("Müller GmbH"));
    // Index 5 is the entry above, so its call gets project 3 while the other rows show 0.
    config::Cfg().EntryProject[5] = 3;
    Add(Call('G', 21, "0301234567", 12, 145));
    Add(Call('G', 22, "", 3, 36));
    records::ChargeRecord m = Call('M', 23, "089 55 66", 0, 70000);
    // Hours are exported without a leading zero, minutes and seconds with one: 1:02:03 and 9:05,
    // each followed by a blank that fills the field.
    m.duration_hours = 1, m.duration_minutes = 2, m.duration_seconds = 3;
    m.year = 26, m.day = 28, m.month = 12, m.hour = 9, m.minute = 5;
    Add(m);
    Add(Call('A', 21, "", 0, 250));
  }

  // The rows FillStore's records give, deletion flag first.
  static std::vector<std::string> Rows() {
    // The last four fields of a record without a directory entry: 25 + 3 + 30 + 8 = 66 bytes.
    const std::string none = Pad("-?-", 25) + "  0" + Pad("(ohne Projektzuordnung)", 30) + "    0.12";
    return {
        " G 21 21  1997030510:30" + Pad("0301234567", 18) + "    12--:--:--    1.45" +
            Pad("M\x81ller GmbH", 25) + "  3" + Pad("Projekt 3", 30) + "    0.12",
        " G 22 22  1997030510:30" + Pad("[--privat--]", 18) + "     3--:--:--    0.36" + none,
        " M 23 23  202612289:05 " + Pad("0895566", 18) + "     01:02:03   700.00" + none,
        " A 21 21  1997030510:30" + Pad("[-Ausgleich-]", 18) + "     0--:--:--    2.50" + none,
    };
  }
};

TEST_F(ExportDbaseTest, EmptyStoreGivesTheThirteenFieldsAndNoRow) {
  ASSERT_TRUE(ExportDbase());
  const std::string file = ReadFile("VELANOX.DBF");
  EXPECT_EQ(file, Header(kChargeFields, 0) + "\x1A");
  EXPECT_EQ(file.size(), 450u);  // header 449 with its 0Dh at 448, then 1Ah
}

TEST_F(ExportDbaseTest, WritesEveryRecordByteForByte) {
  FillStore();
  records::Filter().ShowG = false;  // the display filter does not apply
  records::RebuildView();
  ASSERT_TRUE(ExportDbase());
  // Two of the four records are of type G, so an export that followed ShowG would count two rows
  // here.
  std::string expected = Header(kChargeFields, 4);
  for (const std::string& row : Rows()) {
    // Checked first so that a slip in a row literal shows as a wrong length, not as a mismatch
    // somewhere in the file.
    ASSERT_EQ(row.size(), 129u);
    expected += row;
  }
  expected += '\x1A';
  EXPECT_EQ(ReadFile("VELANOX.DBF"), expected);
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  EXPECT_TRUE(ui::TakeShownHints().empty());
}

// Three dBase readers of their own read the same names, types, values and
// row count.
TEST_F(ExportDbaseTest, IndependentReadersReadTheFile) {
  FillStore();
  ASSERT_TRUE(ExportDbase());
  // Readers are optional and the test is skipped only if none is found, so some of the blocks
  // below may not run on a given machine.
  bool any = false;
  if (testing::HaveProgram("dbfdump")) {
    any = true;
    int status = -1;
    const std::string out = testing::RunCommand("dbfdump -m VELANOX.DBF", &status);
    EXPECT_EQ(status, 0);
    for (const char* line :
         {"TYP: M", "TLN:  23", "RUFNUMMER: [--privat--]", "RUFNUMMER: [-Ausgleich-]",
          "EINHEITEN:     12", "DAUER: 1:02:03", "DIREZAR:   700.00", "ZIEL: -?-",
          "PROJ.-NR.:   3", "PROJEKT: (ohne Projektzuordnung)", "PROJ.-GEB.:     0.12",
          "Record: 3"}) {
      EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    // dbfdump numbers records from 0, so four rows end at Record: 3.
    EXPECT_EQ(out.find("Record: 4"), std::string::npos);
  }
  if (const std::string python = testing::PythonWith("dbf"); !python.empty()) {
    any = true;
    int status = -1;
    const std::string out = testing::RunCommand(
        python + " -c \"import dbf\nt=dbf.Table('VELANOX.DBF')\nt.open()\n"
                 "print(t.field_names)\nprint(len(t))\n"
                 "for r in t: print('|'.join(str(v).strip() for v in r))\" 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    // The whole output must match, so a warning mixed in by 2>&1 fails the test too. Numbers
    // arrive as values: 700.00 prints as 700.0.
    EXPECT_EQ(out,
              "['typ', 'tln', 'name', 'datum', 'zeit', 'rufnummer', 'einheiten', 'dauer', "
              "'direzar', 'ziel', 'proj.-nr.', 'projekt', 'proj.-geb.']\n4\n"
              "G|21|21|1997-03-05|10:30|0301234567|12|--:--:--|1.45|Müller GmbH|3|Projekt 3|0.12\n"
              "G|22|22|1997-03-05|10:30|[--privat--]|3|--:--:--|0.36|-?-|0|"
              "(ohne Projektzuordnung)|0.12\n"
              "M|23|23|2026-12-28|9:05|0895566|0|1:02:03|700.0|-?-|0|(ohne Projektzuordnung)|0.12\n"
              "A|21|21|1997-03-05|10:30|[-Ausgleich-]|0|--:--:--|2.5|-?-|0|"
              "(ohne Projektzuordnung)|0.12\n");
  }
  if (testing::HaveProgram("pgdbf")) {
    any = true;
    int status = -1;
    // The code page is passed with -s, so this reader does not depend on the mark in the header.
    const std::string out = testing::RunCommand("pgdbf -s cp437 VELANOX.DBF 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(typ VARCHAR(1), tln NUMERIC(3), name VARCHAR(5), datum DATE, "
                       "zeit VARCHAR(5), rufnummer VARCHAR(18), einheiten NUMERIC(6), "
                       "dauer VARCHAR(8), direzar NUMERIC(8, 2), ziel VARCHAR(25), "
                       "proj.-nr. NUMERIC(3), projekt VARCHAR(30), proj.-geb. NUMERIC(8, 2))"),
              std::string::npos)
        << out;
    // TLN is a number and loses its padding, while NAME is text and keeps its leading blank.
    EXPECT_NE(out.find("\nG\t21\t 21\t1997-03-05\t10:30\t0301234567\t12\t--:--:--\t1.45\t"
                       "Müller GmbH\t3\tProjekt 3\t0.12\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nM\t23\t 23\t2026-12-28\t9:05\t0895566\t0\t1:02:03\t700.00\t"),
              std::string::npos)
        << out;
  }
  // gnumeric takes the code page from the table itself.
  if (testing::HaveProgram("ssconvert")) {
    any = true;
    int status = -1;
    const std::string out =
        testing::RunCommand("ssconvert VELANOX.DBF sheet.csv 2>&1 && cat sheet.csv", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Müller GmbH"), std::string::npos) << out;
    EXPECT_NE(out.find("[-Ausgleich-]"), std::string::npos) << out;
  }
  if (!any) GTEST_SKIP() << "no dBase reader (dbfdump, python3-dbf, pgdbf, ssconvert) installed";
}

TEST_F(ExportDbaseTest, NoMemoryShowsBothHintsAndCreatesNothing) {
  FillStore();
  // With the limit at what is already in use, a further block is refused. The missing file below
  // shows that memory is obtained before the table is created.
  ui::SetHeapLimit(ui::HeapInUse());
  EXPECT_FALSE(ExportDbase());
  EXPECT_EQ(ui::TakeShownHints(), (std::vector<int>{270, 271}));
  EXPECT_FALSE(testing::FileExists("VELANOX.DBF"));
  ui::SetHeapLimit(-1);
  // The writer's block goes back to the heap after an export.
  const long long before = ui::HeapInUse();
  ASSERT_TRUE(ExportDbase());
  EXPECT_EQ(ui::HeapInUse(), before);
}

TEST_F(ExportDbaseTest, FailuresAreReportedAndNeverAnnouncedAsDone) {
  FillStore();
  bool announced = false;
  // Looks at the screen whenever the console idles and keeps a single sighting. The pushed Enter
  // lets a message that waits for a key go on.
  console_->on_idle = [&](ui::TestConsole& c) {
    announced |= c.ScreenText().find("abgeschlossen") != std::string::npos;
    c.PushKey(ui::kEnter);
  };
  // The file may grow by the header and one row only: the second row fails.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process; ignored, it lets the write past the limit fail with
  // an error the writer can report.
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The limit is 642 bytes: the first row ends at 578, the second would end at 707.
  small.rlim_cur = 449 + 129 + 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after limit and handler are restored, so that a failed
  // check cannot leave them set for later tests.
  const bool completed = ExportDbase();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  // The result is true although the table failed, so it does not tell success: the failure shows
  // as DOS error 101 and in the missing announcement.
  EXPECT_TRUE(completed);
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{101});
  EXPECT_FALSE(announced);
  // Nothing of the failed table is left under its name or beside it.
  EXPECT_FALSE(testing::FileExists("VELANOX.DBF"));
  EXPECT_EQ(testing::RunCommand("ls -A"), "");

  // A name that cannot be created: nothing else happens.
  ASSERT_EQ(::mkdir("VELANOX.DBF", 0755), 0);
  // A directory holds the name, so creating the table fails with DOS error 5, access denied, and
  // here the result is false.
  EXPECT_FALSE(ExportDbase());
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});

  records::Store().FileName.clear();
  EXPECT_FALSE(ExportDbase());
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{26});
  EXPECT_FALSE(announced);
}

TEST_F(ExportDbaseTest, DirectoryExportHasItsThreeFieldsAndTheCodesOfBothParts) {
  // The table takes its name from this one, in upper case and with the extension replaced:
  // tel.buch gives TEL.DBF.
  UseDirectory(directory::kBothParts, "tel.buch");
  Entry(1, "0891234567", ui::Cp("Müller"));
  Entry(2, "", "frei");  // no number: not exported
  Entry(200, "110", "Polizei");
  Entry(201, "0891234xx", "Zentrale");
  ASSERT_TRUE(ExportDirectoryDbase());
  constexpr Descriptor kFields[] = {
      {"KWZ", 'C', 4, 0}, {"RUFNUMMER", 'C', 25, 0}, {"TEILNEHMER", 'C', 30, 0}};
  // The digits of a code are the entry number plus 99: 1 gives 100, 200 gives 299 and 201 gives
  // 300. Entry 2 has no row, so the header counts three.
  const std::string expected = Header(kFields, 3) + " #100" + Pad("0891234567", 25) +
                               Pad("M\x81ller", 30) + " #299" + Pad("110", 25) +
                               Pad("Polizei", 30) + " i300" + Pad("0891234xx", 25) +
                               Pad("Zentrale", 30) + "\x1A";
  EXPECT_EQ(ReadFile("TEL.DBF"), expected);
  if (const std::string python = testing::PythonWith("dbf"); !python.empty()) {
    int status = -1;
    const std::string out = testing::RunCommand(
        python + " -c \"import dbf\nt=dbf.Table('TEL.DBF')\nt.open()\n"
                 "print(t.field_names)\n"
                 "for r in t: print('|'.join(str(v).strip() for v in r))\" 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "['kwz', 'rufnummer', 'teilnehmer']\n#100|0891234567|Müller\n#299|110|Polizei\n"
              "i300|0891234xx|Zentrale\n");
  }
}

}  // namespace
}  // namespace reports
