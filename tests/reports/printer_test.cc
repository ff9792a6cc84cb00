#include "reports/printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "config/config.h"
#include "tests/reports/report_fixture.h"

namespace reports::testing {
namespace {

class PrinterTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    ResetPrinter();
    config::Working().printer_device = "LPT";
    ::unsetenv("DIREZAR_PRINT_ENCODING");
  }
  void TearDown() override {
    ResetPrinter();
    if (!saved_path_.empty()) ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("DIREZAR_LPT1");
    ::unsetenv("DIREZAR_LPT2");
    ReportsTest::TearDown();
  }
  // Makes PATH hold only a directory with fake spooler commands of these
  // names; each writes its arguments to "argv" and its input to "spooled".
  void FakeCommands(std::initializer_list<const char*> names) {
    if (saved_path_.empty()) saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const std::string bin = dir_ + "/bin-" + std::to_string(++bin_count_);
    ::mkdir(bin.c_str(), 0755);
    for (const char* name : names) {
      const std::string path = bin + "/" + name;
      WriteFile(path, "#!/bin/sh\necho \"${0##*/}\" \"$@\" > " + dir_ + "/argv\n/bin/cat > " + dir_ +
                          "/spooled\n");
      ::chmod(path.c_str(), 0755);
    }
    ::setenv("PATH", bin.c_str(), 1);
  }
  std::string saved_path_;
  int bin_count_ = 0;
  // A spooler script that counts its jobs in "jobs" and appends what it gets
  // to "spooled"; "exit_code" is its exit status.
  std::string Spooler(int exit_code = 0) {
    const std::string path = dir_ + "/spool.sh";
    WriteFile(path, "#!/bin/sh\necho job >> " + dir_ + "/jobs\ncat >> " + dir_ + "/spooled\nexit " +
                        std::to_string(exit_code) + "\n");
    ::chmod(path.c_str(), 0755);
    return "|" + path;
  }
};

TEST(PrinterStatus, BiosStatusBytesGiveThePrinterStates) {
  const struct {
    uint8_t s;
    int state;
  } cases[] = {{0x90, 0},   {0x97, 0},   {0xD0, 549}, {0xC8, 501}, {0xC0, 501}, {0xB0, 502},
               {0x02, 505}, {0x00, 503}, {0x01, 503}, {0x06, 503}, {0x80, 503}, {0x30, 504},
               {0x98, 549}, {0x10, 549}, {0xF8, 549}};
  for (const auto& c : cases) EXPECT_EQ(PrinterStateFromBiosStatus(c.s), c.state) << int(c.s);
  // The port register of a ready printer (not busy, acknowledge and error
  // lines high, selected) is the BIOS byte 90h; busy and paper out differ.
  EXPECT_EQ(PrinterStateFromBiosStatus(BiosStatusFromPortStatus(0xD8)), 0);
  EXPECT_EQ(PrinterStateFromBiosStatus(BiosStatusFromPortStatus(0xF8)), 502);
  EXPECT_EQ(PrinterStateFromBiosStatus(BiosStatusFromPortStatus(0xC8)), 503);  // not selected
}

TEST_F(PrinterTest, FileDestinationIsReplacedByEveryPrintout) {
  config::Working().printer_device = "DIREZAR.PRN";
  WriteFile("DIREZAR.PRN", "older printout that is much longer\r\n");
  for (const char* text : {"erste", "zweite"}) {
    ASSERT_EQ(PrinterOpen(2), 0);
    EXPECT_TRUE(PrinterIsOpen());
    PrinterLine(text);
    PrinterFormFeed();
    EXPECT_EQ(PrinterIoResult(), 0);
    EXPECT_EQ(PrinterClose(), 0);
    EXPECT_FALSE(PrinterIsOpen());
    EXPECT_EQ(ReadFile("DIREZAR.PRN"), std::string(text) + "\r\n\x0c");
  }
}

