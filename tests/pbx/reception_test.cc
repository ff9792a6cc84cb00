#include "pbx/reception.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/command_line.h"
#include "config/config.h"
#include "pbx/line_reader.h"
#include "pbx/link_flags.h"
#include "pbx/reception_log.h"
#include "pbx/serial_port.h"
#include "records/charge_file.h"
#include "reports/printer.h"
#include "tests/records/record_fixture.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/screen.h"

namespace pbx {
namespace {

using records::testing::Bytes;
using records::testing::FileExists;
using records::testing::ReadFile;

const std::string kEnd1("\n\r\0", 3);  // firmware 1
const std::string kEnd2("\n\r", 2);    // firmware 2

std::string Call(char kind, int ext, const std::string& number, int units = 3, int cents = 36) {
  char buf[128];
  std::snprintf(buf, sizeof buf, " %c %3d | 24.12.26  08:15   %-15s", kind, ext, number.c_str());
  std::string line = buf;
  if (kind == 'G') {
    std::snprintf(buf, sizeof buf, "   %5d    %4d,%02d", units, cents / 100, cents % 100);
    line += buf;
  }
  return line;
}

class ReceptionTest : public records::testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    config::Cfg().FirmwareVersion = 1;
    config::Working().active_port = 1;
    line_ = &OpenFakePort(1);
    SetLine(1, 9600, 8, 1, 'N');
    SetRts(1, true);
    ResetReception();
    records::LogImportDue() = 99;
  }
  void TearDown() override {
    ClosePort();
    RecordsTest::TearDown();
  }

  // Records of DIREZAR.LOG.
  std::vector<records::ChargeRecord> LogRecords() {
    const Bytes b = ReadFile(records::LiveLogFile);
    std::vector<records::ChargeRecord> out;
    for (size_t off = 0; off + 46 <= b.size(); off += 46) {
      out.push_back(records::ChargeRecord::DecodeFrom(b.data() + off));
    }
    return out;
  }
  std::vector<std::string> LogNumbers() {
    std::vector<std::string> out;
    for (const auto& r : LogRecords()) out.push_back(r.number);
    return out;
  }

  void Receive() {
    for (int i = 0; i < 100 && ReceivePendingLines(); ++i) {
    }
  }

  FakeLine* line_ = nullptr;
};

TEST_F(ReceptionTest, CallLinesOfEveryKindReachTheLogOnce) {
  line_->Feed(Call('G', 23, "0123456789") + kEnd1 + Call('K', 24, "0891234") + kEnd1 +
              Call('V', 25, "") + kEnd1);
  Receive();
  const auto recs = LogRecords();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].kind, 'G');
  EXPECT_EQ(recs[0].subscriber, 23);
  EXPECT_EQ(recs[0].units, 3);
  EXPECT_EQ(recs[0].amount, 36u);
  EXPECT_EQ(recs[0].year, 26);
  EXPECT_EQ(recs[1].kind, 'K');
  EXPECT_EQ(recs[1].number, "0891234");
  EXPECT_EQ(recs[2].kind, 'V');
  EXPECT_EQ(recs[2].number, "");
  EXPECT_EQ(records::LogImportDue(), 0);
  EXPECT_TRUE(Hints().empty());
  Receive();
  EXPECT_EQ(LogRecords().size(), 3u);
}

TEST_F(ReceptionTest, LinesAreAssembledAcrossPassesAndEndWithOrWithoutTheirNul) {
  const std::string a = Call('G', 21, "0111") + kEnd1;
  line_->Feed(a.substr(0, 20));
  Receive();
  EXPECT_FALSE(FileExists(records::LiveLogFile));
  EXPECT_TRUE(HalfLinePending());
  line_->Feed(a.substr(20, a.size() - 21));  // everything but the NUL
  Receive();
  EXPECT_EQ(LogNumbers(), std::vector<std::string>{"0111"});
  // NUL padding and the late NUL are no line; the next line follows at once.
  line_->Feed(std::string(40, '\0') + Call('G', 22, "0222") + "\n\r" + Call('G', 23, "0333") + kEnd1);
  Receive();
  EXPECT_EQ(LogNumbers(), (std::vector<std::string>{"0111", "0222", "0333"}));
  EXPECT_TRUE(Hints().empty());
  EXPECT_FALSE(HalfLinePending());
}

