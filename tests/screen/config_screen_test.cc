/*
 * Drives the configuration screen with scripted keys or mouse clicks and compares what comes out
 * with the stored record, the working state and the rows on screen. A script is a list of steps,
 * each pairing a text that belongs on the screen with the keys to send there, and
 * ConfigurationScreen() takes them until it closes. A setting can show up in the encoded record
 * (ConfigBytes), in Cfg(), and in the values in force in ui::Ui() and config::Working(). That
 * state is global and outlasts one opening: the port test builds on this, while the table tests
 * set their fields anew for each case.
 */
#include "screen/config_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_file.h"
#include "records/real48.h"
#include "screen/program_main.h"
#include "tests/screen/editor_fixture.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/window.h"

namespace screen {
namespace {

using config::Cfg;
namespace off = config::offset;

// Goes through the Real48 encoder so that prices are compared as their six stored bytes. A value
// such as 0.121 has no exact binary form, so comparing doubles would depend on rounding.
std::string Real48Bytes(double v) {
  std::string out(6, '\0');
  records::Real48::FromDouble(v).EncodeTo(reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// Rows count from 1, as on the screen: row 3 reads three lines and returns the third, row 0 gives
// an empty string. A row past the end raises no error; the result is then empty or the last line,
// depending on whether the text ends with a newline.
std::string Row(const std::string& shot, int row) {
  std::istringstream in(shot);
  std::string line;
  for (int r = 1; r <= row && std::getline(in, line); ++r) {
  }
  return line;
}

// Steps that change pages must end on the page given to Run, because the closing Enter is scripted
// for that page. Run(2, {}) therefore scripts two steps: '+' on page 1 and Enter on page 2.
class ConfigScreenTest : public EditorFixture {
 protected:
  // Opens the screen on page "page" (1 or 2), takes the steps there and
  // closes it with Enter.
  void Run(int page, std::vector<Step> steps) {
    std::vector<Step> all;
    if (page == 2) all.push_back({"Seite 1", {'+'}});
    for (Step& s : steps) all.push_back(std::move(s));
    all.push_back({page == 2 ? "Seite 2" : "Seite 1", {ui::kEnter}});
    Script(all);
    ConfigurationScreen();
    // Catches a script that was not used up, for instance because the screen closed before the
    // last step.
    EXPECT_TRUE(AllStepsTaken());
  }
};

// Each key of both pages and what the saved record holds afterwards.
TEST_F(ConfigScreenTest, KeysOfBothPagesAndTheBytesTheyStore) {
  struct Case {
    const char* name;
    // Runs after the reset and before the screen opens; nullptr means the case starts from the
    // defaults.
    std::function<void()> before;
    int page;
    std::vector<Step> steps;
    size_t offset;
    // Compared from offset on, for as many bytes as given here. A value with zero bytes inside
    // needs the constructor with a length, as in the subscriber filter, because a plain literal
    // ends at its first zero.
    std::string bytes;
    // Numbers of the error hints expected during the case, in order; empty means the input is
    // taken without complaint, even where it is turned into 0 as with "7x" for the mouse.
    std::vector<int> hints;
  };
  const std::string page1 = "Seite 1", page2 = "Seite 2", input = "Eingabefenster";
  const std::string wrong = "[1] Falsche Eingabe.";
  // Rejected input falls back to the default and does not keep the earlier value: page length 50
  // with "-1" typed ends as 0x3c = 60, and price 0.2 with "0,15" typed ends as 0.121. The forms
  // inf and 0x1p3 are listed because strtod would accept them. Literals such as "\x02" "EU" are
  // split since E is a hex digit and would otherwise be read as part of the escape.
  const Case cases[] = {
      {"Z", nullptr, 1, {{page1, {'Z'}}}, off::kNumberAssignment, "\x00", {}},
      {"X 42", nullptr, 1, {{page1, {'X'}}, {input, Typed("42")}}, off::kMouseSensitivity, "\x2a", {}},
      {"X -5", nullptr, 1, {{page1, {'x'}}, {input, Typed("-5")}}, off::kMouseSensitivity, "\x00", {}},
      {"X 7x", nullptr, 1, {{page1, {'X'}}, {input, Typed("7x")}}, off::kMouseSensitivity, "\x00", {}},
      {"S", nullptr, 1, {{page1, {'S'}}}, off::kSound, "\x00", {}},
      {"D", nullptr, 1, {{page1, {'D'}}}, off::kPrinterPort, "\x02", {}},
      {"DD", nullptr, 1, {{page1, {'D', 'D'}}}, off::kPrinterPort, "\x03", {}},
      {"DDD", nullptr, 1, {{page1, {'D', 'D', 'D'}}}, off::kPrinterPort, "\x01", {}},
      {"L 72", [] { Cfg().PageLength = 50; }, 1, {{page1, {'L'}}, {input, Typed("72")}},
       off::kPageLength, "\x48", {}},
      {"L 0", [] { Cfg().PageLength = 50; }, 1, {{page1, {'L'}}, {input, Typed("0")}},
       off::kPageLength, "\x00", {}},
      {"L -1", [] { Cfg().PageLength = 50; }, 1,
       {{page1, {'L'}}, {input, Typed("-1")}, {wrong, {ui::kEnter}}}, off::kPageLength, "\x3c", {1}},
      {"L zz", [] { Cfg().PageLength = 50; }, 1,
       {{page1, {'L'}}, {input, Typed("zz")}, {wrong, {ui::kEnter}}}, off::kPageLength, "\x3c", {1}},
      {"V", nullptr, 1, {{page1, {'V'}}, {"nächsten Programmaufruf wirksam.", {ui::kEnter}}},
       off::kHiRes, "\x00", {}},
      {"C", nullptr, 1, {{page1, {'C'}}}, off::kFastCpu, "\x00", {}},
      {"W S", nullptr, 2, {{page2, {'W'}}, {input, Typed("S")}}, off::kCurrency, "\x02S ", {}},
      {"W EUR", nullptr, 2, {{page2, {'W'}}, {input, Typed("EUR")}}, off::kCurrency, "\x02" "EU", {}},
      {"W empty", [] { Cfg().Currency.Set("EU"); }, 2,
       {{page2, {'W'}}, {input, {ui::kBackspace, ui::kBackspace, ui::kEnter}}}, off::kCurrency,
       "\x02" "DM", {}},
      {"E 0.15", nullptr, 2, {{page2, {'E'}}, {input, Typed("0.15")}}, off::kPricePerUnit,
       Real48Bytes(0.15), {}},
      {"E 0,15", [] { Cfg().PricePerUnit = records::Real48::FromDouble(0.2); }, 2,
       {{page2, {'E'}}, {input, Typed("0,15")}, {wrong, {ui::kEnter}}}, off::kPricePerUnit,
       Real48Bytes(0.121), {1}},
      {"E inf", nullptr, 2, {{page2, {'E'}}, {input, Typed("inf")}, {wrong, {ui::kEnter}}},
       off::kPricePerUnit, Real48Bytes(0.121), {1}},
      {"E 1e39", nullptr, 2, {{page2, {'E'}}, {input, Typed("1e39")}, {wrong, {ui::kEnter}}},
       off::kPricePerUnit, Real48Bytes(0.121), {1}},
      {"E 0x1p3", nullptr, 2, {{page2, {'E'}}, {input, Typed("0x1p3")}, {wrong, {ui::kEnter}}},
       off::kPricePerUnit, Real48Bytes(0.121), {1}},
      {"T", nullptr, 2, {{page2, {'T'}}}, off::kPbxType, "\x01", {}},
      {"TTTT", nullptr, 2, {{page2, {'T', 'T', 'T', 'T'}}}, off::kPbxType, "\x00", {}},
      {"V", nullptr, 2, {{page2, {'V'}}}, off::kFirmwareVersion, "\x01", {}},
      {"PP", nullptr, 2, {{page2, {'P', 'P'}}}, off::kReceptionLog, "\x02", {}},
      {"PPP", nullptr, 2, {{page2, {'P', 'P', 'P'}}}, off::kReceptionLog, "\x00", {}},
      {"1 21 22", nullptr, 2, {{page2, {'1'}}, {input, Typed("21 22")}}, off::kSubscriberFilter,
       std::string("\x01\x15\x16\0\0\0\0\0\0", 9), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset has to come before c.before(), or it would wipe the starting value the case sets
    // up. Clearing the hints keeps those of one case out of the next comparison.
    config::ResetConfig();
    ui::InitUiState();
    ui::ResetErrorHints();
    if (c.before) c.before();
    Run(c.page, c.steps);
    const std::string bytes = ConfigBytes();
    std::string want = c.bytes;
    // A case written as "\x00" arrives here as an empty string. Without this line substr would
    // compare nothing with nothing and the case would pass whatever was stored.
    if (want.empty()) want = std::string(1, '\0');
    EXPECT_EQ(bytes.substr(c.offset, want.size()), want);
    EXPECT_EQ(ui::TakeShownHints(), c.hints);
    EXPECT_TRUE(config::ConfigChanged);
  }
}

// The flag does not depend on a difference in the record: a key without effect sets it too,
// whereas Enter alone, in the next test, leaves it clear.
TEST_F(ConfigScreenTest, QChangesNothingButMarksTheConfigurationChanged) {
  const std::string before = ConfigBytes();
  Run(1, {{"Seite 1", {'Q'}}});
  EXPECT_EQ(ConfigBytes(), before);
  EXPECT_TRUE(config::ConfigChanged);
}

TEST_F(ConfigScreenTest, FirstStartEndsAndEnterAtOnceChangesNothing) {
  // Closing the screen is what clears FirstStart, and that alone does not count as a change to the
  // configuration.
  config::FirstStart = true;
  Run(1, {});
  EXPECT_FALSE(config::FirstStart);
  EXPECT_FALSE(config::ConfigChanged);
}

TEST_F(ConfigScreenTest, TogglesTakeEffectAtOnceAndTheTitleIsRedrawn) {
  // Goes to page 2, back to page 1 and to page 2 again, so that Run's closing Enter finds page 2.
  // Two presses of D step the printer port from 1 to 3, which is the file DIREZAR.PRN.
  Run(2, {{"Seite 2", {'-'}}, {"Seite 1", {'S', 'C', 'D', 'D', '+'}}, {"Seite 2", {'T'}}});
  EXPECT_FALSE(ui::Ui().sound);
  EXPECT_FALSE(ui::Ui().animated_windows);
  EXPECT_EQ(config::Working().printer_device, "DIREZAR.PRN");
  EXPECT_EQ(config::Working().PbxName, "Quoris");
  // The title and column heading are read from the console after the screen has closed, so pending
  // output must be flushed first.
  ui::FlushScreen();
  EXPECT_NE(console().RowText(2).find("Gebührenauswertung für Quoris"), std::string::npos);
  EXPECT_NE(console().RowText(5).find("Typ   Tln     Datum/Uhrzeit"), std::string::npos);
}

TEST_F(ConfigScreenTest, PagesRowsAndFooter) {
  Run(2, {});
  ASSERT_GE(shots().size(), 2u);
  const std::string& p1 = shots()[0];
  const std::string& p2 = shots()[1];
  // Text row r of the window is screen row r + 3, from column 14.
  struct Line {
    const std::string* shot;
    int row;
    const char* text;
  } lines[] = {
      {&p1, 5, "    [Z] - Rufnummernzuordnung      : ein"},
      {&p1, 7, "    [X] - Maus-Empfindlichkeit     : 3"},
      {&p1, 10, "    [P] - COM-Port zur TK-Anlage   : offline"},
      {&p1, 11, "    [I] - IRQ des COM-Ports        : ---"},
      {&p1, 12, "    [B] - Baud-Rate des COM-Ports  :  9600 "},
      {&p1, 13, "    [D] - Drucker-Port             : LPT1"},
      {&p1, 14, "    [L] - Drucker-Zeilenzahl       :  60"},
      {&p1, 16, "    [V] - Video-Mode               : Hi-Res"},
      {&p1, 17, "    [.] - Farbgebung..."},
      {&p1, 19, "    [C] - CPU-Typ (ab 386 fast)    : fast"},
      {&p1, 21, "          Bitte Einstellungen ändern."},
      {&p1, 22, "          Zurück mit ◄─┘"},
      {&p1, 23, " Seite 1                                  PgUp/PgDn"},
      {&p2, 5, "    [W] - Währung                  : DM"},
      {&p2, 6, "    [E] - Kosten pro Einheit ...   : 0.121"},
      {&p2, 9, "    [1]. Gruppe : "},
      {&p2, 13, "    [T] - Anlagentyp.............. : Velanox"},
      {&p2, 14, "    [V] - Firmware-Version........ : 2.xx"},
      {&p2, 16, "    [P] - Empfangsprotokoll....... : AUS"},
      {&p2, 23, " Seite 2                                  PgUp/PgDn"},
  };
  // If a row has fewer than 14 glyphs, from14 stays empty and the prefix check below fails, as it
  // should.
  for (const Line& l : lines) {
    const std::string row = Row(*l.shot, l.row);
    // Column 14 of the screen is the 14th glyph of the row.
    std::string from14;
    int glyphs = 0;
    for (size_t i = 0; i < row.size(); ++i) {
      // Counts UTF-8 characters, not bytes, by skipping continuation bytes of the form 10xxxxxx.
      // In "ä" (C3 A4) C3 counts and A4 does not, so umlauts and frame characters left of the text
      // do not shift the column.
      if ((static_cast<uint8_t>(row[i]) & 0xC0) != 0x80) ++glyphs;
      if (glyphs == 14) {
        from14 = row.substr(i);
        break;
      }
    }
    EXPECT_EQ(from14.rfind(l.text, 0), 0u) << "row " << l.row << ": " << row;
  }
}

TEST_F(ConfigScreenTest, GroupLineWiderThanTheWindowIsCutNotWrapped) {
  // The label takes 18 glyphs and eight five-letter names with blanks between them 47, so the line
  // would need 65.
  for (int m = 0; m < 8; ++m) {
    Cfg().Groups[0][m] = static_cast<uint8_t>(30 + m);
    config::Subscribers()[30 + m].Name.Set("ABCDE");
  }
  Run(2, {});
  ASSERT_GE(shots().size(), 2u);
  const std::string& p2 = shots()[1];
  EXPECT_NE(Row(p2, 9).find("[1]. Gruppe : ABCDE ABCDE"), std::string::npos);
  // The next row keeps its own text.
  EXPECT_NE(Row(p2, 10).find("    [2]. Gruppe : "), std::string::npos);
}

TEST_F(ConfigScreenTest, ClicksChooseByRowAndTheRightButtonCloses) {
  Script({});
  console().type_ahead = false;
  // Arguments are button, column and row. Row 13 means D on page 1 and T on page 2, so the click
  // on the footer row 23 has to come before it. If the click in column 5 counted, PbxType would
  // have moved on from 1.
  console().PushClick(ui::MouseButton::kButtonLeft, 21, 5);   // Z
  console().PushClick(ui::MouseButton::kButtonLeft, 21, 23);  // next page
  console().PushClick(ui::MouseButton::kButtonLeft, 21, 13);  // T
  console().PushClick(ui::MouseButton::kButtonLeft, 5, 13);   // outside the columns
  console().PushClick(ui::MouseButton::kButtonRight, 40, 10);
  ConfigurationScreen();
  EXPECT_FALSE(Cfg().NumberAssignment);
  EXPECT_EQ(Cfg().PbxType, 1);
  EXPECT_EQ(ui::Ui().depth, 0);
}

// Port, IRQ and speed cycles; the port setting takes effect on closing.
TEST_F(ConfigScreenTest, PortCycleSkipsMissingPorts) {
  // A pseudo-terminal gives COM1 a device that really exists, while the other three names lead
  // nowhere. The slave can be opened only after grantpt and unlockpt, and the master stays open
  // until the end because the slave depends on it.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  setenv("DIREZAR_COM1", ptsname(master), 1);
  setenv("DIREZAR_COM2", "/nonexistent/ttyA", 1);
  setenv("DIREZAR_COM3", "/nonexistent/ttyB", 1);
  setenv("DIREZAR_COM4", "/nonexistent/ttyC", 1);
  Cfg().ComPort = config::kPortTsr;
  config::Working().active_port = config::kPortTsr;
  // Each press starts from the port the previous one left: TSR (0) goes to 1, then past 2, 3 and 4
  // to offline (5), then back to 0 and to 1. One press per opening lets active_port be checked
  // after each closing.
  struct Press {
    int port, irq;
  } presses[] = {{1, 4}, {5, 4}, {0, 4}, {1, 4}};
  for (const Press& p : presses) {
    Run(1, {{"Seite 1", {'P'}}});
    EXPECT_EQ(Cfg().ComPort, p.port);
    EXPECT_EQ(Cfg().ComIrq, p.irq);
    EXPECT_EQ(config::Working().active_port, p.port);
  }
  close(master);
}

TEST_F(ConfigScreenTest, IrqAndBaudRateCycles) {
  // The IRQ cycle has gaps and wraps: 6 goes to 9 and 15 to 3. One press of B takes 9600 to 2400,
  // and three presses come back to 9600.
  struct Case {
    int port;
    uint8_t irq;
    uint16_t baud;
    uint8_t firmware;
    Keys keys;
    uint8_t want_irq;
    uint16_t want_baud;
  } cases[] = {
      {1, 3, 9600, 2, {'I'}, 4, 9600},
      {1, 15, 9600, 2, {'I'}, 3, 9600},
      {1, 6, 9600, 2, {'I'}, 9, 9600},
      {2, 3, 9600, 2, {'B', 'B', 'B'}, 3, 9600},
      {2, 3, 9600, 2, {'B'}, 3, 2400},
      {2, 3, 1200, 2, {'B'}, 3, 9600},
      {2, 3, 2400, 1, {'B'}, 3, 9600},  // firmware 1: 9600 on closing
      {5, 6, 2400, 2, {'I', 'B'}, 6, 2400},  // offline: nothing
      {0, 6, 2400, 2, {'I', 'B'}, 6, 2400},  // TSR: nothing
  };
  for (const Case& c : cases) {
    Cfg().ComPort = static_cast<uint8_t>(c.port);
    Cfg().ComIrq = c.irq;
    Cfg().BaudRate = c.baud;
    Cfg().FirmwareVersion = c.firmware;
    Run(1, {{"Seite 1", c.keys}});
    // The braces turn the uint8_t into an int, since a stream would print it as a character.
    EXPECT_EQ(Cfg().ComIrq, c.want_irq) << c.port << " " << int{c.irq};
    EXPECT_EQ(Cfg().BaudRate, c.want_baud) << c.port << " " << c.baud;
  }
}

// Values from a file outside the keys' cycles are shown and stepped as the
// nearest value of the cycle.
TEST_F(ConfigScreenTest, OutOfCycleValuesStepAsTheNearestOne) {
  // The key steps on from the value treated as nearest: port 9 counts as 5 (offline) and goes to
  // 0, printer port 200 counts as 3 and goes to 1. Firmware 9 differs in that it is shown as it
  // is, 9.xx, before going to 2. The text in shown is the one before the key takes effect.
  struct Case {
    std::function<void()> set;
    int page;
    ui::Key key;
    size_t offset;
    uint8_t want;
    const char* shown;
  } cases[] = {
      {[] { Cfg().ComPort = 9; }, 1, 'P', off::kComPort, 0, "COM-Port zur TK-Anlage   : offline"},
      {[] { Cfg().PrinterPort = 0; }, 1, 'D', off::kPrinterPort, 2, "Drucker-Port             : LPT1"},
      {[] { Cfg().PrinterPort = 200; }, 1, 'D', off::kPrinterPort, 1, "Drucker-Port             : DIREZAR.PRN"},
      {[] { Cfg().ReceptionLog = 7; }, 2, 'P', off::kReceptionLog, 0, "Empfangsprotokoll....... : Text"},
      {[] { Cfg().FirmwareVersion = 9; }, 2, 'V', off::kFirmwareVersion, 2, "Firmware-Version........ : 9.xx"},
  };
  for (const Case& c : cases) {
    config::ResetConfig();
    c.set();
    Run(c.page, {{c.page == 1 ? "Seite 1" : "Seite 2", {c.key}}});
    EXPECT_EQ(ConfigByte(c.offset), c.want) << c.shown;
    EXPECT_TRUE(Shown(c.shown)) << c.shown;
  }
}

TEST_F(ConfigScreenTest, ColourSubPage) {
  // Enter keeps the changes: hot-key 12 -> 13, main text 14 -> 13, main
  // background 1 -> 3, file text 14 -> 15 -> 0, file background 6 -> 5.
  Run(1, {{"Seite 1", {'.'}},
          {"Farben mit 0..9 einstellen", {'1', '4', '5', '5', '7', '7', '0', ui::kEnter}}});
  // The five bytes are main text, main background, hot-key, file text and file background, in that
  // order.
  EXPECT_EQ(ConfigBytes().substr(off::kMainTextColor, 5), std::string("\x0d\x03\x0d\x00\x05", 5));
  EXPECT_EQ(ui::Ui().main_text, 13);
  EXPECT_EQ(ui::Ui().main_back, 3);
  EXPECT_EQ(config::Working().hot_key_color, 13);
  EXPECT_EQ(ui::Ui().file_text, 0);
  EXPECT_EQ(ui::Ui().file_back, 5);

  // Esc after several changes: the colours in force on entering come back;
  // down from 0 gives 15 on the way.
  Cfg().FileBackColor = 0;
  ui::Ui().file_back = 0;
  // Taken with the colours of the first half still in force, so the 13s checked below show that
  // Esc returns to the state on entering and not to the defaults.
  const std::string before = ConfigBytes();
  Run(1, {{"Seite 1", {'.'}}, {"Farben mit 0..9 einstellen", {'0', '2', '3', '6', ui::kEsc}}});
  EXPECT_EQ(ConfigBytes().substr(off::kMainTextColor, 5), before.substr(off::kMainTextColor, 5));
  EXPECT_EQ(ui::Ui().file_back, 0);
  EXPECT_EQ(ui::Ui().main_text, 13);
  EXPECT_EQ(config::Working().hot_key_color, 13);
}

TEST_F(ConfigScreenTest, ColourSamplesAreDrawnInTheWorkingColours) {
  Script({{"Seite 1", {'.'}}, {"Farben mit 0..9", {'6'}}, {"Farben mit 0..9", {ui::kEnter}},
          {"Seite 1", {ui::kEnter}}});
  bool checked = false;
  // The earlier hook is kept and called at the end of the new one, so that what it does on idle
  // still happens.
  auto idle = console().on_idle;
  console().on_idle = [&](ui::TestConsole& c) {
    // After the key 6 the main background is 0: the sample row has text
    // colour 12 (the G) and 14 (the rest) on black.
    if (!checked && c.ScreenText().find("Farben mit 0..9") != std::string::npos &&
        ui::Ui().main_back == 0) {
      // The low half of an attribute is the text colour and the high half the background: 0x0C is
      // 12 on 0. The mask 0x70 further down leaves just the background, 6.
      EXPECT_EQ(c.AttrAt(18, 7), 0x0C);
      EXPECT_EQ(c.AttrAt(19, 7), 0x0E);
      EXPECT_EQ(c.AttrAt(20, 11) & 0x70, 0x60);  // file selection on brown
      checked = true;
    }
    idle(c);
  };
  ConfigurationScreen();
  // Fails if the sample page was never seen with background 0; without it the test would pass with
  // none of the attributes compared.
  EXPECT_TRUE(checked);
}

TEST_F(ConfigScreenTest, SavedFileHoldsTheChanges) {
  // Must be a writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/direzar_cfg_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  config::SetConfigFilePath(dir + "/DIREZAR.DAT");
  // The last '+' returns to page 2, where Run sends its closing Enter.
  Run(2, {{"Seite 2", {'W'}}, {"Eingabefenster", Typed("EU")}, {"Seite 2", {'-'}}, {"Seite 1", {'L'}},
          {"Eingabefenster", Typed("66")}, {"Seite 1", {'+'}}});
  ASSERT_TRUE(config::SaveConfig());
  std::ifstream in(dir + "/DIREZAR.DAT", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Stops here on a wrong length, as the lines below index into the bytes.
  ASSERT_EQ(bytes.size(), config::Config::kEncodedLength);
  EXPECT_EQ(bytes.substr(off::kCurrency, 3), "\x02" "EU");
  EXPECT_EQ(static_cast<uint8_t>(bytes[off::kPageLength]), 66);
  // The sum over the whole record has to be 0 even though the currency and page length have
  // changed, so saving must balance it again.
  EXPECT_EQ(config::ByteSum(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace screen
