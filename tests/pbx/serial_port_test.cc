#include "pbx/serial_port.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ui/cp437.h"
#include "ui/keys.h"
#include "ui/test_console.h"

namespace pbx {
namespace {

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &ui::InstallTestConsole(25);
    InitPortTable();
    line_ = &OpenFakePort(1);
    SetLine(1, 9600, 8, 1, 'N');
  }
  void TearDown() override { ClosePort(); }

  // ReadByte gives 0 on an empty ring, so n must not exceed the bytes that were fed, or the result
  // is filled up with zeros.
  std::string Read(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(ReadByte()));
    return out;
  }

  ui::TestConsole* console_ = nullptr;
  FakeLine* line_ = nullptr;
};

// The two limits lie far apart so that RTS does not flicker around a single fill level. It drops
// at 1020 bytes, is still off at 511 after 509 reads, and returns with the next read at 510. DTR
// drops together with it.
TEST_F(SerialPortTest, RtsDropsAt1020BufferedBytesAndReturnsBelow511) {
  EXPECT_FALSE(line_->rts()) << "opened with RTS off";
  SetRts(1, true);
  EXPECT_TRUE(line_->rts());
  EXPECT_TRUE(line_->dtr());
  line_->Feed(std::string(1019, 'a'));
  EXPECT_EQ(BufferedBytes(), 1019u);
  EXPECT_TRUE(line_->rts());
  line_->Feed("b");
  EXPECT_EQ(BufferedBytes(), 1020u);
  EXPECT_FALSE(line_->rts());
  EXPECT_FALSE(line_->dtr());
  EXPECT_TRUE(RtsWanted()) << "the program still wants RTS; the ring holds it back";
  Read(1020 - 511);
  EXPECT_EQ(BufferedBytes(), 511u);
  EXPECT_FALSE(line_->rts());
  Read(1);
  EXPECT_TRUE(line_->rts());
  // The program's own RTS off wins over the ring.
  SetRts(1, false);
  EXPECT_FALSE(line_->rts());
}

// The ring takes kRingSize - 1 bytes and leaves the others in the device. Each read makes room for
// more, so the loop must get all 3000 bytes in order. The repeating alphabet shows up a swapped
// byte, the length a lost one.
TEST_F(SerialPortTest, FullRingStopsReadingAndLosesNothing) {
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>('A' + i % 26));
  line_->Feed(sent);
  EXPECT_EQ(BufferedBytes(), kRingSize - 1);
  EXPECT_EQ(line_->unread(), sent.size() - (kRingSize - 1)) << "the rest waits in the device";
  std::string got;
  while (DataWaiting()) got.push_back(static_cast<char>(ReadByte()));
  EXPECT_EQ(got, sent);
}

TEST_F(SerialPortTest, ReadByteOnEmptyRingChangesNothing) {
  SetRts(1, true);
  const int changes = line_->rts_changes();
  // The 0 cannot be told from a received zero byte; callers have to ask DataWaiting or
  // BufferedBytes first.
  EXPECT_EQ(ReadByte(), 0);
  EXPECT_EQ(BufferedBytes(), 0u);
  EXPECT_FALSE(DataWaiting());
  EXPECT_EQ(line_->rts_changes(), changes);
  line_->Feed("x");
  EXPECT_EQ(ReadByte(), 'x');
}