// Reading that starts inside a line end (the program was restarted, or the
// cable plugged in, after the LF) sees its CR and NUL first: they are the
// rest of the last line's end, and the call after them is whole.
TEST_F(ReceptionTest, RestOfALineEndBeforeACallIsNoLine) {
  for (const std::string& rest : {std::string("\r"), std::string("\r\0", 2), std::string("\0\r")}) {
    ResetLineReader();
    const size_t before = LogRecords().size();
    line_->Feed(rest + Call('G', 22, "0444") + kEnd1);
    Receive();
    ASSERT_EQ(LogRecords().size(), before + 1) << "rest of " << rest.size() << " bytes";
    EXPECT_EQ(LogRecords().back().number, "0444");
    EXPECT_TRUE(Hints().empty());
  }
}

TEST_F(ReceptionTest, HalfLineTimesOutAfterFourSecondsAndLaterLinesArrive) {
  line_->Feed(" G  23 | 24.12");
  Receive();
  EXPECT_TRUE(Hints().empty());
  console_->AdvanceMs(3900);
  Receive();
  EXPECT_TRUE(Hints().empty());
  EXPECT_GT(ReceptionWaitMs(), 0) << "the loop wakes for the time-out";
  EXPECT_LE(ReceptionWaitMs(), 100);
  console_->AdvanceMs(100);
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{7});
  EXPECT_EQ(ui::ErrorDetail(), ui::Cp("RS232-READ: Timeout - Empfangspuffer leer"));
  EXPECT_FALSE(IoError) << "shown and cleared";
  line_->Feed(Call('G', 24, "0444") + kEnd1);
  Receive();
  EXPECT_EQ(LogNumbers(), std::vector<std::string>{"0444"});
}

TEST_F(ReceptionTest, OverLongLineIsDroppedWholeAndReportedOnce) {
  // 5000 bytes that look like a call line throughout: no slice of them may
  // be taken for one.
  std::string junk;
  while (junk.size() < 5000) junk += Call('G', 23, "0999999");
  junk.resize(5000);
  line_->Feed(junk + kEnd1 + Call('G', 24, "0555") + kEnd1);
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{41});
  EXPECT_EQ(LogNumbers(), std::vector<std::string>{"0555"});
  // Without its end, a pause ends it: what comes later is a line again.
  line_->Feed(junk);
  Receive();
  console_->AdvanceMs(2000);
  line_->Feed(Call('G', 25, "0666") + kEnd1);
  Receive();
  EXPECT_EQ(LogNumbers(), (std::vector<std::string>{"0555", "0666"}));
}

// The pause that ends an over-long line is one on the line, not one of the
// reader: bytes that came on while its box was open still belong to it.
TEST_F(ReceptionTest, OverLongLineStaysDroppedWhileItsBoxIsOpen) {
  bool fed = false;
  console_->on_idle = [&](ui::TestConsole& c) {
    if (!fed) {
      fed = true;
      line_->Feed("rest of the long line, G  23 | 24.12.26" + kEnd1);
      (void)BufferedBytes();  // taken in by the reader at once
      c.AdvanceMs(3000);      // the user reads the box
    }
    c.PushKey(' ');
  };
  line_->Feed(std::string(kMaxLineBytes, 'x'));
  Receive();
  EXPECT_TRUE(fed);
  EXPECT_EQ(Hints(), std::vector<int>{41});
  EXPECT_FALSE(FileExists(records::LiveLogFile));
  console_->AdvanceMs(2000);
  line_->Feed(Call('G', 24, "0555") + kEnd1);
  Receive();
  EXPECT_EQ(LogNumbers(), std::vector<std::string>{"0555"});
}

// Bytes without a line end (a wrong speed, noise on the line): the deterministic
// noise has letters, blanks, bars and form feeds, never a line end.
std::string Noise(size_t n, int firmware) {
  std::string out;
  uint32_t x = 17;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    const uint8_t b = static_cast<uint8_t>(x >> 16);
    if (b == '\n' || b == '\r' || (firmware == 2 && b >= 0xE0 && b <= 0xE8)) continue;
    out.push_back(static_cast<char>(b));
    if (out.size() % 40 == 0) out += " G  2 |\x0c";
  }
  out.resize(n);
  return out;
}

