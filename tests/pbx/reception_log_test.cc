#include "pbx/reception_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config.h"
#include "directory/directory.h"
#include "records/coding.h"
#include "tests/reports/report_fixture.h"
#include "ui/cp437.h"

namespace pbx {
namespace {

using reports::testing::FileExists;
using reports::testing::HavePythonDbf;
using reports::testing::HaveProgram;
using reports::testing::ReadFile;
using reports::testing::RunCommand;
using reports::testing::WriteFile;

// The RUFNUMMER of every counted row of a GEB-PROT.DBF image, checking that
// the header describes the file: the rows inside it, 0x1A behind the last.
void DbfNumbers(const std::string& f, std::vector<std::string>* out) {
  ASSERT_GE(f.size(), 386u);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(f.data());
  const uint32_t n = records::DecodeFixed32(b + 4);
  ASSERT_EQ(records::DecodeFixed16(b + 8), 385);
  ASSERT_EQ(records::DecodeFixed16(b + 10), 124);
  ASSERT_GE(f.size(), 385u + 124u * n + 1);
  EXPECT_EQ(f[385 + 124 * n], '\x1a');
  for (uint32_t i = 0; i < n; ++i) {
    std::string number = f.substr(385 + 124 * i + 52, 25);
    number.erase(number.find_last_not_of(' ') + 1);
    out->push_back(number);
  }
}

class ReceptionLogTest : public reports::testing::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    ResetReceptionLog();
    directory::Directory& dir = directory::Dir();
    dir.LoadedParts = directory::kBothParts;
    dir.Entry(5).Number = "891234";
    directory::SetNameText(dir.Entry(5), ui::Cp("Meier GmbH; Büro"));
    dir.Entry(250).Number = "301111";
    directory::SetNameText(dir.Entry(250), "Berlin Zentrale mit langem Namen");
    config::Config& cfg = config::Cfg();
    cfg.EntryProject[5] = 2;
    cfg.Projects[1].Name.Set("Bau Nord");
    cfg.EntryProject[250] = 3;
    cfg.Projects[2].Name.Set("Messe");
  }
};

// Units and amount are passed twice, as finished text and as a number. The text log takes over "
// 12" and "  1,45" with their blanks; the dBase row sets 12 and 1.45 to its own column widths.
ReceptionLogEntry Outgoing(const std::string& number) {
  return {"G", 21, "Hans", "14:05", "05.03.26", number, "   12", 12, "  1,45", 1.45};
}
ReceptionLogEntry IncomingAva() {
  return {"K", 0, "-----", "09:30", "31.12.97", "0301111", "0", 0, "0,00", 0};
}
// The placeholder stands where the number would be and matches no directory entry, so the name
// becomes "unbekannt" in the text log and "-?-" in the dBase log.
ReceptionLogEntry PrivateCall() {
  return {"V", 22, "Ute", "23:59", "01.01.00", "[-- privat --]", "0", 0, "0,00", 0};
}

TEST_F(ReceptionLogTest, TextLogLines) {
  config::Cfg().ReceptionLog = 2;
  WriteReceptionLog(Outgoing("0891234"));  // entry 5: code 104, project 2
  WriteReceptionLog(IncomingAva());        // entry 250: no code, project in the text file
  WriteReceptionLog(Outgoing("0777"));     // not in the directory
  WriteReceptionLog(PrivateCall());
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  // The heading is written once, by the call that creates the file. A call without a code gets
  // "keine", yet the one from entry 250 still names its project.
  EXPECT_EQ(ReadFile("GEB-PROT.TXT"),
            "Typ;Tln;Zeit;Datum;Name;Rufnummer.;TE;Betrag;KWZ;Projekt\r\n"
            "G;Hans;14:05;05.03.26;\"Meier GmbH; B\x81ro\";0891234;   12;  1,45;#104;Bau Nord\r\n"
            "K;-----;09:30;31.12.97;Berlin Zentrale mit lange;0301111;0;0,00;keine;Messe\r\n"
            "G;Hans;14:05;05.03.26;unbekannt;0777;   12;  1,45;keine;\r\n"
            "V;Ute;23:59;01.01.00;unbekannt;[-- privat --];0;0,00;keine;\r\n");
  // An existing file is appended to, never emptied, and gets no heading.
  WriteFile("GEB-PROT.TXT", "fremde Zeile\r\n");
  WriteReceptionLog(PrivateCall());
  EXPECT_EQ(ReadFile("GEB-PROT.TXT"), "fremde Zeile\r\nV;Ute;23:59;01.01.00;unbekannt;[-- privat --];0;0,00;keine;\r\n");
}

