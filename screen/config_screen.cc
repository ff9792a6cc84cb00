/*
 * Runs the configuration window as a loop: it redraws the whole page, waits for one key or mouse
 * press, turns a press into the matching key and carries that key out. The key handlers write
 * straight into the Config and, where a running part keeps its own copy, into the working values
 * or the ui state too. Port settings are the exception: the handlers just set a flag in
 * ScreenState, and the port is closed and opened again after the window is gone. The colour
 * sub-page works the other way round, changing the working colours first and copying them into the
 * Config on Enter.
 */
#include "screen/config_screen.h"

#include <string>

#include "config/config.h"
#include "config/value_text.h"
#include "pbx/serial_port.h"
#include "records/charge_view.h"
#include "records/real48.h"
#include "screen/command_loop.h"
#include "screen/commands.h"
#include "screen/editor_text.h"
#include "screen/list_view.h"
#include "screen/program_main.h"
#include "screen/project_editors.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/input_window.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

using config::Cfg;
using records::Real48;

constexpr int kHintWrongInput = 1;
constexpr int kRed = 4;
constexpr int kFootRow = 18;  // "Bitte Einstellungen ändern.", then "Zurück mit", then the page

// Screen state: the page shown and whether the port must be opened again.
struct ScreenState {
  int page = 1;
  bool apply = false;
};

const char* OnOff(bool on) { return on ? "ein" : "aus"; }

// Values read from a file may lie outside the cycles of the keys; they are
// shown and stepped as the nearest value of the cycle.
int NearestPort(int port) { return port > config::kPortOffline ? config::kPortOffline : port; }
int NearestPrinter(int printer) { return printer < 1 ? 1 : printer > 3 ? 3 : printer; }
int NearestReceptionLog(int log) { return log > 2 ? 2 : log; }
bool IsComPort(int port) { return port >= 1 && port <= 4; }

