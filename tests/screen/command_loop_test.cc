#include "config/command_line.h"
#include "config/config.h"
#include "pbx/link_flags.h"
#include "pbx/reception.h"
#include "pbx/serial_port.h"
#include "screen/command_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_file.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "screen/list_view.h"
#include "screen/loop_state.h"
#include "screen/program_main.h"
#include "tests/screen/screen_fixture.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/keys.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace screen {
namespace {

using records::ChargeRecord;

struct ProgramEnded {
  int code;
};

ChargeRecord Call(int units) {
  ChargeRecord r;
  r.kind = 'G';
  r.subscriber = 21;
  r.day = 5;
  r.month = 3;
  r.year = 97;
  r.hour = 9;
  r.minute = 7;
  r.number = "0891234567";
  r.units = static_cast<uint16_t>(units);
  r.amount = static_cast<uint32_t>(units * 12);
  return r;
}

class CommandLoopTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    char tmpl[] = "/tmp/direzar_loop_XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    ui::SetExitHandler([](int code) { throw ProgramEnded{code}; });
    records::InitLogImportDue();
    ui::DrawMainFrame(ui::Cp("Titel"), "5.33");
    DrawHeader();
  }
  void TearDown() override {
    ui::SetExitHandler(nullptr);
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
    ScreenFixture::TearDown();
  }

  void AddCalls(int n) {
    for (int i = 1; i <= n; ++i) AddRecord(Call(i));
    records::RebuildView();
  }

  // Writes a charge file of n calls, makes it current and loads it.
  void LoadFileOfCalls(int n) {
    std::string bytes;
    for (int i = 1; i <= n; ++i) {
      uint8_t rec[ChargeRecord::kEncodedLength];
      Call(i).EncodeTo(rec);
      bytes.append(reinterpret_cast<char*>(rec), sizeof rec);
    }
    std::ofstream("TEST.GEB", std::ios::binary) << bytes;
    records::Store().FileName = "TEST.GEB";
    records::LoadChargeFile(false);
    records::RebuildView();
  }

  // Answers the waits for input: each step's key once its text is on screen.
  // Other waits get nothing: a timed one (a notice, a progress pause) runs
  // out on the fake clock. Records what was on screen at each wait.
  struct Step {
    const char* text;
    ui::Key key;
  };
  void Answer(std::vector<Step> steps) {
    steps_.assign(steps.begin(), steps.end());
    console().on_idle = [this](ui::TestConsole& c) {
      const std::string screen = c.ScreenText();
      shots_.push_back(screen);
      if (!steps_.empty() && screen.find(steps_.front().text) != std::string::npos) {
        c.PushKey(steps_.front().key);
        steps_.pop_front();
      }
    };
  }

  bool Shown(const std::string& text) const {
    for (const auto& s : shots_) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }

  int Top() const { return records::List().TopLine; }
  int Bottom() const { return records::List().BottomLine; }
  int MarkOf(int k) const { return records::VisibleNode(k).Mark(); }

  // Runs one pass of the loop for a key or a click pushed before.
  void Pass() { CommandLoopPass(); }

  std::deque<Step> steps_;
  std::vector<std::string> shots_;

 private:
  std::filesystem::path dir_, old_cwd_;
};

TEST_F(CommandLoopTest, PagingThroughTwentyFiveRecords) {
  AddCalls(25);
  EXPECT_EQ(Top(), 16);
  EXPECT_EQ(Bottom(), 25);
  console().PushKey(ui::kPgUp);
  Pass();
  EXPECT_EQ(Top(), 7);
  EXPECT_EQ(Bottom(), 16);
  console().PushKey(ui::kPgUp);
  Pass();
  EXPECT_EQ(Top(), 1);
  EXPECT_EQ(Bottom(), 10);
  // A third PgUp is no command at all: the loop keeps polling.
  EvaluateKey(ui::kPgUp);
  EXPECT_EQ(Loop().Command, kCmdNone);
  EvaluateKey(ui::kUp);
  EXPECT_EQ(Loop().Command, kCmdNone);

  struct Move {
    ui::Key key;
    int top, bottom;
  } moves[] = {
      {ui::kDown, 2, 11}, {ui::kPgDn, 11, 20}, {ui::kPgDn, 16, 25},
      {ui::kHome, 1, 10}, {ui::kEnd, 16, 25},  {ui::kUp, 15, 24},
  };
  for (const Move& s : moves) {
    console().PushKey(s.key);
    Pass();
    EXPECT_EQ(Top(), s.top) << s.key;
    EXPECT_EQ(Bottom(), s.bottom) << s.key;
  }
}