// A whole line that ends a stretch of noise is no part of the noise: it is
// kept whatever the ring holds, whether a box was open while it came and
// whatever reported the noise. The noise never becomes a record.
TEST_F(ReceptionTest, CallBehindNoiseIsKept) {
  struct Case {
    const char* what;
    size_t noise;
    int firmware;
    bool box_open;    // the call comes while the noise's box is open
    bool line_error;  // a parity error inside the noise
    std::vector<int> hints;
  } cases[] = {
      {"3000 bytes, more than the ring", 3000, 1, false, false, {41}},
      {"3000 bytes, the call comes while the box is open", 3000, 1, true, false, {41}},
      {"300 bytes", 300, 1, false, false, {41}},
      {"200 bytes: the 255th byte is one of the call's", 200, 1, false, false, {41}},
      {"firmware 2", 3000, 2, false, false, {41}},
      {"a parity error in the noise", 600, 1, false, true, {41, 7}},
      {"100 bytes, no over-long line", 100, 1, false, false, {40}},
  };
  int n = 0;
  for (const Case& c : cases) {
    config::Cfg().FirmwareVersion = c.firmware;
    ResetReception();
    const std::string& end = c.firmware == 2 ? kEnd2 : kEnd1;
    const std::string first = "0777" + std::to_string(++n), second = "0777" + std::to_string(++n);
    const std::string call = Call('G', 23, first) + end;
    bool fed = !c.box_open;
    console_->on_idle = [&](ui::TestConsole& con) {
      if (!fed) {
        fed = true;
        line_->Feed(call);
        con.AdvanceMs(6500);
      }
      con.PushKey(' ');
    };
    const std::string noise = Noise(c.noise, c.firmware);
    if (c.line_error) {
      line_->Feed(noise.substr(0, 300));
      line_->InjectError(kLsrParity);
      line_->Feed(noise.substr(300));
    } else {
      line_->Feed(noise);
    }
    if (!c.box_open) line_->Feed(call);
    Receive();
    EXPECT_TRUE(fed) << c.what;
    console_->AdvanceMs(8000);
    line_->Feed(Call('K', 24, second) + end);
    Receive();
    const auto recs = LogRecords();
    ASSERT_EQ(recs.size(), static_cast<size_t>(n)) << c.what;
    EXPECT_EQ(recs[n - 2].number, first) << c.what;
    EXPECT_EQ(recs[n - 2].kind, 'G') << c.what;
    EXPECT_EQ(recs[n - 2].units, 3) << c.what;
    EXPECT_EQ(recs[n - 1].number, second) << c.what;
    EXPECT_EQ(Hints(), c.hints) << c.what;
  }
}

// Call lines whose front was lost on the way are restored as what they were
// sent as; none is stored as a balancing entry or with a shifted date.
TEST_F(ReceptionTest, CallWithItsFrontLostKeepsItsKind) {
  line_->Feed("AVA | 12.12.97  15:01   0999006" + kEnd1 + "VA | 12.12.97  15:02   0999007" + kEnd1 +
              "xxK  23 | 12.12.97  15:03   0999008" + kEnd1);
  Receive();
  EXPECT_EQ(Hints(), (std::vector<int>{220, 220, 220}));
  const auto recs = LogRecords();
  ASSERT_EQ(recs.size(), 3u);
  const char kinds[] = {'K', 'K', 'K'};
  const uint8_t subscribers[] = {255, 255, 23};
  for (size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i].kind, kinds[i]) << i;
    EXPECT_EQ(recs[i].subscriber, subscribers[i]) << i;
    EXPECT_EQ(recs[i].day, 12) << i;
    EXPECT_EQ(recs[i].month, 12) << i;
    EXPECT_EQ(recs[i].year, 97) << i;
    EXPECT_EQ(recs[i].number, "099900" + std::to_string(6 + i)) << i;
  }
}

TEST_F(ReceptionTest, BurstOfUnknownLinesGivesOneBox) {
  for (int i = 0; i < 20; ++i) line_->Feed("\x8f\x13\xfe garbage at the wrong speed" + kEnd1);
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{40});
  EXPECT_FALSE(FileExists(records::LiveLogFile));
  // A known line ends the burst; later garbage is reported again.
  line_->Feed(Call('K', 23, "0777") + kEnd1 + "noise" + kEnd1);
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{40});
  EXPECT_EQ(LogNumbers(), std::vector<std::string>{"0777"});
}

