/*
 * Runs the program from start-up to quit inside the test process, with real files in a temporary
 * directory and a scripted console. A test writes its configuration and charge files, installs the
 * console, fills steps_ with the expected texts and their keys, and then calls StartUp, Main,
 * CommandLoopPass or QuitMenu. While the program waits for input, the idle handler records the
 * screen in shots_ and answers with a matching step. An exit is thrown as an exception, so that
 * RunUntilExit can return its code.
 */
#include "reports/printer.h"
#include "screen/program_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/command_line.h"
#include "config/config.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "screen/command_loop.h"
#include "screen/list_view.h"
#include "screen/settings.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace screen {
namespace {

// Thrown by the exit handler in place of ending the process, which would take the whole test run
// with it. Code that may exit has to run inside RunUntilExit, the only place that catches it.
struct ProgramEnded {
  int code;
};

// A working directory on disk and the program's start on the test console.
// Each wait for input is answered by the first step whose text is on screen
// (each step once); timed waits without a step run out on the fake clock.
class ProgramTest : public ::testing::Test {
 protected:
  struct Step {
    const char* text;
    ui::Key key;
  };

  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal. The program opens its files by relative names, which is why the
    // working directory is changed as well.
    char tmpl[] = "/tmp/direzar_main_XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    ui::SetExitHandler([](int code) { throw ProgramEnded{code}; });
  }
  void TearDown() override {
    ui::SetExitHandler(nullptr);
    // The directory is left before it is removed. The resets after that are needed because store,
    // configuration and options are global and would carry over into the next test.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
    records::ResetStore();
    config::ResetConfig();
    config::ResetOptions();
  }

  ui::TestConsole& Console(int rows = 25) {
    console_ = &ui::InstallTestConsole(rows);
    // One wait gets at most one key. The steps are searched in list order, so of two steps with
    // the same text the earlier one answers first. The handler returns right after the erase,
    // which invalidates the iterator.
    console_->on_idle = [this](ui::TestConsole& c) {
      const std::string screen = c.ScreenText();
      shots_.push_back(screen);
      for (auto it = steps_.begin(); it != steps_.end(); ++it) {
        if (screen.find(it->text) != std::string::npos) {
          c.PushKey(it->key);
          steps_.erase(it);
          return;
        }
      }
    };
    return *console_;
  }

  void WriteCalls(const char* name, int n) {
    std::string bytes;
    for (int i = 1; i <= n; ++i) {
      records::ChargeRecord r;
      r.kind = 'G';
      r.subscriber = 21;
      // The day doubles as the record's number and makes the last line recognisable on screen. It
      // is not limited to real dates: 40 calls end with day 40.
      r.day = static_cast<uint8_t>(i);
      r.month = 3;
      r.year = 26;
      r.hour = 9;
      r.minute = 7;
      r.number = "0999123456";
      r.units = 10;
      r.amount = 120;
      uint8_t rec[records::ChargeRecord::kEncodedLength];
      r.EncodeTo(rec);
      bytes.append(reinterpret_cast<char*>(rec), sizeof rec);
    }
    std::ofstream(name, std::ios::binary) << bytes;
  }

  void WriteConfig(config::Config c, bool damage = false) {
    // The checksum has to be in place before encoding. The damage flips one bit of the encoded
    // bytes afterwards, so the stored checksum no longer fits them.
    config::ConfigChecksum(c);
    std::string bytes(config::Config::kEncodedLength, '\0');
    c.EncodeTo(reinterpret_cast<uint8_t*>(bytes.data()));
    if (damage) bytes[100] ^= 0x01;
    std::ofstream("DIREZAR.DAT", std::ios::binary) << bytes;
  }

  // Start-up as Main runs it, up to the command loop.
  void StartUp(std::vector<std::string> args = {}) {
    InitProgramState();
    ui::ClrScr();
    std::vector<char*> argv{const_cast<char*>("direzar")};
    // argv points into the strings of args, which the function holds as its own copy, so they stay
    // alive and writable while the command line is parsed.
    for (auto& a : args) argv.push_back(a.data());
    ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    LoadConfig();
    StartUpAfterConfig();
  }

  // Searches the screens of all waits recorded so far, not just the current one, so a message that
  // has since been closed is still found.
  bool Shown(const std::string& text) const {
    for (const auto& s : shots_) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }

  int RunUntilExit(const std::function<void()>& body) {
    try {
      body();
    } catch (const ProgramEnded& e) {
      return e.code;
    }
    // -1 tells that the body returned without asking for an exit.
    return -1;
  }

  std::vector<Step> steps_;
  std::vector<std::string> shots_;
  ui::TestConsole* console_ = nullptr;