TEST_F(CommandLoopTest, ShortListHomeAndEnd) {
  AddCalls(4);
  Scroll(kCmdFirst);
  EXPECT_EQ(Top(), 1);
  EXPECT_EQ(Bottom(), 4);
  Scroll(kCmdLast);
  EXPECT_EQ(Top(), 1);
  EXPECT_EQ(Bottom(), 4);
}

TEST_F(CommandLoopTest, ScrollBarClicks) {
  AddCalls(25);  // 16-25 shown, thumb on the last list row (16)
  DrawScreen();
  struct Click {
    int row;
    int command;
  } clicks[] = {
      {6, kCmdLineUp},   // up arrow
      {17, kCmdNone},    // down arrow: already at the end
      {10, kCmdPageUp},  // between the up arrow and the thumb
      {16, kCmdNone},    // the thumb itself
  };
  for (const Click& c : clicks) {
    Loop().Command = kCmdNone;
    EvaluateLeftClick(78, c.row);
    EXPECT_EQ(Loop().Command, c.command) << "row " << c.row;
  }
  Scroll(kCmdFirst);
  DrawScreen();  // thumb on row 7
  Loop().Command = kCmdNone;
  EvaluateLeftClick(78, 12);
  EXPECT_EQ(Loop().Command, kCmdPageDown);
  Loop().Command = kCmdNone;
  EvaluateLeftClick(78, 17);
  EXPECT_EQ(Loop().Command, kCmdLineDown);
}

TEST_F(CommandLoopTest, MenuBarZonesAndSeparators) {
  struct Click {
    int col;
    int command;
  } clicks[] = {
      {2, kCmdQuit},   {8, kCmdQuit},         {9, kCmdNone},         {10, kCmdPrint},
      {20, kCmdPrint}, {21, kCmdNone},        {22, kCmdKit},         {26, kCmdKit},
      {27, kCmdNone},  {28, kCmdSplit},       {40, kCmdNone},        {41, kCmdFilter},
      {52, kCmdNone},  {53, kCmdExtras},      {63, kCmdNone},        {64, kCmdConfig},
      {74, kCmdNone},  {75, kCmdProgramInfo}, {80, kCmdProgramInfo},
  };
  for (const Click& c : clicks) {
    Loop().Command = kCmdNone;
    EvaluateLeftClick(c.col, 23);
    EXPECT_EQ(Loop().Command, c.command) << "column " << c.col;
  }
}

TEST_F(CommandLoopTest, KeysGiveTheirCommands) {
  AddCalls(25);
  struct Case {
    ui::Key key;
    int command;
  } cases[] = {
      {'q', kCmdQuit},
      {'D', kCmdPrint},
      {'i', kCmdKit},
      {'S', kCmdSplit},
      {'f', kCmdFilter},
      {'K', kCmdConfig},
      {'e', kCmdExtras},
      {'?', kCmdProgramInfo},
      {ui::kTab, kCmdInterfaceInfo},
      {ui::kEnter, kCmdMemoryInfo},
      {ui::kCtrlE, kCmdLastError},
      {ui::kF2, kCmdLastError},
      {ui::kF1, kCmdHelp},
      {ui::kEnd, kCmdNone},
      {'x', kCmdNone},
  };
  for (const Case& c : cases) {
    Loop().Command = kCmdNone;
    EvaluateKey(c.key);
    EXPECT_EQ(Loop().Command, c.command) << c.key;
  }
}

TEST_F(CommandLoopTest, PrinterEchoToggleBeepsEachTime) {
  console().PushKey(ui::kCtrlD);
  Pass();
  EXPECT_TRUE(pbx::Link().PrinterEcho);
  DrawScreen();
  EXPECT_TRUE(ui::GetCell(3, 20).attr & 0x80) << "the connection blinks";
  console().PushKey(ui::kCtrlD);
  Pass();
  EXPECT_FALSE(pbx::Link().PrinterEcho);
  EXPECT_EQ(console().beeps(), 2);
}

