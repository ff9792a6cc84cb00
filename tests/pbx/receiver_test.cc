#include "pbx/receiver.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "pbx/line_reader.h"
#include "pbx/serial_port.h"
#include "records/log_append.h"

namespace pbx {
namespace {

using Kind = LineOutcome::Kind;

// The fixed widths give a 61-character line as long as the extension has at most 3 characters, the
// number 15 and the units 5. Without units the charge columns are blank but their comma stays.
// Units are passed as text so that a test can put a non-digit there.
std::string Call(char kind, const char* ext, const char* number, const char* units = "") {
  char buf[128];
  std::snprintf(buf, sizeof buf, " %c %3s | 05.12.97  14:07   %-15s   %5s    %4s,%2s", kind, ext,
                number, units, *units ? "0" : "", *units ? "36" : "");
  return buf;
}

// The working directory belongs to the whole process, so a test leaves its temporary one again
// before it is removed; otherwise the next getcwd would fail.
class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/receiver-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_ = cwd;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(old_.c_str()), 0);
    ASSERT_EQ(std::system(("rm -rf " + dir_).c_str()), 0);
  }
  // A file that cannot be opened reads as an empty string, just like an empty file.
  static std::string Read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Replaces the old content. The temporary stream is closed at the end of the statement, so the
  // bytes are on file before the code under test opens it.
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  std::string dir_, old_;
};

TEST_F(ReceiverTest, LinesBecomeRecordsOrAreLeftOrRejected) {
  // The flags are independent of the kind: a line with "x" for its units is still a record, only
  // marked faulty, and one padded at the front is a record marked repaired.
  struct Case {
    std::string line;
    int firmware;
    Kind kind;
    bool repaired;
    bool faulty;
  } cases[] = {
      {Call('G', "23", "0123456789", "3"), 1, Kind::kRecord, false, false},
      {Call('K', "AVA", "0987654321"), 1, Kind::kRecord, false, false},
      {std::string("\0\0", 2) + Call('V', "12", ""), 1, Kind::kRecord, false, false},
      // The first four characters lost: padded back.
      {Call('G', "23", "0123456789", "3").substr(4), 1, Kind::kRecord, true, false},
      {Call('G', "23", "0123456789", "x"), 1, Kind::kRecord, false, true},
      {"Tln 23 Einh.       5 Betrag      0,60", 1, Kind::kLeft, false, false},
      {"Anlagen Summe Einh.      12", 1, Kind::kLeft, false, false},
      {"Achtung ! Drucker aus", 1, Kind::kLeft, false, false},
      {"RWS-Zeit 5", 1, Kind::kLeft, false, false},
      {"\xE6", 2, Kind::kLeft, false, false},
      {"\x1b[2J\x1b]0;owned\x07", 1, Kind::kRejected, false, false},
      {" 23   05.12.97  14:07   00:01:05", 1, Kind::kRejected, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.line));
    // A new handler for each case, because a dump header changes how it judges later lines; the
    // last case must be rejected for want of one.
    LineHandler h;
    const LineOutcome o = h.Handle(c.line, c.firmware);
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.repaired, c.repaired);
    EXPECT_EQ(o.faulty, c.faulty);
  }
  LineHandler h;
  // "AVA" stands where the extension number would be and is stored as subscriber 255.
  EXPECT_EQ(h.Handle(Call('K', "AVA", "0987654321"), 1).record.subscriber, 255);
  EXPECT_EQ(h.Handle(Call('G', "23", "0123456789", "3"), 1).record.units, 3);
  // A dump record is one only after its header, until a status line.
  EXPECT_EQ(h.Handle(" Tn.  Datum     Zeit    Dauer    Rufnummer", 1).kind, Kind::kLeft);
  // The same dump line goes through one handler twice: left aside after the header, rejected once
  // the status line between has ended the dump.
  EXPECT_EQ(h.Handle(" 23   05.12.97  14:07   00:01:05", 1).kind, Kind::kLeft);
  EXPECT_EQ(h.Handle("RWS-Zeit 5", 1).kind, Kind::kLeft);
  EXPECT_EQ(h.Handle(" 23   05.12.97  14:07   00:01:05", 1).kind, Kind::kRejected);
}