 private:
  std::filesystem::path dir_, old_cwd_;
};

// High resolution is on by default, so tests for the 25-row layout have to switch it off.
config::Config LowResConfig() {
  config::Config c = config::DefaultConfig();
  c.HiRes = false;
  return c;
}

TEST_F(ProgramTest, StartUpShowsTitleAndTheEndOfTheList) {
  WriteConfig(LowResConfig());
  WriteCalls("VELANOX.GEB", 12);
  ui::TestConsole& c = Console();
  StartUp();
  DrawScreen();
  ui::FlushScreen();
  EXPECT_NE(c.RowText(2).find("Gebührenauswertung für Velanox (Linux)   Version: 5.33 von RQ3VEX"),
            std::string::npos)
      << c.RowText(2);
  EXPECT_NE(c.RowText(5).find("Typ   Tln     Datum/Uhrzeit"), std::string::npos);
  EXPECT_EQ(records::Store().Count, 12);
  // A page has 10 lines here, so the last page of 12 records starts at 12 - 10 + 1 = 3. The sum is
  // 12 * 1.20 = 14.40.
  EXPECT_EQ(records::List().TopLine, 3);
  EXPECT_EQ(records::List().BottomLine, 12);
  EXPECT_NE(c.RowText(16).find("12. 3.26"), std::string::npos) << c.RowText(16);
  EXPECT_NE(c.RowText(18).find("Gebührensumme =         14.40 DM"), std::string::npos)
      << c.RowText(18);
  // The mouse counts 8 units per screen row from 0, so the menu bar in row 23 is the lowest row it
  // reaches: (23 - 1) * 8 = 176.
  EXPECT_EQ(ui::Mouse().limit_y1, 22 * 8);
}

TEST_F(ProgramTest, HighResolutionOnFiftyRows) {
  WriteConfig(config::DefaultConfig());  // HiRes is on by default
  WriteCalls("VELANOX.GEB", 40);
  ui::TestConsole& c = Console(50);
  StartUp();
  DrawScreen();
  ui::FlushScreen();
  EXPECT_EQ(ui::ScreenRows(), 50);
  EXPECT_EQ(records::PageLines(), 35);
  // 40 - 35 + 1 = 6. The list fills rows 7 to 41, and with the menu bar in row 48 the mouse limit
  // is 47 * 8 = 376.
  EXPECT_EQ(records::List().TopLine, 6);
  EXPECT_EQ(ui::Mouse().limit_y1, 376);
  EXPECT_NE(c.RowText(41).find("40. 3.26"), std::string::npos) << c.RowText(41);
  EXPECT_NE(c.RowText(43).find("Gebührensumme ="), std::string::npos);
  EXPECT_NE(c.RowText(48).find(" Quit  │"), std::string::npos);
}

TEST_F(ProgramTest, DamagedConfigurationEndsWithExitCode1) {
  WriteConfig(LowResConfig(), /*damage=*/true);
  WriteCalls("VELANOX.GEB", 1);
  Console();
  char name[] = "direzar";
  char* argv[] = {name};
  // Main is called instead of StartUp, so the exit code is that of the complete program.
  const int code = RunUntilExit([&] { Main(1, argv); });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Shown("[41] Prüfsumme in der Konfigurationsdatei falsch"));
}

TEST_F(ProgramTest, FirstStartShowsItsHelpAndOpensTheConfiguration) {
  // Neither a configuration nor a charge file is written, which is what makes this a first start.
  ui::TestConsole& c = Console(50);
  steps_ = {{"Datei nicht gefunden!", ui::kEnter},
            {"INSTALLATION:", ui::kEnter},
            {"#81nn - für den Teilnehmer nn", ui::kEnter},
            {"Keine Kurzwahldaten gefunden", ui::kEnter},
            {"Bitte Einstellungen ändern.", ui::kEnter}};
  StartUp();
  EXPECT_TRUE(Shown("*.**"));
  EXPECT_TRUE(config::FirstStart);
  CommandLoopPass();
  EXPECT_FALSE(config::FirstStart);
  EXPECT_TRUE(Shown("Konfiguration"));
  // A step is erased once it has been used, so an empty list proves that each of the five messages
  // was on screen.
  EXPECT_TRUE(steps_.empty());
  // The first start created the default charge file; nothing is in it.
  EXPECT_TRUE(std::filesystem::exists("VELANOX.GEB"));
  DrawScreen();
  ui::FlushScreen();
  EXPECT_NE(c.RowText(7).find("Keine Einträge darstellbar..."), std::string::npos);
}