// Right click on record 3, Shift+right click on 7, Ctrl+right click on 5,
// then a plain right click on 9.
TEST_F(CommandLoopTest, MarkingWithTheRightButton) {
  AddCalls(10);
  auto row = [](int k) { return k + 6; };
  console().PushClick(ui::MouseButton::kButtonRight, 20, row(3));
  Pass();
  records::VisibleNode(10).SetMark(records::kMarkNew);
  console().PushClick(ui::MouseButton::kButtonRight, 20, row(7), ui::kShiftLeft);
  Pass();
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(MarkOf(k) == records::kMarkMarked, k >= 3 && k <= 7) << k;
  }
  EXPECT_EQ(MarkOf(10), records::kMarkNew) << "a range leaves the others alone";
  console().PushClick(ui::MouseButton::kButtonRight, 20, row(5), ui::kShiftCtrl);
  Pass();
  EXPECT_EQ(MarkOf(5), records::kMarkNormal);
  EXPECT_EQ(MarkOf(4), records::kMarkMarked);
  console().PushClick(ui::MouseButton::kButtonRight, 20, row(9));
  Pass();
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(MarkOf(k), k == 9 ? records::kMarkMarked : records::kMarkNormal) << k;
  }
  EXPECT_EQ(Loop().LastMarked, 9);
  // The marked line is drawn inverted.
  DrawScreen();
  EXPECT_EQ(ui::GetCell(4, row(9)).attr, 0x61);
}

TEST_F(CommandLoopTest, RightClicksOutsideTheListMarkNothing) {
  AddCalls(5);
  struct Click {
    int col, row;
  } clicks[] = {{20, 17}, {20, 18}, {20, 6}, {4, 8}, {75, 8}, {20, 12}};
  for (const Click& c : clicks) {
    Loop().Command = kCmdNone;
    MarkByRightClick(c.col, c.row, 0);
    EXPECT_EQ(Loop().Command, kCmdNone) << c.col << "," << c.row;
  }
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(MarkOf(k), records::kMarkNormal);
}

TEST_F(CommandLoopTest, MarkingFromTheKeyboard) {
  AddCalls(12);  // 3-12 shown
  console().PushKey(' ');
  Pass();
  EXPECT_EQ(View().CursorLine, 12) << "the first key only shows the cursor";
  DrawScreen();
  EXPECT_EQ(ui::GetCell(77, 16).ch, 0x10);
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(MarkOf(k), records::kMarkNormal);

  struct Press {
    ui::Key key;
    uint8_t shift;
  } presses[] = {{ui::kUp, 0},
                 {ui::kUp, 0},
                 {' ', 0},
                 {ui::kUp, 0},
                 {ui::kUp, 0},
                 {ui::kUp, 0},
                 {ui::kIns, ui::kShiftLeft}};
  for (const Press& s : presses) {
    console().PushKey(s.key, s.shift);
    Pass();
  }
  EXPECT_EQ(View().CursorLine, 7);
  for (int k = 1; k <= 12; ++k) {
    EXPECT_EQ(MarkOf(k) == records::kMarkMarked, k >= 7 && k <= 10) << k;
  }
  // Ins toggles the record at the cursor and moves on to the next one.
  console().PushKey(ui::kIns);
  Pass();
  EXPECT_EQ(MarkOf(7), records::kMarkNormal);
  EXPECT_EQ(View().CursorLine, 8);
  // Up at the top row of the page scrolls the list with the cursor.
  for (int i = 0; i < 6; ++i) {
    console().PushKey(ui::kUp);
    Pass();
  }
  EXPECT_EQ(View().CursorLine, 2);
  EXPECT_EQ(Top(), 2);
  // Esc hides the cursor; Up scrolls the list again.
  console().PushKey(ui::kEsc);
  Pass();
  EXPECT_EQ(View().CursorLine, 0);
  console().PushKey(ui::kUp);
  Pass();
  EXPECT_EQ(Top(), 1);
  // After a rebuild, which puts the list at its end, the cursor is back on the page.
  console().PushKey(' ');
  Pass();
  for (int i = 0; i < 9; ++i) {
    console().PushKey(ui::kUp);
    Pass();
  }
  EXPECT_EQ(View().CursorLine, 1);
  records::RebuildView();
  DrawScreen();
  EXPECT_EQ(View().CursorLine, 3);
  EXPECT_EQ(ui::GetCell(77, 7).ch, 0x10);
}

TEST_F(CommandLoopTest, ClickOnAnUnknownSubscriberShowsHint13) {
  ChargeRecord r = Call(3);
  r.subscriber = 5;  // "iS0"
  AddRecord(r);
  records::RebuildView();
  Loop().Command = kCmdNone;
  EvaluateLeftClick(10, 7);
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{13});
  EXPECT_EQ(Loop().Command, kCmdRedraw);
  // Below the last record nothing happens.
  Loop().Command = kCmdNone;
  EvaluateLeftClick(10, 8);
  EXPECT_EQ(Loop().Command, kCmdNone);
}