// Each case makes one wait fail and then checks that the next one succeeds, so an error must be
// used up by the wait that reports it. With several error bits set at once, the overrun text wins.
TEST_F(SerialPortTest, WaitByteErrorTexts) {
  struct Case {
    uint8_t lsr;
    bool esc;
    const char* text;
  } cases[] = {
      {0, false, "RS232-READ: Timeout - Empfangspuffer leer"},
      {kLsrParity, false, "RS232-READ: Paritätsfehler"},
      {kLsrFraming, false, "RS232-READ: Übertragungsfehler"},
      {kLsrOverrun, false, "RS232-READ: Empfänger-Überlauf"},
      {kLsrFraming | kLsrParity | kLsrOverrun, false, "RS232-READ: Empfänger-Überlauf"},
      {0, true, "ESC - Empfang abgebrochen"},
  };
  for (const Case& c : cases) {
    if (c.lsr != 0) line_->InjectError(c.lsr);
    if (c.esc) console_->PushKey(ui::kEsc);
    const int64_t start = console_->SteadyMs();
    EXPECT_FALSE(WaitByte()) << c.text;
    EXPECT_TRUE(IoError);
    EXPECT_EQ(IoErrorText, ui::Cp(c.text));
    if (c.lsr == 0 && !c.esc) {
      EXPECT_GE(console_->SteadyMs() - start, 4000) << "a time-out waits four seconds";
      EXPECT_LE(console_->SteadyMs() - start, 4100);
    }
    // The error is taken: the next wait works again.
    line_->Feed("z");
    EXPECT_TRUE(WaitByte()) << c.text;
    EXPECT_FALSE(IoError);
    EXPECT_EQ(ReadByte(), 'z');
  }
  // A status that matches no known error is shown as two hex digits.
  EXPECT_EQ(LineStatusText(0x01), ui::Cp("RS232-READ: Unbekannter Fehler 01"));
  EXPECT_EQ(LineStatusText(0x61), ui::Cp("RS232-READ: Unbekannter Fehler 61"));
}

TEST_F(SerialPortTest, ControlLinesFramesAndTextLines) {
  line_->Feed("\xE2");
  EXPECT_EQ(ReadControlLine(), "\xE2");
  line_->Feed(std::string("\x30\xE0\x05\x0A\x0D", 5));
  EXPECT_EQ(ReadControlLine(), "\x30\xE5");
  line_->Feed(std::string("\x01", 1));
  uint8_t frame[256] = {};
  ReadFrame(frame);
  EXPECT_EQ(frame[0], 1);
  line_->Feed(std::string("\x04\x10\x20\x30", 4));
  ReadFrame(frame);
  EXPECT_EQ(frame[0], 4);
  EXPECT_EQ(frame[3], 0x30);
  EXPECT_FALSE(IoError);
  // A byte that does not come: its place stays, the error stays reported.
  line_->Feed(std::string("\x03\x41", 2));
  frame[2] = 0x77;
  ReadFrame(frame);
  EXPECT_EQ(frame[0], 3);
  EXPECT_EQ(frame[1], 0x41);
  EXPECT_EQ(frame[2], 0x77);
  EXPECT_TRUE(IoError);
  EXPECT_EQ(IoErrorText, ui::Cp("RS232-READ: Timeout - Empfangspuffer leer"));
  // A pause before the line is no error; the line ends at LF CR NUL.
  line_->Feed(std::string(" G 23 |x\n\r\0", 11));
  EXPECT_EQ(ReadTextLine(), " G 23 |x");
  line_->Feed("half");
  EXPECT_EQ(ReadTextLine(), "");
  EXPECT_EQ(IoErrorText, ui::Cp("RS232-READ: Timeout - Empfangspuffer leer"));
  // Esc ends the wait for a line that never begins.
  console_->PushKey(ui::kEsc);
  EXPECT_EQ(ReadTextLine(), "");
  EXPECT_EQ(IoErrorText, ui::Cp("ESC - Empfang abgebrochen"));
}