TEST_F(ReceptionTest, LineErrorsAreShownWithTheDriverText) {
  struct Case {
    uint8_t lsr;
    const char* text;
  } cases[] = {{kLsrParity, "RS232-READ: Paritätsfehler"},
               {kLsrFraming, "RS232-READ: Übertragungsfehler"},
               {kLsrOverrun, "RS232-READ: Empfänger-Überlauf"}};
  for (const Case& c : cases) {
    line_->InjectError(c.lsr);
    Receive();
    EXPECT_EQ(Hints(), std::vector<int>{7}) << c.text;
    EXPECT_EQ(ui::ErrorDetail(), ui::Cp(c.text));
  }
}

// A line error drops the line it hit, wherever the reader stands: the line
// being assembled when the error is noticed is whole and is kept, the
// damaged one later in the ring is dropped from its start to its end.
TEST_F(ReceptionTest, LineErrorDropsTheLineItHitAndNoOther) {
  const std::string first = Call('G', 21, "01") + kEnd1;
  const std::string damaged = Call('G', 22, "0222") + kEnd1;
  line_->Feed(first.substr(0, 20));
  Receive();
  ASSERT_TRUE(HalfLinePending());
  // The rest of the first line, then a line whose 40th byte the line lost.
  line_->Feed(first.substr(20) + damaged.substr(0, 39));
  line_->InjectError(kLsrParity);
  line_->Feed(damaged.substr(40) + Call('G', 23, "03") + kEnd1);
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{7});
  EXPECT_EQ(ui::ErrorDetail(), ui::Cp("RS232-READ: Paritätsfehler"));
  EXPECT_EQ(LogNumbers(), (std::vector<std::string>{"01", "03"}));
  // An error between two lines drops nothing.
  line_->Feed(Call('G', 24, "04") + kEnd1);
  line_->InjectError(kLsrFraming);
  line_->Feed(Call('G', 25, "05") + kEnd1);
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{7});
  EXPECT_EQ(LogNumbers(), (std::vector<std::string>{"01", "03", "04", "05"}));
  // Two damaged lines in one read: each error drops its own line.
  const std::string six = Call('G', 26, "06") + kEnd1, seven = Call('G', 27, "07") + kEnd1;
  line_->Feed(six.substr(0, 10));
  line_->InjectError(kLsrFraming);
  line_->Feed(six.substr(11) + seven.substr(0, 30));
  line_->InjectError(kLsrParity);
  line_->Feed(seven.substr(31) + Call('G', 28, "08") + kEnd1);
  Receive();
  EXPECT_EQ(Hints(), (std::vector<int>{7, 7}));
  EXPECT_EQ(LogNumbers(), (std::vector<std::string>{"01", "03", "04", "05", "08"}));
}

TEST_F(ReceptionTest, FaultyCallIsFlaggedAndStillStored) {
  std::string line = Call('G', 23, "0888", 5, 60);
  line[13] = '3';  // month 13
  line_->Feed(line + kEnd1);
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{260});
  const auto recs = LogRecords();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].units, 5);
  EXPECT_EQ(recs[0].amount, 60u);
  // Four characters lost on the way: repaired, reported, stored.
  line_->Feed(Call('G', 23, "0999", 2, 24).substr(4) + kEnd1);
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{220});
  ASSERT_EQ(LogRecords().size(), 2u);
  EXPECT_EQ(LogRecords()[1].units, 2);
}

TEST_F(ReceptionTest, FirmwareTwoControlBytesEscapeAndTheLoneE6) {
  config::Cfg().FirmwareVersion = 2;
  line_->Feed("\xE6");
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{306});
  EXPECT_FALSE(Link().OnPrinterPort);
  line_->Feed("\xE6");
  Receive();
  EXPECT_TRUE(Hints().empty());
  Link().OnPrinterPort = true;
  line_->Feed(Call('G', 23, "0123") + kEnd2 + Call('G', 24, "0124") + kEnd2);
  Receive();
  EXPECT_EQ(LogNumbers(), (std::vector<std::string>{"0123", "0124"}));
  EXPECT_TRUE(Hints().empty());
  std::string line;
  uint8_t status = 0;
  line_->Feed(std::string("\x30\xE0\x05\x0A\x0D", 5) + "\xE2");
  EXPECT_EQ(TakeLine(2, &line, &status), ReadEvent::kLine);
  EXPECT_EQ(line, "\x30\xE5");
  EXPECT_EQ(TakeLine(2, &line, &status), ReadEvent::kLine);
  EXPECT_EQ(line, "\xE2");
}