TEST_F(CommandLoopTest, KitWithFirmwareTwoShowsHint888Only) {
  CarryOut(kCmdKit);
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{888});
}

TEST_F(CommandLoopTest, HelpByPointerRow) {
  AddCalls(3);
  Answer({{"Hilfe", ui::kEnter}});
  console().PushMove(30, 5);
  console().PushKey(ui::kF1);
  Pass();
  EXPECT_TRUE(Shown("Diese Zeile ist die Kopfzeile"));
  EXPECT_FALSE(Shown("Allgemeine Hilfe"));
  EXPECT_EQ(ui::Ui().depth, 0);
}

TEST_F(CommandLoopTest, InformationWindows) {
  setenv("DIREZAR_COM2", "/dev/null", 1);
  setenv("DIREZAR_COM3", "/nonexistent/ttyX", 1);
  Answer({{"Memory - Info", ui::kEnter},
          {"Interface - Info", ui::kEnter},
          {"Programminformation", ui::kEnter}});
  CarryOut(kCmdMemoryInfo);
  CarryOut(kCmdInterfaceInfo);
  CarryOut(kCmdProgramInfo);
  unsetenv("DIREZAR_COM2");
  unsetenv("DIREZAR_COM3");
  ASSERT_EQ(shots_.size(), 3u);
  EXPECT_TRUE(Shown("Memory - Info"));
  EXPECT_TRUE(Shown("Frei für Einträge :  1200 Gebührensätze"));
  EXPECT_TRUE(Shown("Frei auf Disk     : "));
  EXPECT_TRUE(Shown("XMS-Memory        : nicht verfügbar"));
  EXPECT_TRUE(Shown("weiter mit beliebiger Taste..."));
  EXPECT_TRUE(Shown("Interface - Info"));
  // /dev/null is a character device but no terminal.
  EXPECT_TRUE(Shown("COM 2 : /dev/null")) << shots_[1];
  EXPECT_NE(shots_[1].find("/dev/null                  nicht vorhanden"), std::string::npos)
      << shots_[1];
  EXPECT_NE(shots_[1].find("/nonexistent/ttyX          nicht vorhanden"), std::string::npos)
      << shots_[1];
  EXPECT_TRUE(Shown("COM 1 : /dev/ttyS0"));
  EXPECT_TRUE(Shown("Programminformation"));
  EXPECT_TRUE(Shown("5.33"));
}

// A network port shows as present without a connection; the open one whose
// connection is gone shows as cut off.
TEST_F(CommandLoopTest, InterfaceInformationShowsANetworkPortCutOff) {
  setenv("DIREZAR_COM1", "rfc2217://127.0.0.1:1", 1);
  setenv("DIREZAR_COM2", "tcp://127.0.0.1:2", 1);
  pbx::FakeLine& line = pbx::OpenFakePort(1);
  line.Vanish();
  (void)pbx::DataWaiting();
  ASSERT_TRUE(pbx::PortLost());
  Answer({{"Interface - Info", ui::kEnter}});
  CarryOut(kCmdInterfaceInfo);
  unsetenv("DIREZAR_COM1");
  unsetenv("DIREZAR_COM2");
  ASSERT_EQ(shots_.size(), 1u);
  EXPECT_NE(shots_[0].find("rfc2217://127.0.0.1:1      getrennt"), std::string::npos) << shots_[0];
  EXPECT_NE(shots_[0].find("tcp://127.0.0.1:2          vorhanden"), std::string::npos) << shots_[0];
}

// Opening a serial device raises its RTS and DTR lines, which lets a PBX
// that holds back its records start sending into a port nobody reads. The
// interface information only looks at the devices, as the BIOS table is
// only read; a pseudo-terminal (a PBX simulator) counts as a port.
TEST_F(CommandLoopTest, InterfaceInformationDoesNotOpenThePorts) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, slave.c_str(), IN_OPEN), 0);
  setenv("DIREZAR_COM4", slave.c_str(), 1);
  Answer({{"Interface - Info", ui::kEnter}});
  CarryOut(kCmdInterfaceInfo);
  unsetenv("DIREZAR_COM4");
  pollfd p{watch, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the device was opened";
  close(watch);
  close(master);
  ASSERT_EQ(shots_.size(), 1u);
  const size_t at = shots_[0].find("COM 4 : " + slave);
  ASSERT_NE(at, std::string::npos) << shots_[0];
  const std::string rest = shots_[0].substr(at, 60);
  EXPECT_NE(rest.find("vorhanden"), std::string::npos) << rest;
  EXPECT_EQ(rest.find("nicht vorhanden"), std::string::npos) << rest;
}