TEST_F(ProgramTest, QuitWithComPortShowsTheReminderUnlessKit) {
  struct Case {
    std::vector<std::string> args;
    bool reminder;
  } cases[] = {{{}, true}, {{"/KIT"}, false}, {{"/gorts"}, false}};
  for (const Case& k : cases) {
    config::Config cfg = LowResConfig();
    cfg.ComPort = 2;
    WriteConfig(cfg);
    WriteCalls("VELANOX.GEB", 2);
    // Without this, the reminder recorded in the first case would be found again in the following
    // ones.
    shots_.clear();
    Console();
    // The second step is used only if the reminder appears; otherwise it is left over and replaced
    // by the next case's steps.
    steps_ = {{"Quit - Menü", 'Q'}, {"Erinnerung", ui::kEnter}};
    StartUp(k.args);
    const int code = RunUntilExit([] { QuitMenu(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Shown("Bitte vergessen Sie nicht Ihre Anlage"), k.reminder)
        << (k.args.empty() ? "" : k.args[0]);
    EXPECT_FALSE(Shown(">> Abfrage <<"));
    config::ResetOptions();
  }
}

TEST_F(ProgramTest, ChangedConfigurationIsSavedOnYes) {
  WriteConfig(LowResConfig());
  WriteCalls("VELANOX.GEB", 1);
  Console();
  StartUp();
  config::Cfg().Currency.Set("EU");
  // The currency is set directly in the configuration, so the flag that makes quitting ask about
  // saving is set by hand.
  config::ConfigChanged = true;
  steps_ = {{"Quit - Menü", 'Q'}, {"Konfiguration/Projekt geändert. Speichern (J/N) ? ", 'J'}};
  EXPECT_EQ(RunUntilExit([] { QuitMenu(); }), 0);
  std::ifstream in("DIREZAR.DAT", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), config::Config::kEncodedLength);
  // The currency is stored as a length byte followed by its letters. The literal is split because
  // E is a hexadecimal digit and would otherwise be read as part of the escape.
  EXPECT_EQ(bytes.substr(config::offset::kCurrency, 3), std::string("\x02"
                                                                    "EU",
                                                                    3));
}

// The echo's spooler job ends at quit; a spooler that fails says so at its
// close, and that is shown before the program ends.
TEST_F(ProgramTest, QuitClosesThePrinterEchoAndReportsItsError) {
  WriteConfig(LowResConfig());
  WriteCalls("VELANOX.GEB", 1);
  ::setenv("DIREZAR_LPT1", "|cat >/dev/null; exit 3", 1);
  Console();
  StartUp();
  // The first line opens the job and succeeds, since the command fails only after it has read its
  // input. The error therefore appears at the close during quitting, and the program's exit code
  // stays 0.
  ASSERT_EQ(reports::PrinterEchoLine(0, "G 21 0301234567"), 0);
  ASSERT_TRUE(reports::PrinterEchoOpen());
  steps_ = {{"Quit - Menü", 'Q'}, {"DOS - Fehler", ui::kEnter}};
  EXPECT_EQ(RunUntilExit([] { QuitMenu(); }), 0);
  EXPECT_FALSE(reports::PrinterEchoOpen());
  EXPECT_EQ(ui::TakeShownDosErrors().size(), 1u);
}

TEST_F(ProgramTest, SwitchingTheChargeFileKeepsTheFilter) {
  WriteConfig(LowResConfig());
  WriteCalls("A.GEB", 2);
  WriteCalls("B.GEB", 5);
  Console();
  // With two charge files and none of the default name, the selection opens at start-up.
  steps_ = {{"File-Auswahl", ui::kEnter}};  // the first file at start-up
  StartUp();
  ASSERT_EQ(records::Store().FileName, "A.GEB");
  records::Filter().ShowK = false;
  steps_ = {{"Quit - Menü", 'W'}, {"File-Auswahl", ui::kDown}, {"File-Auswahl", ui::kEnter}};
  // Choosing W returns to the caller instead of exiting, so RunUntilExit is not needed.
  QuitMenu();
  EXPECT_EQ(records::Store().FileName, "B.GEB");
  EXPECT_EQ(records::Store().Count, 5);
  // All records are of kind G, so the filter that hides K leaves the five of them visible.
  EXPECT_EQ(records::Store().VisibleCount, 5);
  EXPECT_FALSE(records::Filter().ShowK);
  // The frame and the title stay; only the list area was cleared.
  EXPECT_EQ(ui::GetCell(1, 1).ch, 0xC9);
  EXPECT_NE(ui::TestConsole::LiveRow(2).find("Gebührenauswertung"), std::string::npos);
}

}  // namespace
}  // namespace screen