// The receiver reads lines as the live reception does: a call behind noise
// is stored and the noise is named, a line whose front was lost keeps its
// kind.
TEST_F(ReceiverTest, CallBehindNoiseAndLinesWithoutTheirFront) {
  LineHandler h;
  LineOutcome o = h.Handle("\x8f G\x13 noise" + Call('G', "23", "0123456789", "3"), 1);
  EXPECT_EQ(o.kind, Kind::kRecord);
  EXPECT_EQ(o.record.number, "0123456789");
  EXPECT_EQ(o.record.units, 3);
  EXPECT_FALSE(o.faulty);
  EXPECT_EQ(o.noise, "\x8f G\x13 noise");
  o = h.Handle("AVA | 12.12.97  15:01   0999006", 1);
  EXPECT_EQ(o.kind, Kind::kRecord);
  EXPECT_TRUE(o.repaired);
  EXPECT_EQ(o.record.kind, 'K');
  EXPECT_EQ(o.record.subscriber, 255);
  EXPECT_EQ(o.record.day, 12);
  EXPECT_EQ(o.noise, "");
  // The journal keeps the head of an over-long line and, as a line of its
  // own, the call that ended it: replayed, the call is taken once.
  const std::string call = Call('G', "23", "0123456789", "3");
  const std::string head = std::string(kMaxLineBytes - call.size(), '\xfe') + call;
  EXPECT_EQ(h.Handle(head, 1).kind, Kind::kRejected);
  Write("EMPFANG.JNL", JournalLine(1798100000, head) + JournalLine(1798100001, call));
  const ReplayResult r = ReplayJournal("EMPFANG.JNL", 0, 0, 1, ".");
  EXPECT_EQ(r.taken, 1);
  EXPECT_EQ(r.rejected, 1);
}

TEST_F(ReceiverTest, JournalLinesKeepEveryByte) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  const time_t t = 1798100000;
  const std::string line = JournalLine(t, bytes);
  ASSERT_EQ(line.back(), '\n');
  // The parser gets the line without its newline. The stamp ends at the first tab, and the escaped
  // bytes follow it.
  const std::string text = line.substr(0, line.size() - 1);
  // One text line: no control byte and no bare backslash in it.
  for (const char c : text.substr(text.find('\t') + 1)) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
    // without the cast.
    EXPECT_FALSE(static_cast<uint8_t>(c) < 0x20 || c == 0x7F);
  }
  // A backslash starts an escape, so one in the data must itself be written as an escape or the
  // line could not be read back unambiguously.
  EXPECT_NE(text.find("\\x5C"), std::string::npos);
  time_t back = 0;
  std::string got;
  ASSERT_TRUE(ParseJournalLine(text, &back, &got));
  EXPECT_EQ(back, t);
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(text.substr(0, text.find('\t')), IsoLocalTime(t));

  for (const char* bad : {"no tab", "2026-12-24\tdate only", "2026-12-24T08:15:02\tno zone",
                          "2026-12-24T08:15:02+01:00\tbare \\ backslash", "garbage\t G 23"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseJournalLine(bad, &back, &got));
  }
  // The zone offset counts: 08:15:02 at +01:00 is the same instant as 07:15:02Z.
  ASSERT_TRUE(ParseJournalLine("2026-12-24T08:15:02+01:00\tx", &back, &got));
  time_t z = 0;
  ASSERT_TRUE(ParseJournalLine("2026-12-24T07:15:02Z\tx", &z, &got));
  EXPECT_EQ(back, z);
}