TEST_F(CommandLoopTest, PrintMenuWithoutCallersReportsAndStays) {
  Answer({{"Druck - Menü", 'A'},
          {"[19] Noch keine Daten", ui::kEnter},
          {"Druck - Menü", ui::kF1},
          {"Druck - Hilfe", ui::kEnter},
          {"Druck - Menü", ui::kEsc}});
  PrintMenu();
  EXPECT_TRUE(Shown("Druck - Menü"));
  EXPECT_TRUE(Shown("[A] - Anruferliste drucken"));
  EXPECT_TRUE(Shown("Druck - Hilfe"));
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{26});
  EXPECT_EQ(ui::Ui().depth, 0);
}

TEST_F(CommandLoopTest, QuitMenuEscReloadsAndDropsDeletedRecords) {
  LoadFileOfCalls(4);
  records::VisibleNode(2).SetMark(records::kMarkMarked);
  // The question about the marked records, then Esc in the Quit menu.
  Answer({{"Einige Datensätze sind markiert", 'J'}, {"Quit - Menü", ui::kEsc}});
  QuitMenu();
  EXPECT_TRUE(Shown("Einige Datensätze sind markiert. Löschen [J/N] ? "));
  EXPECT_TRUE(Shown("Quit - Menü"));
  EXPECT_TRUE(Shown("   [W] - Gebührendatei wechseln"));
  ASSERT_EQ(records::Store().Count, 3);
  for (int k = 1; k <= 3; ++k) EXPECT_NE(MarkOf(k), records::kMarkMarked);
  EXPECT_EQ(std::filesystem::file_size("TEST.GEB"), 3u * 46);
  EXPECT_EQ(ui::Ui().depth, 0);
}

TEST_F(CommandLoopTest, QuitMenuHelpThenEscKeepsEverything) {
  LoadFileOfCalls(2);
  Answer({{"Quit - Menü", ui::kF1}, {"Quit - Hilfe", ui::kEnter}, {"Quit - Menü", ui::kEsc}});
  QuitMenu();
  EXPECT_TRUE(Shown("Quit - Hilfe"));
  EXPECT_FALSE(Shown(">> Abfrage <<"));
  EXPECT_EQ(records::Store().Count, 2);
}