TEST_F(ReceptionLogTest, OffWritesNothing) {
  config::Cfg().ReceptionLog = 0;
  WriteReceptionLog(Outgoing("0891234"));
  config::Cfg().ReceptionLog = 7;  // a damaged setting
  WriteReceptionLog(Outgoing("0891234"));
  EXPECT_FALSE(FileExists("GEB-PROT.TXT"));
  EXPECT_FALSE(FileExists("GEB-PROT.DBF"));
}

TEST_F(ReceptionLogTest, TextLogErrorsGoToTheDosBox) {
  config::Cfg().ReceptionLog = 2;
  // A directory of the same name makes the open itself fail, which is shown as DOS error 5.
  ASSERT_EQ(::mkdir("GEB-PROT.TXT", 0755), 0);
  WriteReceptionLog(Outgoing("0777"));
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
  ASSERT_EQ(::rmdir("GEB-PROT.TXT"), 0);
  // /dev/full can be opened but refuses what is written to it, so this time the failure comes from
  // the write and is shown as 101.
  ASSERT_EQ(::symlink("/dev/full", "GEB-PROT.TXT"), 0);
  WriteReceptionLog(Outgoing("0777"));
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{101});
}

TEST_F(ReceptionLogTest, DbaseLogRows) {
  config::Cfg().ReceptionLog = 1;
  WriteReceptionLog(Outgoing("0891234"));
  WriteReceptionLog(IncomingAva());
  WriteReceptionLog(Outgoing("0777"));
  WriteReceptionLog(PrivateCall());
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  const std::string f = ReadFile("GEB-PROT.DBF");
  // The header takes 385 bytes: 32, then 32 for each of the 11 fields, then an end mark. A row
  // takes 124: the deletion flag, 6 for type and extension, then 5, 5, 10, 25, 25, 6, 8, 3 and 30.
  // One end-of-file byte follows the rows. The assert stops the test before a shorter file is read
  // past its end.
  ASSERT_EQ(f.size(), 385u + 4 * 124 + 1);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(f.data());
  EXPECT_EQ(records::DecodeFixed32(b + 4), 4u);
  EXPECT_EQ(records::DecodeFixed16(b + 8), 385);
  EXPECT_EQ(records::DecodeFixed16(b + 10), 124);
  // The text must not be longer than n, because the unsigned difference would wrap round. A name
  // of exactly 25 characters gets no blanks.
  auto pad = [](std::string s, size_t n) { return s.append(n - s.size(), ' '); };
  // The K row has code 0 and a blank project, although the text log gives "Messe" for the same
  // call.
  const std::string rows[] = {
      " G   21Hans 14:0505.03.26  " + pad("Meier GmbH; B\x81ro", 25) + pad("0891234", 25) + "    12    1.45104" +
          pad("Bau Nord", 30),
      " K    0-----09:3031.12.97  " + pad("Berlin Zentrale mit lange", 25) + pad("0301111", 25) +
          "     0    0.00  0" + pad("", 30),
      " G   21Hans 14:0505.03.26  " + pad("-?-", 25) + pad("0777", 25) + "    12    1.45  0" + pad("", 30),
      " V   22Ute  23:5901.01.00  " + pad("-?-", 25) + pad("[-- privat --]", 25) + "     0    0.00  0" +
          pad("", 30),
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.substr(385 + 124 * i, 124), rows[i]) << i;
  EXPECT_EQ(f.back(), '\x1a');

  bool any = false;
  if (HavePythonDbf()) {
    any = true;
    int status = 0;
    // The script needs real line breaks, since Python does not accept a for loop after a
    // semicolon.
    std::string out = RunCommand(
        "/usr/bin/python3 -c \"import dbf\nt=dbf.Table('GEB-PROT.DBF', codepage='cp437')\nt.open()\n"
        "print(t.field_names)\nprint(len(t))\n"
        "for r in t: print('|'.join(str(v).strip() for v in r))\" 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "['typ', 'tln', 'name', 'zeit', 'datum', 'ziel', 'rufnummer', 'einheiten', 'direzar', 'kwz', "
              "'projekt']\n4\n"
              "G|21|Hans|14:05|05.03.26|Meier GmbH; Büro|0891234|12|1.45|104|Bau Nord\n"
              "K|0|-----|09:30|31.12.97|Berlin Zentrale mit lange|0301111|0|0.0|0|\n"
              "G|21|Hans|14:05|05.03.26|-?-|0777|12|1.45|0|\n"
              "V|22|Ute|23:59|01.01.00|-?-|[-- privat --]|0|0.0|0|\n");
  }
  if (HaveProgram("dbfdump")) {
    any = true;
    int status = 0;
    std::string out = RunCommand("dbfdump -m GEB-PROT.DBF", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("Record: 3"), std::string::npos) << out;
    EXPECT_NE(out.find("KWZ: 104"), std::string::npos) << out;
    EXPECT_NE(out.find("PROJEKT: Bau Nord"), std::string::npos) << out;
  }
  // The byte checks above have run by now; only the cross-check with a separate reader is skipped.
  if (!any) GTEST_SKIP() << "no dBase reader (dbfdump, python3-dbf) installed";
}

TEST_F(ReceptionLogTest, ForeignDbaseFileIsLeftAloneAndReportedOnce) {
  config::Cfg().ReceptionLog = 1;
  const std::string foreign = "not a dBase file at all, but someone's notes";
  WriteFile("GEB-PROT.DBF", foreign);
  std::string box;
  console_->on_idle = [&](ui::TestConsole& c) {
    if (box.empty()) box = ui::TestConsole::LiveRow(7) + "\n" + ui::TestConsole::LiveRow(8);
    c.PushKey(' ');
  };
  WriteReceptionLog(Outgoing("0777"));
  WriteReceptionLog(Outgoing("0777"));
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{30});
  // The box names the file it refuses.
  EXPECT_NE(box.find("GEB-PROT.DBF"), std::string::npos) << box;
  EXPECT_NE(box.find("Fehler beim Lesen!"), std::string::npos) << box;
  EXPECT_EQ(ReadFile("GEB-PROT.DBF"), foreign);
}

