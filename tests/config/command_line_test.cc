// The command-line switches and the help text.
#include "config/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/cp437.h"
#include "ui/screen.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace config {
namespace {

// Thrown in place of ending the process, so a test outlives a program exit and can still check the
// exit code.
struct ProgramEnded {
  int code;
};
void ThrowOnExit(int code) { throw ProgramEnded{code}; }

class CommandLineTest : public ::testing::Test {
 protected:
  // The exit handler must be in place before a test parses anything, since the help path ends the
  // program.
  void SetUp() override {
    console_ = &ui::InstallTestConsole();
    ui::InitUiState();
    ResetOptions();
    ui::SetExitHandler(ThrowOnExit);
  }
  void TearDown() override {
    ui::SetExitHandler(nullptr);
    // The hook may hold a lambda that captured a test's locals by reference, so it must not
    // outlive the test body.
    console_->on_idle = nullptr;
    ResetOptions();
  }
  // Parses; the exit code when the program was ended, else -1.
  int Parse(const std::vector<std::string>& params) {
    try {
      ParseCommandLine(params);
    } catch (const ProgramEnded& e) {
      return e.code;
    }
    // -1 means that parsing returned normally; the help path gives 1, so the two can't be
    // confused.
    return -1;
  }
  ui::TestConsole* console_ = nullptr;
};

TEST_F(CommandLineTest, SwitchesAreFoundInTheJoinedUpperCasedText) {
  // Three of the flags start true and are turned off by their switch; only kit_only starts false
  // and is turned on.
  struct Case {
    std::vector<std::string> params;
    bool cts_check, rts_control, kit_only, use_fifo;
  } cases[] = {
      {{}, true, true, false, true},
      {{"/kit", "/nocts"}, false, true, true, true},
      {{"NOFIFO"}, true, true, false, false},
      {{"/GORTS"}, true, false, false, true},
      {{"/NOCTS", "/GORTS/KIT"}, false, false, true, true},  // 10 characters: all kept
      {{"/NOCTS/GORTS/KIT"}, false, true, false, true},     // only "/NOCTS/GOR" remains
      {{"NOC", "TS"}, false, true, false, true},      // joined without separator
      {{"/XXXXXXXXXNOCTS"}, true, true, false, true},  // cut after 10 characters
      {{"/nofifo", "/kit", "/gorts", "/nocts"}, false, false, true, false},
      {{"/FIFO", "/CTS"}, true, true, false, true},
  };
  for (const Case& k : cases) {
    // The options are shared state, so without this reset a switch from one case would still be
    // set in the next.
    ResetOptions();
    ASSERT_EQ(Parse(k.params), -1);
    const CommandLineOptions& o = Options();
    std::string label;
    for (const std::string& p : k.params) label += p + " ";
    EXPECT_EQ(o.CtsCheck, k.cts_check) << label;
    EXPECT_EQ(o.RtsControl, k.rts_control) << label;
    EXPECT_EQ(o.KitOnly, k.kit_only) << label;
    EXPECT_EQ(o.UseFifo, k.use_fifo) << label;
  }
}

TEST_F(CommandLineTest, JoinedTextIsCutPerParameterAndUpperCasedTheGermanWay) {
  // The first parameter keeps 10 characters, "/ABCDEFGHI", and "ZZ" follows directly.
  EXPECT_EQ(JoinedParameters({"/abcdefghijkl", "zz"}), "/ABCDEFGHIZZ");
  EXPECT_EQ(JoinedParameters({"/grün"}), ui::Cp("/GRÜN"));
  // Nine parameters of 10 characters would make 90; the joined text stops at 80.
  EXPECT_EQ(JoinedParameters(std::vector<std::string>(9, "0123456789")).size(), 80u);
}

TEST_F(CommandLineTest, HelpIsShownAndEndsWithExitCodeOne) {
  // The last pair joins to "/KITH", so a bare "h" behind another switch is enough to bring up the
  // help.
  for (const std::vector<std::string>& params :
       {std::vector<std::string>{"/HILFE"}, {"/help"}, {"-?"}, {"/kit", "h"}}) {
    std::vector<std::string> shown;
    // Runs while the program waits for a key: it copies rows 1 to 16, then pushes the key that
    // ends the wait. Row r lands in shown[r - 1].
    console_->on_idle = [&](ui::TestConsole& c) {
      for (int r = 1; r <= 16; ++r) {
        std::string row = c.RowText(r);
        // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        row.erase(row.find_last_not_of(' ') + 1);
        shown.push_back(row);
      }
      c.PushKey(' ');
    };
    ui::ResetScreen();
    EXPECT_EQ(Parse(params), 1) << params[0];
    ASSERT_GE(shown.size(), 16u) << params[0];
    EXPECT_EQ(shown[1].find("Parameterhilfe zum Gebührenprogramm von RQ3VEX"), 17u);
    EXPECT_EQ(shown[3], "   Sie können das Programm mit folgenden Parametern aufrufen:");
    EXPECT_EQ(shown[5], "        /NOCTS   - Keine Überprüfung auf CTS durch die Anlage");
    EXPECT_EQ(shown[8], "        /NoFIFO  - FIFO im UART 16550 abschalten");
    EXPECT_EQ(shown[12], "   weiter mit beliebiger Taste...");
  }
}

TEST_F(CommandLineTest, HelpWaitsAtMostFifteenSeconds) {
  console_->on_idle = nullptr;  // no key comes: the wait ends by time-out
  const int32_t before = ui::SecondsOfYear();
  EXPECT_EQ(Parse({"?"}), 1);
  // The clock is read in whole seconds, so a wait of 15 may show as 16.
  EXPECT_GE(ui::SecondsOfYear() - before, 15);
  EXPECT_LE(ui::SecondsOfYear() - before, 16);
}

TEST_F(CommandLineTest, HelpLinesAreBrightForHeadingAndOptions) {
  ui::SetTextAttr(0x07);
  console_->on_idle = [](ui::TestConsole& c) { c.PushKey(' '); };
  ASSERT_EQ(Parse({"?"}), 1);
  // The attribute found at the start is normal text; bright adds the intensity bit.
  EXPECT_EQ(console_->AttrAt(18, 2), 0x0F);   // heading
  EXPECT_EQ(console_->AttrAt(17, 2), 0x07);   // the cells left of it are not written
  // Eight blanks precede the switch, so it starts in column 9; its explanation starts in column
  // 20.
  EXPECT_EQ(console_->AttrAt(9, 6), 0x0F);    // "/NOCTS"
  EXPECT_EQ(console_->AttrAt(20, 6), 0x07);   // its explanation
  EXPECT_EQ(console_->AttrAt(4, 4), 0x07);    // "Sie können ..."
}

TEST(CommandLineHelpText, TerminalOutputIsUtf8WithBoldOnlyWhenAsked) {
  for (bool bold : {false, true}) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    WriteHelpText(f, bold);
    std::rewind(f);
    std::string text;
    // ch is an int so that EOF stays distinct from every byte value, UTF-8 bytes included.
    for (int ch; (ch = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(f);
    EXPECT_NE(text.find("Überprüfung"), std::string::npos);
    EXPECT_NE(text.find("Die Kombination von mehreren Parametern ist ebenfalls möglich.\n"),
              std::string::npos);
    // The bold sequence encloses the leading blanks and the switch, and is reset before the
    // explanation.
    EXPECT_EQ(text.find("\x1b[1m        /KIT\x1b[0m     - Kein Datenempfang") != std::string::npos,
              bold);
    // Plain output must not contain a single escape byte, in any line.
    EXPECT_EQ(text.find('\x1b') == std::string::npos, !bold);
  }
}

}  // namespace
}  // namespace config