TEST_F(PrinterTest, PortsAndDestinationsThatCannotPrint) {
  EXPECT_EQ(PrinterOpen(3), 550);
  EXPECT_EQ(PrinterOpen(-1), 550);
  ::setenv("DIREZAR_LPT1", "|no-such-spooler-here -l", 1);
  EXPECT_EQ(PrinterOpen(0), 504);
  ::setenv("DIREZAR_LPT1", "|", 1);
  EXPECT_EQ(PrinterOpen(0), 504);
  ::setenv("DIREZAR_LPT2", "/dev/no-such-lp9", 1);
  EXPECT_EQ(PrinterOpen(1), 505);
  EXPECT_FALSE(PrinterIsOpen());
  // Writing without an open channel is an error, not a crash.
  PrinterLine("x");
  EXPECT_EQ(PrinterIoResult(), 103);
  // The default of LPT2 is the first parallel port.
  ::unsetenv("DIREZAR_LPT2");
  struct stat st;
  if (::stat("/dev/lp0", &st) != 0) {
    EXPECT_EQ(PrinterOpen(1), 505);
  }
  // A file that cannot be created is the DOS code with its name.
  config::Working().printer_device = "no-dir/DIREZAR.PRN";
  EXPECT_EQ(PrinterOpen(2), 3);
}

TEST_F(PrinterTest, SpoolerGetsTheWholePrintoutAsOneJob) {
  ::setenv("DIREZAR_LPT1", Spooler().c_str(), 1);
  ASSERT_EQ(PrinterOpen(0), 0);
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "Zeile " + std::to_string(i) + "\r\n";
  PrinterWrite(big);
  PrinterFormFeed();
  EXPECT_EQ(PrinterClose(), 0);
  EXPECT_EQ(ReadFile("jobs"), "job\n");
  EXPECT_EQ(ReadFile("spooled"), big + "\x0c");
}

TEST_F(PrinterTest, SpoolerFailuresAreReportedNeverSuccess) {
  // Exit status at the close.
  ::setenv("DIREZAR_LPT1", Spooler(3).c_str(), 1);
  ASSERT_EQ(PrinterOpen(0), 0);
  PrinterLine("kurz");
  EXPECT_EQ(PrinterIoResult(), 0);  // still in the buffer
  EXPECT_EQ(PrinterClose(), 29);
  // A spooler that reads nothing: the writes break the pipe; SIGPIPE must
  // not end the program.
  ::setenv("DIREZAR_LPT1", "|true", 1);
  ASSERT_EQ(PrinterOpen(0), 0);
  for (int i = 0; i < 200 && PrinterIoResult() == 0; ++i) PrinterWrite(std::string(10000, 'x'));
  EXPECT_EQ(PrinterIoResult(), 29);
  EXPECT_EQ(PrinterClose(), 29);
  // A device that takes nothing (a full disk, a printer without paper).
  ::setenv("DIREZAR_LPT2", "/dev/full", 1);
  ASSERT_EQ(PrinterOpen(1), 0);
  PrinterLine("x");
  EXPECT_EQ(PrinterClose(), 502);
  config::Working().printer_device = "/dev/full";
  ASSERT_EQ(PrinterOpen(2), 0);
  PrinterLine("x");
  EXPECT_EQ(PrinterClose(), 101);
}

TEST_F(PrinterTest, Utf8EncodingKeepsControlBytes) {
  config::Working().printer_device = "DIREZAR.PRN";
  const std::string line = "Geb\x81hren \xc4\xc4 \xe1";  // CP437 ü, ─, ß
  ASSERT_EQ(PrinterOpen(2), 0);
  PrinterLine(line);
  PrinterFormFeed();
  ASSERT_EQ(PrinterClose(), 0);
  EXPECT_EQ(ReadFile("DIREZAR.PRN"), line + "\r\n\x0c");
  ::setenv("DIREZAR_PRINT_ENCODING", "utf8", 1);
  ASSERT_EQ(PrinterOpen(2), 0);
  PrinterLine(line);
  PrinterFormFeed();
  ASSERT_EQ(PrinterClose(), 0);
  EXPECT_EQ(ReadFile("DIREZAR.PRN"), "Gebühren ── ß\r\n\x0c");
  // Other control bytes would make a text queue take the printout for a
  // file it cannot print, or drive the printer: they print as their glyphs.
  ASSERT_EQ(PrinterOpen(2), 0);
  PrinterWrite("\x01\x1b[1m\x7f\tx\r\n");
  ASSERT_EQ(PrinterClose(), 0);
  EXPECT_EQ(ReadFile("DIREZAR.PRN"), "☺←[1m⌂\tx\r\n");
}