TEST_F(ReceptionTest, SumWindowOffersTheBalancingEntryOnlyForTheShortSide) {
  records::AppendNode(records::testing::Encode(records::testing::Call('G', 23, 10, 120)).data());
  records::AppendNode(records::testing::Encode(records::testing::Call('G', 24, 50, 900)).data());
  records::RebuildView();
  // PBX: fewer units than the program, more money.
  line_->Feed("Tln 23 Einh.       8 Betrag      1,80" + kEnd1);
  answer_ = 'J';
  Receive();
  const auto recs = LogRecords();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].kind, 'A');
  EXPECT_EQ(recs[0].subscriber, 23);
  EXPECT_EQ(recs[0].units, 0);
  EXPECT_EQ(recs[0].amount, 60u);
  EXPECT_EQ(records::LogImportDue(), 0);
  EXPECT_FALSE(Link().MemoryDumpMode);
  // Equal sums: nothing to balance.
  config::Cfg().Currency.Set("DM");
  config::Subscribers()[23].Name.Set("Ina");
  line_->Feed("Tln 23 Einh.      10 Betrag      1,20" + kEnd1);
  Receive();
  EXPECT_NE(console_->ScreenText().find("PC: Tln Ina Einh.     10 Betrag      1.20 DM"),
            std::string::npos)
      << console_->ScreenText();
  EXPECT_EQ(LogRecords().size(), 1u);
  EXPECT_NE(console_->ScreenText().find("Ausgleich nicht möglich oder nicht notwendig"),
            std::string::npos);
  // Letters as the extension: [13], sums of 0, the PBX's values still read.
  line_->Feed("Tln ab Einh.      10 Betrag      1,20" + kEnd1);
  answer_ = 'N';
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{13});
  line_->Feed("Tln 23 Einh.      1x Betrag      1,20" + kEnd1);
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{14});
  EXPECT_EQ(LogRecords().size(), 1u);
}

TEST_F(ReceptionTest, DumpHeaderEmptiesTheFileOnlyAfterTheSecondQuestion) {
  records::testing::WriteFile("ABC.GEB", records::testing::Numbered(5));
  records::Store().FileName = "ABC.GEB";
  records::LoadChargeFile(false);
  ASSERT_EQ(records::Store().Count, 5);
  const std::string header = "Tn.  Datum     Zeit    Dauer     Rufnummer" + kEnd1;
  char dump[128];
  std::snprintf(dump, sizeof dump, " %2d   %8s  %5s   %8s            %-15s   %5d    %4d,%02d", 23,
                "05.12.97", "14:07", "00:01:09", "0891234", 2, 0, 24);
  // N to the first question: the file stays.
  console_->type_ahead = false;
  console_->PushKey('N');
  line_->Feed(header);
  Receive();
  EXPECT_TRUE(Link().MemoryDumpMode);
  EXPECT_EQ(ReadFile("ABC.GEB").size(), 5u * 46);
  // A key typed before the question does not answer it; J and J empty it.
  console_->type_ahead = true;
  console_->PushKey('J');
  line_->Feed(header);
  console_->on_idle = [](ui::TestConsole& c) { c.PushKey('J'); };
  Receive();
  EXPECT_EQ(ReadFile("ABC.GEB").size(), 0u);
  EXPECT_EQ(records::Store().Count, 0);
  line_->Feed(std::string(dump) + kEnd1);
  Receive();
  const auto recs = LogRecords();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].kind, 'M');
  EXPECT_EQ(recs[0].units, 2);
  // A status line ends the dump: the same line is then unknown.
  line_->Feed("a/b=1" + kEnd1 + std::string(dump) + kEnd1);
  Receive();
  EXPECT_FALSE(Link().MemoryDumpMode);
  EXPECT_EQ(LogRecords().size(), 1u);
  EXPECT_EQ(Hints().back(), 40);
}