TEST_F(SerialPortTest, SendWaitsForCtsAndReportsTheWriteError) {
  SendString("#81");
  EXPECT_FALSE(IoError);
  EXPECT_EQ(line_->written(), "#81");
  line_->SetCts(false);
  const int64_t start = console_->SteadyMs();
  SendString("#83");
  EXPECT_TRUE(IoError);
  EXPECT_EQ(IoErrorText, ui::Cp("OUTPUT: Schreibfehler auf COM1"));
  EXPECT_GE(console_->SteadyMs() - start, 1000);
  EXPECT_LE(console_->SteadyMs() - start, 1200);
  // What could not be sent is dropped, not queued: "#83" does not turn up later, even when CTS is
  // back.
  EXPECT_EQ(line_->written(), "#81");
  line_->SetCts(true);
  line_->SetWriteBlocked(true);
  const uint8_t block[3] = {1, 2, 3};
  SendBlock(1, 3, block);
  EXPECT_EQ(IoErrorText, ui::Cp("OUTPUT: Schreibfehler auf COM1"));
  line_->SetWriteBlocked(false);
  SendBlock(1, 3, block);
  // A send that succeeds clears the error of the one before.
  EXPECT_FALSE(IoError);
  EXPECT_EQ(line_->written(), std::string("#81\x01\x02\x03", 6));
}

// Having no port and having one that failed to open are different states. After ClosePort a send
// does nothing and reports nothing; after a failed OpenPort(2) every send fails and names COM2.
TEST_F(SerialPortTest, PortThatCannotBeOpenedIsNamedAndFailsEverySend) {
  ClosePort();
  SendString("x");
  EXPECT_FALSE(IoError) << "no port: nothing sent, nothing reported";
  ::setenv("DIREZAR_COM2", "/nonexistent/ttyUSB7", 1);
  EXPECT_FALSE(OpenPort(2));
  EXPECT_FALSE(PortIsOpen());
  EXPECT_EQ(OpenFailureText(), ui::Cp("COM2: /nonexistent/ttyUSB7 - Gerät nicht vorhanden"));
  SendString("x");
  EXPECT_TRUE(IoError);
  EXPECT_EQ(IoErrorText, ui::Cp("OUTPUT: Schreibfehler auf COM2"));
  ::setenv("DIREZAR_COM2", "/dev/null", 1);
  EXPECT_FALSE(OpenPort(2));
  // /dev/null can be opened but is no terminal, hence a different text from that for the missing
  // path.
  EXPECT_EQ(OpenFailureText(), ui::Cp("COM2: /dev/null - keine serielle Schnittstelle"));
  EXPECT_FALSE(PortPresent(2));
  EXPECT_FALSE(PortPresent(0));
  EXPECT_FALSE(PortPresent(5));
}

// The real device path: a pseudo-terminal, its reader thread and the wake-up.
TEST(SerialPortPty, BytesFromTheFarEndWakeTheReaderAndArriveInOrder) {
  InitPortTable();
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Only the name is needed: the slave side is closed here and OpenPort opens it again by its
  // path.
  const std::string path = ::ttyname(slave);
  ::close(slave);
  ::setenv("DIREZAR_COM3", path.c_str(), 1);
  EXPECT_TRUE(PortPresent(3));
  ASSERT_TRUE(OpenPort(3)) << OpenFailureText();
  SetLine(3, 9600, 8, 1, 'N');
  EXPECT_TRUE(CtsActive(3)) << "a pseudo-terminal has no modem lines: CTS counts as on";
  // A second open of the same port is refused: the line is exclusive.
  std::string reason;
  EXPECT_EQ(OpenTtyDevice(path, &reason), nullptr);
  std::string sent;
  // Runs through all 256 byte values more than eleven times, including those a terminal in its
  // normal mode would change or act on.
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>(i & 0xFF));
  ASSERT_EQ(::write(master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  std::string got;
  for (int round = 0; round < 400 && got.size() < sent.size(); ++round) {
    pollfd p{WakeFd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    char drain[64];
    // The wake-up is drained before the ring is emptied. The other way round, a wake-up for bytes
    // that came in between could be thrown away, and they would wait until the poll times out.
    if (p.revents & POLLIN) (void)!::read(WakeFd(), drain, sizeof drain);
    while (BufferedBytes() != 0) got.push_back(static_cast<char>(ReadByte()));
  }
  EXPECT_EQ(got, sent) << "raw: no byte changed or dropped (CR, LF, XON, XOFF, 0xFF included)";
  SendString("#83");
  char buf[8] = {};
  for (int i = 0; i < 100; ++i) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) break;
  }
  // The loop above waits up to two seconds, because a read on the master would block while nothing
  // has arrived.
  EXPECT_EQ(::read(master, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "#83");
  // The far end goes away: a read error, reported once.
  ::close(master);
  uint8_t status = 0;
  for (int i = 0; i < 200 && status == 0; ++i) {
    pollfd p{WakeFd(), POLLIN, 0};
    ::poll(&p, 1, 20);
    status = TakeLineStatus();
  }
  EXPECT_EQ(status, kLsrDeviceLost);
  ClosePort();
  EXPECT_EQ(WakeFd(), -1);
}

// The exclusive flag is the terminal's: a pseudo-terminal keeps it while the
// far end stays open, so a port closed without taking it back stayed busy for
// the next program (a restart on the same simulator or network bridge). A
// second opener that is refused leaves the holder's flag alone.
TEST(SerialPortPty, ClosedPortTakesBackItsExclusiveFlag) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string path = ::ttyname(slave);
  auto exclusive = [&] {
    int on = -1;
    return ::ioctl(slave, TIOCGEXCL, &on) == 0 ? on : -1;
  };
  std::string reason;
  auto holder = OpenTtyDevice(path, &reason);
  ASSERT_NE(holder, nullptr) << reason;
  EXPECT_EQ(exclusive(), 1);
  EXPECT_EQ(OpenTtyDevice(path, &reason), nullptr);
  EXPECT_EQ(exclusive(), 1) << "the refused opener took the holder's flag";
  holder.reset();
  EXPECT_EQ(exclusive(), 0);
  auto next = OpenTtyDevice(path, &reason);
  EXPECT_NE(next, nullptr) << reason;
  next.reset();
  ::close(slave);
  ::close(master);
}