TEST_F(CommandLoopTest, QuitWithNothingChangedAsksNothing) {
  LoadFileOfCalls(2);
  Answer({{"Quit - Menü", 'Q'}});
  int code = -1;
  try {
    QuitMenu();
  } catch (const ProgramEnded& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(Shown(">> Abfrage <<"));
  EXPECT_FALSE(Shown("Erinnerung"));
  EXPECT_TRUE(console().shut_down());
}

TEST_F(CommandLoopTest, QuitByMouseAfterChangedDirectoryAsksToSave) {
  LoadFileOfCalls(1);
  directory::Dir().Part2Changed = true;
  console().on_idle = [this](ui::TestConsole& c) {
    shots_.push_back(c.ScreenText());
    if (shots_.size() == 1) c.PushClick(ui::MouseButton::kButtonLeft, 30, 9);  // [Q]
    if (shots_.size() == 2) c.PushKey('N');
  };
  EXPECT_THROW(QuitMenu(), ProgramEnded);
  ASSERT_EQ(shots_.size(), 2u);
  EXPECT_NE(shots_[1].find("Rufnummernzuordnung verändert. Speichern (J/N) ? "), std::string::npos);
}

TEST_F(CommandLoopTest, QuitMenuMouseRowsAndRightButton) {
  LoadFileOfCalls(1);
  // A click beside the entries is ignored; the right button leaves like Esc.
  console().on_idle = [this](ui::TestConsole& c) {
    shots_.push_back(c.ScreenText());
    if (shots_.size() == 1) c.PushClick(ui::MouseButton::kButtonLeft, 30, 10);
    if (shots_.size() == 2) c.PushClick(ui::MouseButton::kButtonLeft, 20, 9);
    if (shots_.size() == 3) c.PushClick(ui::MouseButton::kButtonRight, 30, 9);
  };
  QuitMenu();
  EXPECT_EQ(shots_.size(), 3u);
  EXPECT_EQ(records::Store().Count, 1);
}

TEST_F(CommandLoopTest, KitWithFirmwareOneAndNoComPortShowsTheSettingNotice) {
  config::Cfg().FirmwareVersion = 1;
  Answer({{"Erweiterter Gebührenspeicher", ui::kEnter}});
  CarryOut(kCmdKit);
  EXPECT_TRUE(Shown(" Herstellers  funktioniert  damit  NICHT"));
  EXPECT_TRUE(ui::TakeShownHints().empty());
}

TEST_F(CommandLoopTest, FirstStartOpensTheConfigurationScreenOnce) {
  config::FirstStart = true;
  Answer({{"Konfiguration", ui::kEnter}});
  Pass();
  EXPECT_FALSE(config::FirstStart);
  EXPECT_TRUE(Shown("Konfiguration"));
}

// With the port setting TSR a log file left by another program while the
// user is idle is imported within about ten seconds and drawn as new; the
// loop sleeps up to the timer instead of polling.
TEST_F(CommandLoopTest, TsrLogFileAppearsWithinTenSeconds) {
  LoadFileOfCalls(2);
  config::Working().active_port = config::kPortTsr;
  records::InitLogImportDue();
  const int64_t start = console().SteadyMs();
  int idles = 0;
  console().on_idle = [&](ui::TestConsole& c) {
    if (++idles == 1) {
      uint8_t rec[ChargeRecord::kEncodedLength];
      Call(7).EncodeTo(rec);
      std::ofstream("DIREZAR.LOG", std::ios::binary)
          .write(reinterpret_cast<char*>(rec), sizeof rec);
    }
    (void)c;
  };
  Pass();
  EXPECT_LE(console().SteadyMs() - start, 11000);
  EXPECT_LE(idles, 3) << "the loop waits for the timer, it does not poll";
  ASSERT_EQ(records::Store().Count, 3);
  EXPECT_FALSE(std::filesystem::exists("DIREZAR.LOG"));
  DrawScreen();
  EXPECT_EQ(records::VisibleNode(3).Mark(), records::kMarkNew);
  EXPECT_EQ(ui::GetCell(4, 9).attr >> 4, 0) << "a new record stands on black";
}

TEST_F(CommandLoopTest, OfflineNeverLooksForLogFiles) {
  LoadFileOfCalls(1);
  records::InitLogImportDue();
  EXPECT_LT(IdleWaitMs(), 0);
  std::ofstream("DIREZAR.LOG", std::ios::binary) << std::string(46, '\0');
  console().AdvanceMs(60000);
  LogTimerStep();
  EXPECT_TRUE(std::filesystem::exists("DIREZAR.LOG"));
}

// A terminal resized while the main screen waits: in the high-resolution
// mode the screen takes the rows the terminal has room for and is drawn anew
// for them; in the normal mode it stays at 25 rows.
TEST_F(CommandLoopTest, ResizedTerminalChangesTheScreenMode) {
  AddCalls(60);
  console().SetRows(50);
  ui::SetScreenMode(true);
  ASSERT_TRUE(FollowTerminal() || ui::ScreenRows() == 50);
  struct Resize {
    int terminal_rows;
    int rows;
  };
  // 24 rows: too small for any mode; the console shows its notice meanwhile.
  const Resize steps[] = {{43, 43}, {30, 25}, {24, 25}, {60, 50}, {50, 50}, {49, 43}, {25, 25}};
  for (const Resize& s : steps) {
    SCOPED_TRACE(s.terminal_rows);
    if (s.rows == ui::ScreenRows()) {
      // The mode stays; the loop goes on waiting.
      console().SetRows(s.terminal_rows);
      EXPECT_FALSE(FollowTerminal());
      continue;
    }
    console().PushResize(s.terminal_rows);
    Pass();
    DrawScreen();  // the start of the next pass
    const int r = s.rows;
    ASSERT_EQ(ui::ScreenRows(), r);
    EXPECT_NE(console().LiveRow(2).find("Gebührenauswertung"), std::string::npos);
    EXPECT_NE(console().LiveRow(5).find("Typ   Tln"), std::string::npos);
    EXPECT_NE(console().LiveRow(r - 2).find(" Quit  │ Drucken.."), std::string::npos);
    EXPECT_EQ(Text(1, r - 1, 1), "╚");
    EXPECT_EQ(Text(1, r - 3, 1), "╟");
    // The list, shown to its end, fills the new page.
    EXPECT_EQ(Bottom(), 60);
    EXPECT_EQ(Top(), 60 - (r - 15) + 1);
    EXPECT_NE(Text(3, r - 9, 74).find("0891234567"), std::string::npos);
    EXPECT_EQ(Text(3, r - 8, 3), "───");
    EXPECT_EQ(ui::Mouse().limit_y1, (r - 3) * 8);
  }

  // A list scrolled to its start stays at its start.
  console().SetRows(50);
  console().PushKey(ui::kHome);
  Pass();
  EXPECT_EQ(ui::ScreenRows(), 50);
  EXPECT_EQ(Top(), 1);
  EXPECT_EQ(Bottom(), 35);
  console().PushResize(25);
  Pass();
  EXPECT_EQ(Top(), 1);
  EXPECT_EQ(Bottom(), 10);

  // The normal mode keeps 25 rows on a terminal of any size.
  ui::SetScreenMode(false);
  console().PushResize(50);
  console().PushKey(ui::kEnd);
  Pass();
  EXPECT_EQ(ui::ScreenRows(), 25);
  EXPECT_EQ(console().Rows(), 50);
  EXPECT_EQ(Bottom(), 60);
}

}  // namespace
}  // namespace screen