TEST_F(ReceptionTest, RecordThatCannotBeWrittenIsKeptAndWrittenLaterInOrder) {
  ASSERT_EQ(::mkdir(records::LiveLogFile.c_str(), 0755), 0);  // DIREZAR.LOG cannot be opened
  line_->Feed(Call('G', 21, "01") + kEnd1 + Call('G', 22, "02") + kEnd1);
  Receive();
  EXPECT_EQ(ui::TakeShownDosErrors().size(), 1u) << "reported once, not per record";
  // The first record waits in memory; the next call waits on the line.
  EXPECT_EQ(PendingLogRecords(), 1u);
  EXPECT_GT(BufferedBytes(), 0u);
  const int wait = ReceptionWaitMs();
  EXPECT_GT(wait, 0) << "no busy loop while the disk refuses";
  EXPECT_LE(wait, 10000);
  Receive();
  EXPECT_EQ(PendingLogRecords(), 1u);
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  ASSERT_EQ(::rmdir(records::LiveLogFile.c_str()), 0);
  line_->Feed(Call('G', 23, "03") + kEnd1);
  console_->AdvanceMs(10000);
  Receive();
  EXPECT_EQ(PendingLogRecords(), 0u);
  EXPECT_EQ(LogNumbers(), (std::vector<std::string>{"01", "02", "03"}));
  // A torn record at the end (a crash mid-write) is overwritten, not kept.
  {
    FILE* f = std::fopen(records::LiveLogFile.c_str(), "ab");
    std::fwrite("xxxxx", 1, 5, f);
    std::fclose(f);
  }
  line_->Feed(Call('G', 24, "04") + kEnd1);
  Receive();
  EXPECT_EQ(ReadFile(records::LiveLogFile).size(), 4u * 46);
  EXPECT_EQ(LogNumbers().back(), "04");
}

// A symbolic link planted as DIREZAR.LOG in a shared directory is refused
// like a file that may not be written: the file it points to keeps its
// bytes, and the call waits until the link is gone.
TEST_F(ReceptionTest, RecordIsNeverWrittenThroughALinkAsTheLog) {
  {
    FILE* f = std::fopen("victim.txt", "wb");
    std::fputs("kein Anruf", f);
    std::fclose(f);
  }
  ASSERT_EQ(::symlink("victim.txt", records::LiveLogFile.c_str()), 0);
  line_->Feed(Call('G', 21, "01") + kEnd1);
  Receive();
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
  EXPECT_EQ(PendingLogRecords(), 1u);
  EXPECT_EQ(ReadFile("victim.txt").size(), 10u);
  ASSERT_EQ(::unlink(records::LiveLogFile.c_str()), 0);
  console_->AdvanceMs(10000);
  Receive();
  EXPECT_EQ(LogNumbers(), std::vector<std::string>{"01"});
}

// A record whose sync failed is taken back out of the file before it is
// kept for the retry: written again later, it must not stand there twice.
TEST_F(ReceptionTest, RecordWhoseSyncFailedIsNotWrittenTwice) {
  SetLiveLogSyncFault(1);
  line_->Feed(Call('G', 21, "01") + kEnd1);
  Receive();
  EXPECT_EQ(ui::TakeShownDosErrors().size(), 1u);
  console_->AdvanceMs(10000);  // the next attempt at the disk
  Receive();
  EXPECT_EQ(LogNumbers(), std::vector<std::string>{"01"}) << "retried once the disk answers";
  line_->Feed(Call('G', 22, "02") + kEnd1);
  Receive();
  EXPECT_EQ(PendingLogRecords(), 0u);
  EXPECT_EQ(LogNumbers(), (std::vector<std::string>{"01", "02"}));
}

// Closing the port (quit, a port change) does not leave calls behind in
// memory unasked: the user may make room and have them written.
TEST_F(ReceptionTest, RecordsStillInMemoryAreOfferedAgainWhenThePortCloses) {
  ASSERT_EQ(::mkdir(records::LiveLogFile.c_str(), 0755), 0);
  line_->Feed(Call('G', 21, "01") + kEnd1);
  Receive();
  ASSERT_EQ(PendingLogRecords(), 1u);
  bool asked = false;
  console_->on_idle = [&](ui::TestConsole& c) {
    if (!asked && c.ScreenText().find("Nochmals versuchen") != std::string::npos) {
      asked = true;
      EXPECT_EQ(::rmdir(records::LiveLogFile.c_str()), 0);
    }
    c.PushKey('J');
  };
  CloseConfiguredPort();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(PortIsOpen());
  EXPECT_EQ(PendingLogRecords(), 0u);
  EXPECT_EQ(LogNumbers(), std::vector<std::string>{"01"});
}