TEST_F(ReceiverTest, TimeArgumentsAndPrintableMessages) {
  time_t a = 0, b = 0, c = 0;
  ASSERT_TRUE(ParseTimeArgument("2026-12-24", false, &a));
  ASSERT_TRUE(ParseTimeArgument("2026-12-24", true, &b));
  ASSERT_TRUE(ParseTimeArgument("2026-12-24T12:30", false, &c));
  // With the flag true, a bare date means the last second of that day: 24 * 3600 - 1 = 86399
  // seconds after its start.
  EXPECT_EQ(b - a, 86399);
  EXPECT_EQ(c - a, 12 * 3600 + 30 * 60);
  ASSERT_TRUE(ParseTimeArgument("2026-12-24 12:30:15", false, &c));
  EXPECT_EQ(c - a, 12 * 3600 + 30 * 60 + 15);
  for (const char* bad : {"24.12.2026", "2026-13-01", "2026-12-24T25:00", "2026-12-24x"}) {
    EXPECT_FALSE(ParseTimeArgument(bad, false, &a)) << bad;
  }
  // High bytes are read as code page 437 and come out as UTF-8: 0x9B becomes the cent sign and
  // 0xE1 the sharp s. Escape and backslash become visible hex escapes.
  EXPECT_EQ(Printable("a\x1b[31m\\\x9b\xE1"), "a\\x1B[31m\\x5C\xC2\xA2\xC3\x9F");
}