// Pads on the left and does not cut: 72 in width 3 gives " 72", while a longer number keeps its
// digits.
std::string Padded(long v, int width) {
  std::string text = std::to_string(v);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The label is converted to CP437 here, the value is not. A caller must therefore pass value text
// that is already CP437.
void Label(int row, const char* label_utf8, const std::string& value_cp437) {
  PutRow(row, ui::Cp(label_utf8) + value_cp437);
}

std::string PortText(int port) {
  switch (NearestPort(port)) {
    case config::kPortTsr: return "TSR";
    case config::kPortOffline: return "offline";
    default: return "COM" + std::to_string(port) + " ";
  }
}

// "(Regel)" marks the pairs COM1 with IRQ 4 and COM2 with IRQ 3, the same ones NextPort sets.
// Without a COM port there is no IRQ to show.
std::string IrqText(int port, int irq) {
  if (!IsComPort(NearestPort(port))) return "---";
  std::string text = " " + std::to_string(irq) + " ";
  if ((port == 1 && irq == 4) || (port == 2 && irq == 3)) text += " (Regel)";
  return text;
}

std::string PrinterText(int printer) {
  switch (NearestPrinter(printer)) {
    case 1: return "LPT1";
    case 2: return "LPT2";
    default: return "DIREZAR.PRN";
  }
}

// g counts from 1, the array from 0. A member of 0 is a free place in the group and is skipped, so
// Subscribers()[0] is not read for it.
std::string GroupText(int g) {
  std::string text;
  for (uint8_t m : Cfg().Groups[static_cast<size_t>(g - 1)]) {
    if (m != 0) text += Blanked(config::Subscribers()[m].Name.str()) + " ";
  }
  return text;
}

void DrawFoot(int page) {
  PutRow(kFootRow, ui::Cp("          Bitte Einstellungen ändern."));
  PutRow(kFootRow + 1, ui::Cp("          Zurück mit ") + std::string(kEnterSymbol));
  PutRow(kFootRow + 2, " Seite " + std::to_string(page) + "                                  PgUp/PgDn");
}

// The rows used here and in DrawPage2 are tied to kZones in ClickedKey, where the same line has
// its row number plus 2: [Z] is drawn in row 2 and found at 4. Moving a line means moving its zone
// as well.
void DrawPage1() {
  const config::Config& c = Cfg();
  Label(2, "    [Z] - Rufnummernzuordnung      : ", OnOff(c.NumberAssignment));
  Label(4, "    [X] - Maus-Empfindlichkeit     : ", std::to_string(c.MouseSensitivity));
  Label(5, "    [S] - Sound                    : ", OnOff(c.Sound));
  Label(7, "    [P] - COM-Port zur TK-Anlage   : ", PortText(c.ComPort));
  Label(8, "    [I] - IRQ des COM-Ports        : ", IrqText(c.ComPort, c.ComIrq));
  Label(9, "    [B] - Baud-Rate des COM-Ports  : ", " " + std::to_string(c.BaudRate) + " ");
  Label(10, "    [D] - Drucker-Port             : ", PrinterText(c.PrinterPort));
  Label(11, "    [L] - Drucker-Zeilenzahl       : ", Padded(c.PageLength, 3));
  Label(13, "    [V] - Video-Mode               : ", c.HiRes ? "Hi-Res" : "Lo-Res");
  Label(14, "    [.] - Farbgebung...", "");
  Label(16, "    [C] - CPU-Typ (ab 386 fast)    : ", c.FastCpu ? "fast" : "slow");
}

void DrawPage2() {
  const config::Config& c = Cfg();
  Label(2, "    [W] - Währung                  : ", Blanked(c.Currency.str()));
  Label(3, "    [E] - Kosten pro Einheit ...   : ", c.PricePerUnit.Format(4, 3));
  // Group 1 lands on row 6. The mouse zones and the keys of page 2 know the groups 1 to 3.
  for (int g = 1; g <= config::kGroupCount; ++g) {
    PutRow(5 + g, "    [" + std::to_string(g) + "]. Gruppe : " + GroupText(g));
  }
  Label(10, "    [T] - Anlagentyp.............. : ", Blanked(config::Working().PbxName));
  Label(11, "    [V] - Firmware-Version........ : ", std::to_string(c.FirmwareVersion) + ".xx");
  // Written with an empty value so that the word after it can be put out separately in its own
  // colour.
  Label(13, "    [P] - Empfangsprotokoll....... : ", "");
  switch (NearestReceptionLog(c.ReceptionLog)) {
    case 1:
      ui::TextColor(kRed);
      ui::Write("dBase");
      break;
    case 2:
      ui::TextColor(kRed);
      ui::Write("Text");
      break;
    default:
      ui::Write("AUS");
      break;
  }
  // Back to black, because DrawFoot sets no colour of its own and would otherwise come out red.
  ui::TextColor(0);
}

// The key of a left press in screen columns 14-63, by screen row (from 0);
// 0 for a press elsewhere.
ui::Key ClickedKey(int page, int col, int row) {
  if (col < 14 || col > 63) return 0;
  struct Zone {
    int row;
    ui::Key page1, page2;
  };
  // A 0 means that the page has no command in that row. The caller drops such a press just like
  // one outside the columns.
  static constexpr Zone kZones[] = {
      {4, 'Z', 'W'},  {5, 0, 'E'},   {6, 'X', 0},   {7, 'S', 0},
      {8, 0, '1'},    {9, 'P', '2'}, {10, 'I', '3'}, {11, 'B', 0},
      {12, 'D', 'T'}, {13, 'L', 'V'}, {15, 'V', 'P'}, {16, '.', 0},
      {18, 'C', 0},   {21, ui::kEnter, ui::kEnter},   {22, '+', '-'},
  };
  for (const Zone& z : kZones) {
    if (z.row == row) return page == 1 ? z.page1 : z.page2;
  }
  return 0;
}

// --- Page 1 ----------------------------------------------------------------------

void AskMouseSensitivity() {
  // Just the first two characters of the answer count: "123" is taken as 12. Text that is no
  // number, or a negative one such as "-5", stores 0 without an error hint.
  const std::string answer = ui::InputWindow("XX", ui::Cp("Eingabe der Maus-Empfindlichkeit"));
  long v = 0;
  // Two characters hold 0-99; a sign makes no speed.
  if (config::ReadWholeNumber(answer.substr(0, 2), &v) && v >= 0 && v <= 99) {
    Cfg().MouseSensitivity = static_cast<uint8_t>(v);
    ui::MouseSetSpeed(static_cast<int>(v), static_cast<int>(v));
  } else {
    Cfg().MouseSensitivity = 0;
  }
}

// Steps to the next choice: offline is followed by TSR, and from there the number goes up by one,
// passing over COM ports whose device is absent. With COM1 set and no device for COM2, the step
// ends at COM3 if that is present. The search stops at the latest at 5, which is no COM port.
void NextPort() {
  config::Config& c = Cfg();
  int port = NearestPort(c.ComPort);
  if (port == config::kPortOffline) {
    port = config::kPortTsr;
  } else {
    ++port;
    while (IsComPort(port) && !pbx::ComDevicePresent(pbx::ComDevicePath(port))) ++port;
  }
  c.ComPort = static_cast<uint8_t>(port);
  // COM1 and COM2 bring their usual IRQ with them and replace one chosen earlier. The other
  // choices leave the IRQ as it is.
  if (port == 1) c.ComIrq = 4;
  if (port == 2) c.ComIrq = 3;
}

void NextIrq() {
  static constexpr uint8_t kCycle[] = {3, 4, 5, 7, 9, 10, 11, 12, 15};
  uint8_t& irq = Cfg().ComIrq;
  // sizeof gives the number of entries here because each entry is one byte. Another element type
  // would need a division.
  for (size_t i = 0; i < sizeof kCycle; ++i) {
    if (kCycle[i] == irq) {
      // The modulo closes the cycle: 15 is the last entry, so it is followed by 3.
      irq = kCycle[(i + 1) % sizeof kCycle];
      return;
    }
  }
  // A value from the file that is not in the cycle enters it at 9.
  irq = 9;
}

// Cycles 2400, 4800, 9600 and back to 2400. A rate outside the cycle goes to 9600.
void NextBaudRate() {
  uint16_t& baud = Cfg().BaudRate;
  switch (baud) {
    case 2400: baud = 4800; break;
    case 4800: baud = 9600; break;
    case 9600: baud = 2400; break;
    default: baud = 9600; break;
  }
}

void NextPrinter() {
  config::Config& c = Cfg();
  // The modulo turns 1 into 2, 2 into 3 and 3 into 1. A 0 from the file counts as 1 and so becomes
  // 2.
  c.PrinterPort = static_cast<uint8_t>(NearestPrinter(c.PrinterPort) % 3 + 1);
  // The device is derived from the port number and has to be renewed with it, or the working
  // values would still hold the previous printer.
  config::Working().printer_device = config::PrinterDeviceOf(c.PrinterPort);
}

// Cutting the answer to two characters keeps the value at 99 or less, so it fits the byte: "720"
// becomes 72. Wrong input shows the hint and sets 60 lines.
void AskPageLength() {
  config::Config& c = Cfg();
  const std::string answer =
      ui::InputWindow(std::to_string(c.PageLength), ui::Cp("Seitenlänge Ihres Druckers einstellen"));
  long v = 0;
  // 0 means no page breaks; a negative length is wrong input.
  if (config::ReadWholeNumber(answer.substr(0, 2), &v) && v >= 0) {
    c.PageLength = static_cast<uint8_t>(v);
  } else {
    ui::ErrorHint(kHintWrongInput);
    c.PageLength = 60;
  }
}

// Saves the screen before clearing it and restores it at the end, so the caller finds its window
// as it was. The wait has a time limit and ends without a key too.
void ShowNextStartNotice() {
  ui::SaveScreen();
  ui::TextColor(0);
  ui::ClrScr();
  ui::GotoXY(1, 7);
  ui::WriteLineCentered(ui::Cp("Diese Einstellung wird erst beim"));
  ui::WriteLineCentered(ui::Cp("nächsten Programmaufruf wirksam."));
  ui::NewLine();
  ui::NewLine();
  ui::WriteCentered(ui::Cp("Weiter mit beliebiger Taste..."));
  ui::WaitKeyOrTimeout(15);
  ui::RestoreScreen();
}

// --- Colour sub-page --------------------------------------------------------------

struct Colours {
  int hot, main_text, main_back, file_text, file_back;
};

// The five colours live in two places, the hot key colour in the working values and the other four
// in the ui state. This function and SetWorkingColours keep them together as one set.
Colours WorkingColours() {
  const ui::UiState& u = ui::Ui();
  return {config::Working().hot_key_color, u.main_text, u.main_back, u.file_text, u.file_back};
}

void SetWorkingColours(const Colours& c) {
  ui::UiState& u = ui::Ui();
  config::Working().hot_key_color = static_cast<uint8_t>(c.hot);
  u.main_text = c.main_text;
  u.main_back = c.main_back;
  u.file_text = c.file_text;
  u.file_back = c.file_back;
}

// Paints both samples in the working colours, so a change shows on the next pass of the loop. The
// hot letter and the rest of its word are written separately because they differ in text colour.
void DrawColourSamples() {
  const Colours c = WorkingColours();
  const std::string blanks(41, ' ');
  ui::TextColor(c.hot);
  ui::TextBackground(c.main_back);
  PutText(4, 3, blanks);
  PutText(4, 4, " G");
  ui::TextColor(c.main_text);
  ui::Write(ui::Cp("ebührendarstellung   : [1/2][3/4][5/6] "));
  PutText(4, 5, blanks);
  ui::TextColor(c.file_text);
  ui::TextBackground(c.file_back);
  PutText(4, 7, blanks);
  PutText(4, 8, ui::Cp(" File-Auswahl        : [7/8][9/0]        "));
  PutText(4, 9, blanks);
  // The instructions keep fixed colours, so they stay readable even when the user sets a sample's
  // text and background to the same colour.
  ui::TextColor(0);
  ui::TextBackground(15);
  PutText(1, 11, ui::Cp(" Farben mit 0..9 einstellen oder mit ESC"));
  PutText(1, 12, ui::Cp(" abbrechen."));
}

// Up and Down wrap round at the ends of the 16 colours: Up(15) is 0 and Down(0) is 15.
int Up(int colour) { return colour >= 15 ? 0 : colour + 1; }
int Down(int colour) { return colour <= 0 ? 15 : colour - 1; }

// The digits change just the working colours. Enter, or the right button, copies them into the
// Config; Esc, or the left button, drops them.
void ColourPage() {
  ui::TextColor(0);
  ui::TextBackground(15);
  ui::ClrScr();
  for (;;) {
    DrawColourSamples();
    const MenuInput in = WaitMenuInput();
    ui::Key key = in.key;
    if (in.right) key = ui::kEnter;
    if (in.left) key = ui::kEsc;
    Colours c = WorkingColours();
    switch (key) {
      case '1': c.hot = Up(c.hot); break;
      case '2': c.hot = Down(c.hot); break;
      case '3': c.main_text = Up(c.main_text); break;
      case '4': c.main_text = Down(c.main_text); break;
      case '5': c.main_back = Up(c.main_back); break;
      case '6': c.main_back = Down(c.main_back); break;
      case '7': c.file_text = Up(c.file_text); break;
      case '8': c.file_text = Down(c.file_text); break;
      case '9': c.file_back = Up(c.file_back); break;
      case '0': c.file_back = Down(c.file_back); break;
      case ui::kEnter: {
        config::Config& cfg = Cfg();
        cfg.HotKeyColor = static_cast<uint8_t>(c.hot);
        cfg.MainTextColor = static_cast<uint8_t>(c.main_text);
        cfg.MainBackColor = static_cast<uint8_t>(c.main_back);
        cfg.FileTextColor = static_cast<uint8_t>(c.file_text);
        cfg.FileBackColor = static_cast<uint8_t>(c.file_back);
        return;
      }
      // The Config still holds the colours from before, since the digit keys do not touch it, so
      // undoing means loading them from there.
      case ui::kEsc: {
        const config::Config& cfg = Cfg();
        SetWorkingColours({cfg.HotKeyColor, cfg.MainTextColor, cfg.MainBackColor, cfg.FileTextColor,
                           cfg.FileBackColor});
        return;
      }
      // Skips the write-back below, as an unknown key has changed nothing.
      default:
        continue;
    }
    SetWorkingColours(c);
  }
}

// --- Keys ---------------------------------------------------------------------------

// Carries out a key of page 1; false when the window is to close.
bool Page1Key(ui::Key key, ScreenState& s) {
  config::Config& c = Cfg();
  switch (key) {
    case 'Z': c.NumberAssignment = !c.NumberAssignment; break;
    case 'X': AskMouseSensitivity(); break;
    case 'S':
      c.Sound = !c.Sound;
      // The ui keeps its own copy of the switch, so the change is heard at once. FastCpu is passed
      // on in the same way below.
      ui::Ui().sound = c.Sound;
      break;
    case 'P':
      NextPort();
      s.apply = true;
      break;
    case 'I':
      // IRQ and speed have a meaning for COM ports alone. With TSR or offline the key changes
      // neither, and the port is not marked for reopening.
      if (IsComPort(c.ComPort)) {
        NextIrq();
        s.apply = true;
      }
      break;
    case 'B':
      if (IsComPort(c.ComPort)) {
        NextBaudRate();
        s.apply = true;
      }
      break;
    case 'D': NextPrinter(); break;
    case 'L': AskPageLength(); break;
    case 'V':
      // Just stored here. Unlike the sound switch it is not passed on to the running ui, which is
      // why the notice follows.
      c.HiRes = !c.HiRes;
      ShowNextStartNotice();
      break;
    case '.': ColourPage(); break;
    case 'C':
      c.FastCpu = !c.FastCpu;
      ui::Ui().animated_windows = c.FastCpu;
      break;
    case '+':
    case ui::kPgDn: s.page = 2; break;
    case ui::kEnter: return false;
    default: break;
  }
  return true;
}

// The symbol is stored with two characters: an empty answer gives "DM", a single character gets a
// blank behind it, and "EUR" is cut to "EU".
void AskCurrency() {
  config::Config& c = Cfg();
  std::string answer = ui::InputWindow(Blanked(c.Currency.str()), ui::Cp("Bitte Währungssymbol eingeben"));
  if (answer.empty()) answer = "DM";
  if (answer.size() == 1) answer += ' ';
  c.Currency.Set(answer.substr(0, 2));
}

void AskPricePerUnit() {
  config::Config& c = Cfg();
  std::string offer = c.PricePerUnit.Format(0, 3);
  // Removes leading blanks of the formatted price, so the offered text begins with the number
  // itself.
  const size_t first = offer.find_first_not_of(' ');
  offer = first == std::string::npos ? std::string() : offer.substr(first);
  const std::string answer = ui::InputWindow(offer, ui::Cp("Bitte Preis pro Einheit eingeben"));
  double v = 0;
  if (config::ReadRealNumber(answer, &v)) {
    c.PricePerUnit = Real48::FromDouble(v);
  } else {
    ui::ErrorHint(kHintWrongInput);
    c.PricePerUnit = Real48::FromDouble(0.121);
  }
  // The list is priced with this value, so it is rebuilt even after wrong input, which has set
  // 0.121.
  records::RebuildView();
}

bool Page2Key(ui::Key key, ScreenState& s) {
  config::Config& c = Cfg();
  switch (key) {
    case 'W': AskCurrency(); break;
    case 'E': AskPricePerUnit(); break;
    case '1':
    case '2':
    case '3': EditGroup(key - '0'); break;
    case 'T':
      // Cycles through 0 to 3. Anything from 3 upwards goes back to 0, and the name in the working
      // values follows the new type.
      c.PbxType = static_cast<uint8_t>(c.PbxType >= 3 ? 0 : c.PbxType + 1);
      config::Working().PbxName = config::PbxNameOf(c.PbxType);
      break;
    case 'V': c.FirmwareVersion = c.FirmwareVersion == 1 ? 2 : c.FirmwareVersion == 2 ? 1 : 2; break;
    // Cycles off, dBase, text and off again. A value above 2 from the file counts as 2 and so goes
    // to 0.
    case 'P': c.ReceptionLog = static_cast<uint8_t>((NearestReceptionLog(c.ReceptionLog) + 1) % 3); break;
    case '-':
    case ui::kPgUp: s.page = 1; break;
    case ui::kEnter: return false;
    default: break;
  }
  return true;
}

// Port, IRQ and speed as changed on page 1 take effect: the port in use is
// closed and the configured one opened.
void ApplyPortSettings() {
  config::Config& c = Cfg();
  config::WorkingValues& w = config::Working();
  // Firmware 1 is held at 9600, whatever was picked with B. This has to happen before the port is
  // opened below.
  if (c.FirmwareVersion == 1) c.BaudRate = 9600;
  // Must come before active_port is overwritten, because the test has to see the port in use and
  // not the newly chosen one.
  if (IsComPort(w.active_port)) CloseSerialPort();
  w.active_port = c.ComPort;
  w.active_irq = c.ComIrq;
  if (IsComPort(w.active_port)) OpenSerialPort();
}

}  // namespace