// Context switches of the process's threads other than the calling one.
long long OtherThreadSwitches() {
  long long sum = 0;
  const std::string self = std::to_string(::gettid());
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    if (e.path().filename() == self) continue;
    std::ifstream status(e.path() / "status");
    std::string key;
    long long value = 0;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        status >> value;
        sum += value;
      }
    }
  }
  return sum;
}

// A full ring that nobody empties (a modal window open) keeps the reader
// asleep; the first line's worth taken from it wakes the reader, and the
// bytes the device held follow.
TEST(SerialPortPty, ReaderSleepsOnAFullRingUntilTheConsumerMakesRoom) {
  InitPortTable();
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios t {};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  std::string reason;
  auto device = OpenTtyDevice(::ttyname(slave), &reason);
  ::close(slave);
  ASSERT_NE(device, nullptr) << reason;
  OpenPortOn(1, std::move(device));
  SetLine(1, 9600, 8, 1, 'N');
  std::string sent;
  for (int i = 0; i < 2000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  ASSERT_EQ(::write(master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  for (int i = 0; i < 200 && BufferedBytes() < kRingSize - 1; ++i) {
    pollfd p{WakeFd(), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
  ASSERT_EQ(BufferedBytes(), kRingSize - 1);
  // The reader has nothing to do until room is made: it must not look
  // again and again meanwhile.
  const long long before = OtherThreadSwitches();
  pollfd none{-1, 0, 0};
  ::poll(&none, 1, 200);
  EXPECT_LE(OtherThreadSwitches() - before, 3) << "the reader woke while the ring was full";
  std::string got;
  for (int round = 0; round < 400 && got.size() < sent.size(); ++round) {
    while (BufferedBytes() != 0) got.push_back(static_cast<char>(ReadByte()));
    pollfd p{WakeFd(), POLLIN, 0};
    if (got.size() < sent.size() && ::poll(&p, 1, 50) > 0) {
      char drain[64];
      (void)!::read(WakeFd(), drain, sizeof drain);
    }
  }
  EXPECT_EQ(got, sent);
  ClosePort();
  ::close(master);
}

// Lines a pseudo-terminal (a simulator, a virtual or networked serial port)
// held while the program was not running were sent by the PBX: the open and
// the first line setting keep them. Only a change of the line's format
// discards what came at the old one.
TEST(SerialPortPty, BytesHeldWhileClosedSurviveTheOpenAndTheFirstLineSetting) {
  InitPortTable();
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(slave, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
  const std::string path = ::ttyname(slave);
  ::close(slave);
  ::setenv("DIREZAR_COM3", path.c_str(), 1);
  auto take = [](size_t want) {
    std::string got;
    for (int round = 0; round < 200 && got.size() < want; ++round) {
      pollfd p{WakeFd(), POLLIN, 0};
      ::poll(&p, 1, 10);
      char drain[64];
      if (p.revents & POLLIN) (void)!::read(WakeFd(), drain, sizeof drain);
      while (BufferedBytes() != 0) got.push_back(static_cast<char>(ReadByte()));
    }
    return got;
  };
  const std::string held = " G 23 held while closed\n\r";
  ASSERT_EQ(::write(master, held.data(), held.size()), static_cast<ssize_t>(held.size()));
  ASSERT_TRUE(OpenPort(3)) << OpenFailureText();
  SetLine(3, 9600, 8, 1, 'N');
  EXPECT_EQ(take(held.size()), held);
  SetLine(3, 9600, 8, 1, 'N');  // the same format again: nothing is discarded
  ASSERT_EQ(::write(master, held.data(), held.size()), static_cast<ssize_t>(held.size()));
  for (int i = 0; i < 100 && BufferedBytes() == 0; ++i) ::usleep(5000);
  SetLine(3, 9600, 8, 1, 'N');
  EXPECT_EQ(take(held.size()), held);
  // Another speed: what came at the old one is dropped.
  ASSERT_EQ(::write(master, held.data(), held.size()), static_cast<ssize_t>(held.size()));
  for (int i = 0; i < 100 && BufferedBytes() == 0; ++i) ::usleep(5000);
  SetLine(3, 4800, 8, 1, 'N');
  EXPECT_EQ(BufferedBytes(), 0u);
  ClosePort();
  ::close(master);
}

// A device that goes away (a USB adapter pulled) and comes back under the
// same name is opened again and received from.
TEST(SerialPortPty, VanishedDeviceIsOpenedAgainWhenItComesBack) {
  InitPortTable();
  char dir[] = "/tmp/serial-reconnect-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  // The port is opened through a link, so that a second pseudo-terminal with another path can
  // later appear under the same name.
  const std::string link = std::string(dir) + "/COM4";
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::symlink(::ttyname(slave), link.c_str()), 0);
  ::close(slave);
  ::setenv("DIREZAR_COM4", link.c_str(), 1);
  ASSERT_TRUE(OpenPort(4)) << OpenFailureText();
  ::close(master);
  uint8_t status = 0;
  for (int i = 0; i < 200 && status == 0; ++i) {
    ::usleep(10000);
    status = TakeLineStatus();
  }
  EXPECT_EQ(status, kLsrDeviceLost);
  int master2 = -1, slave2 = -1;
  // The new device is created first and the link is then moved to it; symlink fails if the old
  // link still exists.
  ASSERT_EQ(::openpty(&master2, &slave2, nullptr, nullptr, nullptr), 0);
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink(::ttyname(slave2), link.c_str()), 0);
  ::close(slave2);
  std::string got;
  // The reader looks for the device once a second: write until some arrive.
  for (int i = 0; i < 400 && got.find("back") == std::string::npos; ++i) {
    // Writes every 200 ms, for about four seconds at most.
    if (i % 20 == 0) (void)!::write(master2, "back", 4);
    ::usleep(10000);
    while (BufferedBytes() != 0) got.push_back(static_cast<char>(ReadByte()));
  }
  // Searches instead of comparing, since several copies may arrive and the flush at the open may
  // cut into the first.
  EXPECT_NE(got.find("back"), std::string::npos);
  ClosePort();
  ::close(master2);
  ::unlink(link.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace pbx