// The number texts of the log's rows in file order; for the text log the
// first line must be the heading and every line whole.
std::vector<std::string> LoggedNumbers(int log) {
  std::vector<std::string> out;
  if (log == 1) {
    DbfNumbers(ReadFile("GEB-PROT.DBF"), &out);
    return out;
  }
  const std::string f = ReadFile("GEB-PROT.TXT");
  const std::string heading = "Typ;Tln;Zeit;Datum;Name;Rufnummer.;TE;Betrag;KWZ;Projekt\r\n";
  if (f.compare(0, heading.size(), heading) != 0) {
    ADD_FAILURE() << "no heading: " << f;
    return out;
  }
  size_t pos = heading.size();
  while (pos < f.size()) {
    const size_t end = f.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "half a line at the end: " << f.substr(pos);
      break;
    }
    size_t field = pos;
    for (int i = 0; i < 5; ++i) field = f.find(';', field) + 1;
    out.push_back(f.substr(field, f.find(';', field) - field));
    pos = end + 2;
  }
  return out;
}

// The disk is full (a file size limit: nothing grows, a write that crosses it
// is cut short) while "fn" runs.
template <typename Fn>
void WithFileSizeLimit(rlim_t bytes, Fn fn) {
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = bytes;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  fn();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  ::signal(SIGXFSZ, old_handler);
}

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A row that finds no room waits and is written, in order, once there is
// room again: at the next call or when the waiting rows are offered again.
// A row cut short is taken back out, so no half row stays in the log.
TEST_F(ReceptionLogTest, RowsThatFindNoRoomWaitAndFollowInOrder) {
  struct Case {
    int log;
    const char* file;
    std::vector<int> create_boxes;  // the dBase log shows no box for a failed create
  } cases[] = {{1, "GEB-PROT.DBF", {}}, {2, "GEB-PROT.TXT", {101}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ResetReceptionLog();
    ::unlink("GEB-PROT.DBF");
    ::unlink("GEB-PROT.TXT");
    config::Cfg().ReceptionLog = static_cast<uint8_t>(c.log);
    WithFileSizeLimit(0, [] {
      WriteReceptionLog(Outgoing("01"));
      WriteReceptionLog(Outgoing("02"));  // reported once, not per row
    });
    EXPECT_EQ(ui::TakeShownDosErrors(), c.create_boxes);
    EXPECT_EQ(PendingReceptionLogRows(), 2u);
    EXPECT_LE(SizeOf(c.file), 0) << "no table or heading without its rows";
    WriteReceptionLog(Outgoing("03"));  // room again: the next call takes them along
    EXPECT_EQ(PendingReceptionLogRows(), 0u);
    EXPECT_EQ(LoggedNumbers(c.log), (std::vector<std::string>{"01", "02", "03"}));

    const std::string before = ReadFile(c.file);
    WithFileSizeLimit(static_cast<rlim_t>(before.size()) + 10, [] { WriteReceptionLog(Outgoing("04")); });
    EXPECT_EQ(ReadFile(c.file), before) << "the part of the row that fitted is cut back";
    EXPECT_EQ(PendingReceptionLogRows(), 1u);
    EXPECT_TRUE(FlushReceptionLog());
    EXPECT_EQ(LoggedNumbers(c.log), (std::vector<std::string>{"01", "02", "03", "04"}));
    EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{101}) << "a failed row is reported";
  }
}