TEST_F(PrinterTest, DefaultLpt1IsTheCupsClient) {
  ::unsetenv("DIREZAR_LPT1");
  const std::string line = "B\x81ro \xb3\xc4";  // CP437 ü, │, ─
  const struct {
    std::initializer_list<const char*> commands;
    const char* encoding;  // DIREZAR_PRINT_ENCODING, or none
    const char* argv;      // the command after its directory
    const char* spooled;
  } cases[] = {
      {{"lp", "lpr"}, nullptr, "lp -t DIREZAR -o document-format=text/plain", "Büro │─\r\n\x0c"},
      {{"lp"}, "utf8", "lp -t DIREZAR -o document-format=text/plain", "Büro │─\r\n\x0c"},
      {{"lp", "lpr"}, "cp437", "lp -t DIREZAR -o raw", "B\x81ro \xb3\xc4\r\n\x0c"},
      {{"lpr"}, nullptr, "lpr", "Büro │─\r\n\x0c"},
      {{"lpr"}, "cp437", "lpr -l", "B\x81ro \xb3\xc4\r\n\x0c"},
  };
  for (const auto& c : cases) {
    FakeCommands(c.commands);
    if (c.encoding != nullptr) ::setenv("DIREZAR_PRINT_ENCODING", c.encoding, 1);
    else ::unsetenv("DIREZAR_PRINT_ENCODING");
    ASSERT_EQ(PrinterOpen(0), 0) << c.argv;
    EXPECT_EQ(PrinterLabel(), "Printer");
    PrinterLine(line);
    PrinterFormFeed();
    ASSERT_EQ(PrinterClose(), 0) << c.argv;
    EXPECT_EQ(ReadFile("argv"), std::string(c.argv) + "\n");
    EXPECT_EQ(ReadFile("spooled"), c.spooled) << c.argv;
  }
  // Without a CUPS client the box names the command that is missing.
  FakeCommands({});
  ::unsetenv("DIREZAR_PRINT_ENCODING");
  EXPECT_EQ(PrinterOpen(0), 504);
  EXPECT_EQ(PrinterLabel(), "Printer (lp)");
  EXPECT_EQ(PrinterEchoLine(0, "G 21"), 504);
  EXPECT_EQ(PrinterLabel(), "Printer (lp)");
  // So does an explicit spooler command; a long path by its last part.
  ::setenv("DIREZAR_LPT1", "|no-such-spooler-here -x", 1);
  EXPECT_EQ(PrinterOpen(0), 504);
  EXPECT_EQ(PrinterLabel(), "Printer (no-such-spooler-here)");
  ::setenv("DIREZAR_LPT1", "|/opt/a-rather-long-directory-name/bin/myspool", 1);
  EXPECT_EQ(PrinterOpen(0), 504);
  EXPECT_EQ(PrinterLabel(), "Printer (myspool)");
  config::Working().printer_device = "no-dir/DIREZAR.PRN";
  EXPECT_EQ(PrinterOpen(2), 3);
  EXPECT_EQ(PrinterLabel(), "Printer");
}

TEST_F(PrinterTest, ExplicitDestinationsKeepCp437) {
  // A spooler of the user's own, and a printer on a device node or file.
  FakeCommands({"myspool"});
  ::setenv("DIREZAR_LPT1", "|myspool -P kasse", 1);
  ::setenv("DIREZAR_LPT2", (dir_ + "/lp-file").c_str(), 1);
  const std::string line = "B\x81ro \xb3\xc4";
  for (int port : {0, 1}) {
    ASSERT_EQ(PrinterOpen(port), 0);
    PrinterLine(line);
    PrinterFormFeed();
    ASSERT_EQ(PrinterClose(), 0);
  }
  EXPECT_EQ(ReadFile("argv"), "myspool -P kasse\n");
  EXPECT_EQ(ReadFile("spooled"), line + "\r\n\x0c");
  EXPECT_EQ(ReadFile("lp-file"), line + "\r\n\x0c");
  // Asked for, UTF-8 goes to them too.
  ::setenv("DIREZAR_PRINT_ENCODING", "utf8", 1);
  ASSERT_EQ(PrinterOpen(1), 0);
  PrinterLine(line);
  ASSERT_EQ(PrinterClose(), 0);
  EXPECT_EQ(ReadFile("lp-file"), "Büro │─\r\n");
}