void ConfigurationScreen() {
  config::FirstStart = false;
  ui::OpenModalWindow(14, 4, 66, 23, ui::WindowStyle::kGrow, "Konfiguration");
  ScreenState s;
  for (;;) {
    ui::TextColor(0);
    ui::TextBackground(15);
    ui::ClrScr();
    if (s.page == 1) {
      DrawPage1();
    } else {
      DrawPage2();
    }
    DrawFoot(s.page);
    const MenuInput in = WaitMenuInput();
    ui::Key key = in.key;
    if (in.right) key = ui::kEnter;
    // A click becomes the key of the line it hits, so mouse and keyboard share one path from here
    // on. A click on no command just starts the next pass.
    if (in.left) {
      key = ClickedKey(s.page, in.col, in.row);
      if (key == 0) continue;
    }
    // Paging and closing do not count as changes to the configuration.
    if (key != ui::kEnter && !ui::IsExtended(key) && key != '+' && key != '-') {
      config::ConfigChanged = true;
    }
    const bool stay = s.page == 1 ? Page1Key(key, s) : Page2Key(key, s);
    if (!stay) break;
  }
  ui::CloseModalWindow();
  ShowTitle();
  DrawHeader();
  // Comes last, when the window is closed and the title and header are back on the screen.
  if (s.apply) ApplyPortSettings();
}

}  // namespace screen