TEST_F(ReceiverTest, ReplayTakesGoodLinesOfTheRightFirmwareAndCountsTheRest) {
  const time_t t0 = 1798100000;
  std::string jnl;
  jnl += JournalLine(t0, Call('G', "23", "0301111111", "3"));
  jnl += JournalLine(t0 + 10, "\x13\xF7garbage\x01");
  jnl += "not a journal line\n";
  jnl += JournalLine(t0 + 20, "Tln 23 Einh.       5 Betrag      0,60");
  // A firmware-2 PBX read as firmware 1: the control byte that ends its
  // lines, and an escaped control byte, are still inside the line.
  jnl += JournalLine(t0 + 30, Call('G', "24", "0302222222", "1") + "\xE2" +
                                  Call('K', "25", "030333333\xE0\x02"));
  jnl += JournalLine(t0 + 40, Call('V', "26", "0304444444"));
  Write("EMPFANG.JNL", jnl);

  struct Case {
    int firmware;
    // Both ends of the window are inclusive, as the second case shows with from equal to to. A
    // zero "to" sets no upper limit.
    time_t from, to;
    // Over the whole journal, 4 taken are the calls of 23 and 26 and the two split from the glued
    // line; 2 rejected are the garbage and the line that is no journal line; 1 left is the "Tln"
    // line. In the glued line a bare E2 ends the first call, while E0 02 decodes to an E2 inside
    // the second number.
    int taken, rejected, left;
    std::vector<std::string> numbers;
  } cases[] = {
      // A line that is no journal line counts as rejected in every window.
      {2, 0, 0, 4, 2, 1, {"0301111111", "0302222222", "030333333\xE2", "0304444444"}},
      {2, t0 + 30, t0 + 30, 2, 1, 0, {"0302222222", "030333333\xE2"}},
      {2, t0 + 35, 0, 1, 1, 0, {"0304444444"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const ReplayResult r = ReplayJournal("EMPFANG.JNL", c.from, c.to, c.firmware, ".");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.taken, c.taken);
    EXPECT_EQ(r.rejected, c.rejected);
    EXPECT_EQ(r.left, c.left);
    char name[32];
    // Earlier logs are kept: every pass of this loop must get the next number, beginning with
    // REPLAY01.LOG.
    std::snprintf(name, sizeof name, "REPLAY%02d.LOG", ++n);
    EXPECT_EQ(r.log_file, name);
    const std::string log = Read(name);
    // Records lie back to back, 46 bytes each. The size check has to be fatal because the loop
    // decodes from a raw pointer into the log.
    ASSERT_EQ(log.size(), c.numbers.size() * 46);
    for (size_t i = 0; i < c.numbers.size(); ++i) {
      const auto rec = records::ChargeRecord::DecodeFrom(
          reinterpret_cast<const uint8_t*>(log.data()) + i * 46);
      EXPECT_EQ(rec.number, c.numbers[i]);
    }
  }
  // Read as firmware 1, the glued line is taken whole as one call line.
  const ReplayResult fw1 = ReplayJournal("EMPFANG.JNL", t0 + 30, t0 + 30, 1, ".");
  EXPECT_EQ(fw1.taken, 1);
  // Nothing to take: no file.
  const ReplayResult none = ReplayJournal("EMPFANG.JNL", t0 + 10, t0 + 20, 2, ".");
  EXPECT_EQ(none.taken, 0);
  EXPECT_TRUE(none.log_file.empty());
  EXPECT_FALSE(ReplayJournal("FEHLT.JNL", 0, 0, 1, ".").ok);
}

// A replay is meant for another member of the receiver's group to import:
// the new log gets the mode the umask leaves of 0666, not that of a private
// temporary file.
TEST_F(ReceiverTest, ReplayLogGetsTheModeTheUmaskLeaves) {
  Write("EMPFANG.JNL", JournalLine(1798100000, Call('G', "23", "0301111111", "3")));
  for (const mode_t mask : {mode_t{002}, mode_t{022}}) {
    SCOPED_TRACE(mask);
    const mode_t old = ::umask(mask);
    const ReplayResult r = ReplayJournal("EMPFANG.JNL", 0, 0, 1, ".");
    ::umask(old);
    ASSERT_TRUE(r.ok) << r.error;
    struct stat st {};
    ASSERT_EQ(::stat(r.log_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    ::unlink(r.log_file.c_str());
  }
}

// Lines of a firmware-2 PBX as they come over the wire, read by the line
// reader, journalled as the receiver journals them and replayed with
// firmware 2: the replay gives the record the reception gave, also for a
// line whose escape made a byte that ends a line elsewhere, or an E0.
TEST_F(ReceiverTest, ReplayOfAFirmware2JournalGivesTheRecordsOfTheReception) {
  const std::string wire[] = {
      Call('G', "23", "0301111111", "3") + "\xE1",
      Call('K', "25", "030333333\xE0\x02") + "\xE3",  // an escaped E2 in the number
      Call('G', "26", "03044444\xE0\xE0") + "\n\r",   // an escaped E0 at the end
      Call('V', "27", "0305\xE9\xE0\x41") + "\xE4",     // E9 needs no escape
  };
  FakeLine& line = OpenFakePort(1);
  std::string jnl;
  std::vector<records::ChargeRecord> received;
  // One handler for all the lines, so its state carries over from line to line as it does within a
  // replay.
  LineHandler reception;
  for (const std::string& w : wire) {
    line.Feed(w);
    std::string got;
    uint8_t status = 0;
    ASSERT_EQ(TakeLine(2, &got, &status), ReadEvent::kLine);
    const LineOutcome o = reception.Handle(got, 2);
    ASSERT_EQ(o.kind, Kind::kRecord);
    received.push_back(o.record);
    // The line passes through JournalBytes first because a firmware-2 replay splits at a bare E2
    // and undoes escapes; the E2 decoded from the second number must not end its line there.
    jnl += JournalLine(1798100000, JournalBytes(got, 2));
  }
  ClosePort();
  Write("EMPFANG.JNL", jnl);
  const ReplayResult r = ReplayJournal("EMPFANG.JNL", 0, 0, 2, ".");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.rejected, 0);
  // Fatal, since substr below throws if the log is shorter than the records expected.
  ASSERT_EQ(r.taken, static_cast<int>(received.size()));
  const std::string log = Read(r.log_file);
  for (size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE(i);
    uint8_t want[46];
    // Comparing the encoded bytes covers whatever the record stores, not just a few chosen fields.
    received[i].EncodeTo(want);
    EXPECT_EQ(log.substr(i * 46, 46), std::string(reinterpret_cast<char*>(want), 46));
  }
}

TEST_F(ReceiverTest, SettingsComeFromDirezarDat) {
  // The directory is still empty, so a missing settings file must be reported as a problem.
  EXPECT_FALSE(ReadReceiverSettings("DIREZAR.DAT").problem.empty());
  config::Config cfg = config::DefaultConfig();
  cfg.ComPort = 2;
  cfg.BaudRate = 4800;
  cfg.FirmwareVersion = 2;
  // Comes after the last field is set and before encoding, so that the stored checksum fits the
  // stored values.
  config::ConfigChecksum(cfg);
  std::string bytes(config::Config::kEncodedLength, '\0');
  cfg.EncodeTo(reinterpret_cast<uint8_t*>(bytes.data()));
  Write("DIREZAR.DAT", bytes);
  ReceiverSettings s = ReadReceiverSettings("DIREZAR.DAT");
  EXPECT_TRUE(s.problem.empty());
  EXPECT_EQ(s.com_port, 2);
  EXPECT_EQ(s.baud, 4800);
  EXPECT_EQ(s.firmware, 2);
  // One changed byte is enough to break the checksum. The stored 4800 baud is then not used, and
  // the settings show 9600.
  bytes[100] = static_cast<char>(bytes[100] + 1);
  Write("DIREZAR.DAT", bytes);
  s = ReadReceiverSettings("DIREZAR.DAT");
  EXPECT_NE(s.problem.find("Prüfsumme"), std::string::npos);
  EXPECT_EQ(s.baud, 9600);
}

// Lines that wait together (the pseudo-terminal held them before the
// receiver opened it) are stored once and in order, though they share
// syncs; a line that is not a call keeps its place among the messages, and
// a failed sync reports none of the records it would have made durable.
TEST_F(ReceiverTest, LinesThatArriveTogetherAreStoredOnceAndReportedInOrder) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios t {};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  const std::string path = ::ttyname(slave);
  ::close(slave);
  std::string bytes;
  for (int i = 0; i < 30; ++i) {
    if (i == 10) bytes += "kein Anruf\n\r";
    bytes += Call('G', "23", ("0777" + std::to_string(1000 + i)).c_str(), "3") + "\n\r";
  }
  ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  static volatile sig_atomic_t stop = 0;
  stop = 0;
  records::SetAppendSyncFault(1);
  ::testing::internal::CaptureStderr();
  ReceiverOptions options;
  options.port = path;
  options.firmware = 1;
  std::thread receiver([&] { RunReceiver(options, &stop, wake[0]); });
  for (int i = 0; i < 1000 && Read("EMPFANG.LOG").size() < 30 * 46; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = 1;
  ASSERT_EQ(::write(wake[1], "x", 1), 1);
  receiver.join();
  const std::string said = ::testing::internal::GetCapturedStderr();
  records::SetAppendSyncFault(0);
  ::close(master);
  ::close(wake[0]);
  ::close(wake[1]);

  const std::string log = Read("EMPFANG.LOG");
  ASSERT_EQ(log.size(), 30u * 46);
  for (int i = 0; i < 30; ++i) {
    const records::ChargeRecord r = records::ChargeRecord::DecodeFrom(
        reinterpret_cast<const uint8_t*>(log.data()) + i * 46);
    EXPECT_EQ(r.number, "0777" + std::to_string(1000 + i));
  }
  // What was said, in order: every call stored once, the rejected line
  // between the tenth and the eleventh.
  std::vector<std::string> events;
  std::istringstream lines(said);
  for (std::string l; std::getline(lines, l);) {
    const size_t at = l.find("Nr. 0777");
    if (l.rfind("Anruf gespeichert", 0) == 0 && at != std::string::npos) {
      events.push_back(l.substr(at + 4, 8));
    } else if (l.rfind("Zeile verworfen", 0) == 0 || l.rfind("\xC3\x9C" "bergangen", 0) == 0) {
      events.push_back("other");
    }
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 30; ++i) {
    if (i == 10) expected.push_back("other");
    expected.push_back("0777" + std::to_string(1000 + i));
  }
  EXPECT_EQ(events, expected) << said;
  EXPECT_NE(said.find("neuer Versuch"), std::string::npos) << said;
}

}  // namespace
}  // namespace pbx