// A 0-byte GEB-PROT.DBF (a create cut short by a full disk or a crash) is no
// foreign table: it counts as absent and gets the log's table.
TEST_F(ReceptionLogTest, EmptyDbaseFileCountsAsAbsent) {
  config::Cfg().ReceptionLog = 1;
  WriteFile("GEB-PROT.DBF", "");
  WriteReceptionLog(Outgoing("0777"));
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  EXPECT_EQ(PendingReceptionLogRows(), 0u);
  EXPECT_EQ(LoggedNumbers(1), std::vector<std::string>{"0777"});
}

// At most as many rows wait as the store holds calls; later calls go to the
// charge file only.
TEST_F(ReceptionLogTest, WaitingRowsAreBounded) {
  config::Cfg().ReceptionLog = 2;
  ASSERT_EQ(::mkdir("GEB-PROT.TXT", 0755), 0);
  for (int i = 0; i < 1300; ++i) WriteReceptionLog(Outgoing(std::to_string(i)));
  EXPECT_EQ(PendingReceptionLogRows(), 1200u);
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
  ASSERT_EQ(::rmdir("GEB-PROT.TXT"), 0);
  EXPECT_TRUE(FlushReceptionLog());
  const std::vector<std::string> got = LoggedNumbers(2);
  ASSERT_EQ(got.size(), 1200u);
  EXPECT_EQ(got.front(), "0");
  EXPECT_EQ(got.back(), "1199");
}

TEST_F(ReceptionLogTest, DbaseLogWithoutMemoryShowsHint39) {
  config::Cfg().ReceptionLog = 1;
  ui::SetHeapLimit(0);
  WriteReceptionLog(Outgoing("0777"));
  // Lifted before the checks, so that only the log call runs short of memory.
  ui::SetHeapLimit(-1);
  EXPECT_EQ(ui::TakeShownHints(), (std::vector<int>{270, 271}));
  EXPECT_FALSE(FileExists("GEB-PROT.DBF"));
}

TEST_F(ReceptionLogTest, UnopenableDbaseFileGivesNoBox) {
  config::Cfg().ReceptionLog = 1;
  // The same obstacle as in the text log test, where it does give a box.
  ASSERT_EQ(::mkdir("GEB-PROT.DBF", 0755), 0);
  WriteReceptionLog(Outgoing("0777"));
  // An open that fails is no box; the call is just not logged.
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  EXPECT_TRUE(ui::TakeShownHints().empty());
}

}  // namespace
}  // namespace pbx