TEST_F(PrinterTest, PrintoutEndsWithItsLastFormFeed) {
  config::Working().printer_device = "DIREZAR.PRN";
  const std::string big(20000, 'x');
  const struct {
    std::string written;
    std::string printed;
  } cases[] = {
      {"Seite 1\r\n\x0c\r\n", "Seite 1\r\n\x0c"},
      {"a\x0c\r\n\r\n\n", "a\x0c"},
      {"a\x0c\r\nb\r\n", "a\x0c\r\nb\r\n"},   // text after it is printed
      {"a\r\n\r\n", "a\r\n\r\n"},               // no form feed: as written
      {"a\x0c\x0c\r\n", "a\x0c\x0c"},
      {big + "\x0c" + std::string(9000, '\n'), big + "\x0c"},  // across the flushes
      {big + "\x0c" + std::string(9000, '\n') + "b", big + "\x0c" + std::string(9000, '\n') + "b"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(PrinterOpen(2), 0);
    for (size_t i = 0; i < c.written.size(); i += 7000) PrinterWrite(c.written.substr(i, 7000));
    ASSERT_EQ(PrinterClose(), 0);
    EXPECT_EQ(ReadFile("DIREZAR.PRN"), c.printed) << c.written.size();
  }
}

TEST_F(PrinterTest, EchoKeepsOneChannelWhileOn) {
  ::setenv("DIREZAR_LPT1", Spooler().c_str(), 1);
  EXPECT_EQ(PrinterEchoLine(0, "G 21 eins"), 0);
  EXPECT_TRUE(PrinterEchoOpen());
  EXPECT_EQ(PrinterEchoLine(0, "G 22 zwei"), 0);
  EXPECT_EQ(PrinterEchoStop(), 0);
  EXPECT_FALSE(PrinterIsOpen());
  EXPECT_EQ(ReadFile("jobs"), "job\n");
  EXPECT_EQ(ReadFile("spooled"), "G 21 eins\r\nG 22 zwei\r\n");
  // DIREZAR.PRN is appended to by the echo, emptied by a printout.
  config::Working().printer_device = "DIREZAR.PRN";
  WriteFile("DIREZAR.PRN", "alt\r\n");
  EXPECT_EQ(PrinterEchoLine(2, "neu"), 0);
  EXPECT_EQ(ReadFile("DIREZAR.PRN"), "alt\r\nneu\r\n");  // flushed per line
  // A printout in between ends the echo's channel; the echo opens anew.
  ASSERT_EQ(PrinterOpen(2), 0);
  PrinterLine("Liste");
  ASSERT_EQ(PrinterClose(), 0);
  EXPECT_EQ(PrinterEchoLine(2, "danach"), 0);
  EXPECT_EQ(PrinterEchoStop(), 0);
  EXPECT_EQ(ReadFile("DIREZAR.PRN"), "Liste\r\ndanach\r\n");
}

TEST_F(PrinterTest, EchoErrorComesOnceAndClosesTheChannel) {
  config::Working().printer_device = "/dev/full";
  EXPECT_EQ(PrinterEchoLine(2, "eins"), 101);
  EXPECT_FALSE(PrinterIsOpen());
  EXPECT_EQ(PrinterEchoStop(), 0);
  ::setenv("DIREZAR_LPT1", "|no-such-spooler-here", 1);
  config::Working().printer_device = "LPT";
  EXPECT_EQ(PrinterEchoLine(0, "eins"), 504);
  EXPECT_FALSE(PrinterIsOpen());
}

}  // namespace
}  // namespace reports::testing