namespace screen {
namespace {

class LiveLoopTest : public CommandLoopTest {
 protected:
  void SetUp() override {
    CommandLoopTest::SetUp();
    config::Working().active_port = 1;
    config::Cfg().FirmwareVersion = 1;
    config::Options().RtsControl = false;  // /GORTS: no cable dialog
    line_ = &pbx::OpenFakePort(1);
    LoadFileOfCalls(2);
  }
  void TearDown() override {
    pbx::ClosePort();
    CommandLoopTest::TearDown();
  }
  pbx::FakeLine* line_ = nullptr;
};

// A received call is taken into the charge file in the same round and drawn
// as new; another waiting log file never opens a file selection.
TEST_F(LiveLoopTest, ReceivedCallIsImportedInTheSameRoundWithoutAsking) {
  std::ofstream("OTHER.LOG", std::ios::binary) << std::string(46, '\0');
  line_->Feed(std::string(" G  23 | 24.12.26  08:15   0891234               3       0,36") +
              std::string("\n\r\0", 3));
  console().on_idle = [](ui::TestConsole& c) { c.PushKey(ui::kEsc); };
  Pass();
  EXPECT_TRUE(line_->rts()) << "RTS on once the PBX answers";
  ASSERT_EQ(records::Store().Count, 3);
  EXPECT_EQ(records::NodeAt(3).Number(), "0891234");
  EXPECT_EQ(records::NodeAt(3).Mark(), records::kMarkNew);
  EXPECT_FALSE(std::filesystem::exists("DIREZAR.LOG"));
  EXPECT_TRUE(std::filesystem::exists("OTHER.LOG"));
  EXPECT_EQ(console().ScreenText().find("File-Auswahl"), std::string::npos);
  EXPECT_EQ(records::NodeAt(3).Units(), 3);
  EXPECT_TRUE(ui::TakeShownHints().empty());
}

// Lines still in the ring at quit are handled against the records as they
// are: a sum line that matches the file offers no balancing entry.
TEST_F(LiveLoopTest, SumLineTakenAtQuitComparesWithTheLoadedRecords) {
  line_->Feed("Tln 21 Einh.       3 Betrag      0,36" + std::string("\n\r\0", 3));
  bool offered = false;
  console().on_idle = [&](ui::TestConsole& c) {
    const std::string screen = c.ScreenText();
    if (screen.find("Ausgleichsbuchung einfügen") != std::string::npos) offered = true;
    c.PushKey(screen.find("Quit - Menü") != std::string::npos ? 'Q' : 'J');
  };
  EXPECT_THROW(QuitMenu(), ProgramEnded);
  EXPECT_FALSE(offered);
  EXPECT_FALSE(std::filesystem::exists("DIREZAR.LOG"));
}

// Calls kept in memory because DIREZAR.LOG could not be written are written
// once it can be, even after the port was given up for the resident receiver.
TEST_F(LiveLoopTest, CallsWaitingInMemoryReachTheFileAfterThePortChanged) {
  std::filesystem::create_directory("DIREZAR.LOG");
  line_->Feed(std::string(" G  23 | 24.12.26  08:15   0891234               3       0,36") +
              std::string("\n\r\0", 3));
  console().on_idle = [](ui::TestConsole& c) { c.PushKey('N'); };
  pbx::ReceivePendingLines();
  ASSERT_EQ(pbx::PendingLogRecords(), 1u);
  pbx::CloseConfiguredPort();  // "try again?" no
  config::Working().active_port = 0;
  config::Cfg().ComPort = 0;
  std::filesystem::remove("DIREZAR.LOG");
  console().AdvanceMs(10000);  // the next attempt at the disk
  console().on_idle = [](ui::TestConsole& c) { c.PushKey(0x04); };  // ^D ends the pass
  Pass();
  EXPECT_EQ(pbx::PendingLogRecords(), 0u);
  EXPECT_TRUE(std::filesystem::exists("DIREZAR.LOG") || records::Store().Count == 3);
}

// A DOS box raised by the reception (DIREZAR.LOG cannot be written) closes by
// itself after 15 s: nobody may be there to press a key, and reception goes
// on once the disk takes the record.
TEST_F(LiveLoopTest, ReceptionDosBoxClosesByItself) {
  std::filesystem::create_directory("DIREZAR.LOG");
  line_->Feed(std::string(" G  23 | 24.12.26  08:15   0891234               3       0,36") +
              std::string("\n\r\0", 3));
  int64_t box_since = -1, box_closed = -1;
  console().on_idle = [&](ui::TestConsole& c) {
    if (c.ScreenText().find("DOS - Fehler") != std::string::npos) {
      if (box_since < 0) box_since = c.SteadyMs();
      return;
    }
    if (box_since >= 0 && box_closed < 0) box_closed = c.SteadyMs();
    c.PushKey(0x04);  // ^D ends the pass
  };
  Pass();
  EXPECT_EQ(ui::TakeShownDosErrors(), (std::vector<int>{5}));
  ASSERT_GE(box_since, 0);
  ASSERT_GE(box_closed, 0);
  EXPECT_GE(box_closed - box_since, 14000);
  EXPECT_LE(box_closed - box_since, 16000);
  EXPECT_EQ(pbx::PendingLogRecords(), 1u);
}

// The info line shows "Kit " exactly while a memory dump runs: from its header
// line on, and no longer once a notice (or a sum or status line) ended it,
// without waiting for some later redraw.
TEST_F(LiveLoopTest, InfoLineFollowsTheDumpModeAtOnce) {
  const int info_row = ui::ScreenRows() - 5;
  std::vector<std::string> idle_info;  // the info line whenever the loop waits
  console().on_idle = [&](ui::TestConsole& c) {
    const std::string screen = c.ScreenText();
    if (screen.find("[J/N]") != std::string::npos) return c.PushKey('N');
    if (screen.find("Hinweis von der TK-Anlage") != std::string::npos ||
        screen.find("Memory - Info") != std::string::npos) {
      return c.PushKey('x');
    }
    idle_info.push_back(c.LiveRow(info_row));
    c.PushKey(ui::kEnter);  // the memory information ends the pass
  };
  struct Case {
    const char* line;
    bool kit;
  } cases[] = {
      {" Tln  Datum     Zeit   Dauer      Rufnummer", true},
      {"Achtung ! Drucker nicht bereit", false},
  };
  Pass();  // RTS on: the port's reader takes what the PBX sends
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string bytes = c.line + std::string("\n\r\0", 3);
    line_->Feed(bytes);
    // The line waits in the ring before the pass begins, so the pass handles
    // it before the loop first waits.
    for (int i = 0; i < 2000 && pbx::BufferedBytes() < bytes.size(); ++i) ::usleep(1000);
    ASSERT_EQ(pbx::BufferedBytes(), bytes.size());
    idle_info.clear();
    Pass();
    Pass();
    ASSERT_FALSE(idle_info.empty());
    EXPECT_EQ(pbx::Link().MemoryDumpMode, c.kit);
    EXPECT_EQ(idle_info.front().find("Kit ") != std::string::npos, c.kit) << idle_info.front();
  }
}

// During a memory dump the log is still taken over, only without progress.
TEST_F(LiveLoopTest, DumpRecordsAreImportedQuietly) {
  pbx::Link().MemoryDumpMode = true;
  line_->Feed(std::string(" 23   05.12.97  14:07   00:01:09            0891234             2       0,24") +
              std::string("\n\r\0", 3));
  pbx::ReceivePendingLines();
  EXPECT_EQ(records::LogImportDue(), 0);
  LogTimerStep();
  EXPECT_EQ(records::Store().Count, 3);
  EXPECT_EQ(records::NodeAt(3).Kind(), 'M');
  EXPECT_EQ(console().ScreenText().find("Neue Daten"), std::string::npos);
}

}  // namespace
}  // namespace screen