// The reception log's rows wait beside the records: a row that cannot be
// written goes out at the next attempt at the disk (every 10 seconds, or
// the next call), before the rows after it, and at the close of the port
// the user may make room and have it written.
TEST_F(ReceptionTest, ReceptionLogRowsWaitAndAreWrittenInOrder) {
  config::Cfg().ReceptionLog = 2;
  ASSERT_EQ(::mkdir("GEB-PROT.TXT", 0755), 0);  // the log cannot be opened
  line_->Feed(Call('G', 21, "01") + kEnd1 + Call('G', 22, "02") + kEnd1);
  Receive();
  EXPECT_EQ(LogNumbers(), (std::vector<std::string>{"01", "02"})) << "the calls themselves are stored";
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5}) << "reported once, not per row";
  EXPECT_EQ(PendingReceptionLogRows(), 2u);
  const int wait = ReceptionWaitMs();
  EXPECT_GT(wait, 0) << "no busy loop while the log refuses";
  EXPECT_LE(wait, 10000);
  ASSERT_EQ(::rmdir("GEB-PROT.TXT"), 0);
  Receive();
  EXPECT_EQ(PendingReceptionLogRows(), 2u) << "not before the next attempt";
  console_->AdvanceMs(10000);
  Receive();
  EXPECT_EQ(PendingReceptionLogRows(), 0u);
  // The number of every line after the heading, which comes first.
  auto logged = [] {
    const Bytes b = ReadFile("GEB-PROT.TXT");
    const std::string text(b.begin(), b.end());
    std::vector<std::string> out;
    size_t pos = text.find("\r\n");
    EXPECT_EQ(text.substr(0, 4), "Typ;");
    for (size_t end; pos != std::string::npos && (end = text.find("\r\n", pos + 2)) != std::string::npos;
         pos = end) {
      size_t field = pos + 2;
      for (int i = 0; i < 5; ++i) field = text.find(';', field) + 1;
      out.push_back(text.substr(field, text.find(';', field) - field));
    }
    return out;
  };
  EXPECT_EQ(logged(), (std::vector<std::string>{"01", "02"}));

  // Closing the port: one more try; then the user is asked.
  ASSERT_EQ(::unlink("GEB-PROT.TXT"), 0);
  ASSERT_EQ(::mkdir("GEB-PROT.TXT", 0755), 0);
  line_->Feed(Call('G', 23, "03") + kEnd1);
  Receive();
  ASSERT_EQ(PendingReceptionLogRows(), 1u);
  bool asked = false;
  console_->on_idle = [&](ui::TestConsole& c) {
    if (!asked && c.ScreenText().find("GEB-PROT.TXT nicht geschrieben. Nochmals versuchen") != std::string::npos) {
      asked = true;
      EXPECT_EQ(::rmdir("GEB-PROT.TXT"), 0);
      c.PushKey('J');
      return;
    }
    c.PushKey(' ');
  };
  CloseConfiguredPort();
  EXPECT_TRUE(asked);
  EXPECT_EQ(PendingReceptionLogRows(), 0u);
  EXPECT_EQ(logged(), std::vector<std::string>{"03"}) << "the heading goes into the new file";
}

TEST_F(ReceptionTest, NoticeAndSumWindowsShowControlBytesAsGlyphs) {
  line_->Feed("Achtung ! \x1b[2J\rPapier" + kEnd1);
  bool checked = false;
  console_->on_idle = [&](ui::TestConsole& c) {
    const std::string screen = c.ScreenText();
    if (!checked && screen.find("Hinweis von der TK-Anlage") != std::string::npos) {
      checked = true;
      EXPECT_NE(screen.find("PCAchtung ! ←[2J Papier"), std::string::npos) << screen;
    }
    c.PushKey(' ');
  };
  Receive();
  EXPECT_TRUE(checked);
  line_->Feed("\x1b]0;x\x07 noise\rmore" + kEnd1);
  Receive();
  EXPECT_EQ(Hints(), std::vector<int>{40});
  EXPECT_EQ(ui::ErrorDetail(), "\x1b]0;x\x07 noise more");
}

TEST_F(ReceptionTest, PbxReadyAsksOnceAndRemembersTheAnswer) {
  EXPECT_TRUE(PbxReady(1));
  line_->SetCts(false);
  answer_ = 'J';
  bool asked = false;
  EXPECT_TRUE(PbxReady(1, &asked));
  EXPECT_TRUE(asked);
  EXPECT_EQ(Hints(), std::vector<int>{9});
  EXPECT_FALSE(Link().CtsCheck);
  EXPECT_TRUE(PbxReady(1));
  EXPECT_TRUE(Hints().empty());
  Link().CtsCheck = true;
  answer_ = 'N';
  EXPECT_FALSE(PbxReady(1));
}

TEST_F(ReceptionTest, PrinterEchoKeepsOneChannelAndStopsAfterAnError) {
  config::Cfg().PrinterPort = 3;
  config::Working().printer_device = "DIREZAR.PRN";
  Link().PrinterEcho = true;
  line_->Feed(Call('G', 21, "01") + kEnd1 + Call('G', 22, "02") + kEnd1);
  Receive();
  reports::PrinterEchoStop();
  const Bytes prn = ReadFile("DIREZAR.PRN");
  const std::string text(prn.begin(), prn.end());
  EXPECT_EQ(text, "    " + Call('G', 21, "01") + "\r\n    " + Call('G', 22, "02") + "\r\n");
  // A printer that fails: one box, echo off, the calls still stored.
  ASSERT_EQ(::unlink("DIREZAR.PRN"), 0);
  ASSERT_EQ(::mkdir("DIREZAR.PRN", 0755), 0);
  line_->Feed(Call('G', 23, "03") + kEnd1 + Call('G', 24, "04") + kEnd1);
  Receive();
  EXPECT_EQ(ui::TakeShownDosErrors().size(), 1u);
  EXPECT_FALSE(Link().PrinterEcho);
  EXPECT_EQ(LogRecords().size(), 4u);
}

}  // namespace
}  // namespace pbx

namespace pbx {
namespace {

// The RTS dialog flushes the port once the user has moved the cable; the
// lines complete before that are taken first, a half line is dropped.
TEST_F(ReceptionTest, RtsDialogTakesCompleteLinesBeforeTheFlush) {
  line_->Feed(Call('G', 21, "01") + kEnd1 + Call('G', 22, "02") + kEnd1 + " G  23 | 24.");
  EXPECT_TRUE(line_->rts());
  bool rts_during_dialog = true;
  console_->on_idle = [&](ui::TestConsole& c) {
    if (c.ScreenText().find("RTS jetzt passiv!") != std::string::npos) rts_during_dialog = line_->rts();
    c.PushKey(' ');
  };
  RtsControl();
  EXPECT_FALSE(rts_during_dialog);
  EXPECT_TRUE(line_->rts());
  EXPECT_EQ(LogNumbers(), (std::vector<std::string>{"01", "02"}));
  EXPECT_FALSE(HalfLinePending());
  line_->Feed(Call('G', 24, "04") + kEnd1);
  Receive();
  EXPECT_EQ(LogNumbers(), (std::vector<std::string>{"01", "02", "04"}));
}

TEST_F(ReceptionTest, PortThatCannotBeOpenedIsReportedOnceWithItsPath) {
  ClosePort();
  ::setenv("DIREZAR_COM1", "/nonexistent/ttyUSB0", 1);
  OpenConfiguredPort();
  EXPECT_EQ(Hints(), std::vector<int>{7});
  EXPECT_EQ(ui::ErrorDetail(), ui::Cp("COM1: /nonexistent/ttyUSB0 - Gerät nicht vorhanden"));
  EXPECT_FALSE(PortIsOpen());
  EXPECT_FALSE(ReceivePendingLines());
  EXPECT_TRUE(Hints().empty()) << "not again on every pass";
  SendString("#83");
  EXPECT_EQ(IoErrorText, ui::Cp("OUTPUT: Schreibfehler auf COM1"));
}

}  // namespace
}  // namespace pbx
