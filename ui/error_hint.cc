// The error hint box and its message table, the query box, the inline yes/no
// buttons and the heap-error handler.
#include "ui/error_hint.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "ui/cp437.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace ui {
namespace {

// The variable part a message carries, marked "{}" in its line.
enum class Detail : uint8_t {
  kNone,
  kIoErrorText,   // the serial port's last error text; kept for the repeat
  kFillLevel,     // the fill level of the store warning, always "95"; kept
  kReceivedLine,  // the PBX's last answer, first 60 characters, on black; kept
  kProjectLimit,  // the project limit "25"; not kept
};

struct HintMessage {
  int code;                           // the code callers pass
  Detail detail;
  std::array<const char*, 3> lines;  // UTF-8, centred one below the other
};

// The one mapping from codes to messages. The number in brackets is the one
// the user sees and quotes; it is not the code.
constexpr HintMessage kMessages[] = {
    {1, Detail::kNone, {"[1] Falsche Eingabe."}},
    {2, Detail::kNone, {"[2] Teilnehmer nicht bekannt."}},
    {3, Detail::kNone, {"[3] Ausgabeeinheit (PRN) nicht bereit."}},
    {4, Detail::kNone, {"[4] File nicht gefunden."}},
    {5, Detail::kNone, {"[5] Falsche Datumsangabe."}},
    {6, Detail::kNone, {"[6] Keine Kurzwahldaten gefunden."}},
    {7, Detail::kIoErrorText, {"[7] Serial I/O-Error:", "{}"}},
    {8, Detail::kIoErrorText, {"[8] Serial I/O-Error:", "{}"}},
    {9, Detail::kNone, {"[9] Keine TK-Anlage angeschlossen", "Bitte Verbindung jetzt herstellen"}},
    {10, Detail::kNone, {"[10] Falsche Zeiteingabe (00:00 - 23:59)"}},
    {11, Detail::kNone, {"[11] Überlauf des Einheiten-Zählers"}},
    {12, Detail::kNone, {"[12] Probleme bei der Dateierstellung"}},
    {13, Detail::kNone, {"[13] Teilnehmer konnte nicht erkannt werden"}},
    {14, Detail::kNone, {"[14] Fehler in der Erkennung der Teilnehmerdaten"}},
    {15, Detail::kNone, {"[15] Auswahl trifft keine gültige Rufnummer"}},
    {16, Detail::kNone, {"[16] Wildcards sind nur im 2. Teil der KWZ möglich"}},
    {17, Detail::kNone, {"[17] Für diese Funktion muß ein COM-Port ausgewählt werden"}},
    {25, Detail::kNone, {"[18] Verteilung nicht darstellbar, Einheitensumme = 0"}},
    {26, Detail::kNone, {"[19] Noch keine Daten verfügbar"}},
    {30, Detail::kNone, {"[20] Kein Formular gefunden oder abgebrochen"}},
    {31, Detail::kNone, {"[21] Fehler beim Formular öffnen"}},
    {32, Detail::kNone, {"[22] ] - im Formular nicht gefunden"}},
    {33, Detail::kFillLevel, {"[23] Mehr als {}% des internen Gebührenspeichers gefüllt"}},
    {34, Detail::kNone,
     {"[24] Interner Gebührenspeicher zu über 100% voll !", "Gebührensumme unvollständig!"}},
    {35, Detail::kNone, {"[25] Formular-Variable nicht interpretiert"}},
    {40, Detail::kReceivedLine, {"[26] Antwort der TK-Anlage nicht verstanden", ">{}<"}},
    {41, Detail::kReceivedLine, {"[27] Übertragungsfehler. Antwort nicht verstanden", ">{}<"}},
    {100, Detail::kNone, {"[30] Nicht genügend freier Heap-Speicher", "Nicht alle Daten darstellbar."}},
    {101, Detail::kIoErrorText, {"[31] TK-Anlage ist nicht erreichbar", "{}"}},
    {102, Detail::kIoErrorText, {"[32] Keine oder fehlerhafte Antwort der TK-Anlage", "{}"}},
    {103, Detail::kIoErrorText, {"[33] Wiederholter CRC-Fehler im Datenempfang", "{}"}},
    {200, Detail::kNone, {"[34] Gruppen in Gruppen nicht möglich"}},
    {220, Detail::kNone, {"[35] Übertragungsfehler, Daten restauriert"}},
    {221, Detail::kNone,
     {"Eventuell haben Sie versucht Daten des Programmes KOSTLIST.EXE",
      "einzulesen. Übersetzen Sie die Daten zuvor mit dem Programm",
      "UMSETZER.EXE (Bezugsquellen im Programm unter Menüpnkt >?<)"}},
    {250, Detail::kProjectLimit, {"[36] Maximal {} Projekte zugelassen"}},
    {260, Detail::kNone, {"[37] Datensatz fehlerhaft! Vorsicht bei der Gebührenberechnung"}},
    {270, Detail::kNone, {"[38] Nicht genügend freier Speicher für die Funktion"}},
    {271, Detail::kNone, {"[39] dBase-Funktion nicht ausgeführt (Speicherfehler)"}},
    {301, Detail::kNone, {"[41] Prüfsumme in der Konfigurationsdatei falsch"}},
    {305, Detail::kNone, {"[45] Der Dateiname überschreitet 8 Zeichen"}},
    {306, Detail::kNone, {"[46] Der PC ist jetzt mit dem Konfig-Port Ihrer Anlage verbunden."}},
    {401, Detail::kNone,
     {"Achtung: Bitte prüfen Sie in der Konfiguration ob die",
      "voreingestellte Version zu Ihrer Anlagenversion paßt"}},
    {888, Detail::kNone,
     {"Sorry, diese Funktion ist nicht an die Version 2.0/3.0 angepaßt.",
      "Eine Weiterentwicklung wird derzeit nicht verfolgt."}},
};

// Shown by a repeat before any hint.
constexpr const char* kNoErrorYet = "- Kein Fehler aufgeteten -";
// Shown for a code missing from the table, followed by the code.
constexpr const char* kUnknownCode = "[50] Fehlermeldung nicht interpretiert. Nr: ";

constexpr size_t kMaxDetail = 255;
constexpr size_t kReceivedLineShown = 60;
constexpr const char* kFillLevelText = "95";
constexpr const char* kProjectLimitText = "25";

// The hint box and the query box.
constexpr int kHintFg = 14, kHintBg = 4;
constexpr int kHintLeft = 5, kHintTop = 10, kHintRight = 75, kHintBottom = 13;
constexpr int kAskFg = 15, kAskBg = 0;
constexpr int kAskLeft = 5, kAskTop = 7, kAskRight = 75, kAskBottom = 10;
constexpr size_t kMaxQuestion = 60;

// The two buttons; "[ Ja ]" takes the first six columns, "[ Nein ]" the last eight.
constexpr const char* kButtons = "[ Ja ]      [ Nein ]";
constexpr int kButtonsWidth = 20;
constexpr int kYesFrom = 0, kYesTo = 5, kNoFrom = 12, kNoTo = 19;

int g_last = 0;
std::string g_detail;
std::vector<int> g_log;
std::string (*g_io_error_text)() = nullptr;
std::string (*g_received_line)() = nullptr;
long long g_limit = -1, g_in_use = 0;

// Text from outside (a PBX answer, a file name in a question) is shown on one
// line: CR and LF, which would move the cursor, become blanks.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

const HintMessage* FindMessage(int code) {
  for (const HintMessage& m : kMessages) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

std::string Truncated(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// The variable part of a message: computed (and kept when the message keeps
// it) on a normal showing, the kept one on a repeat.
std::string DetailText(Detail detail, bool repeat) {
  switch (detail) {
    case Detail::kNone:
      return {};
    case Detail::kProjectLimit:
      return kProjectLimitText;
    case Detail::kIoErrorText:
    case Detail::kFillLevel:
    case Detail::kReceivedLine:
      break;
  }
  if (repeat) return g_detail;
  std::string text;
  if (detail == Detail::kIoErrorText) {
    text = Truncated(g_io_error_text ? g_io_error_text() : std::string(), kMaxDetail);
  } else if (detail == Detail::kFillLevel) {
    text = kFillLevelText;
  } else {
    text = Truncated(g_received_line ? g_received_line() : std::string(), kReceivedLineShown);
  }
  g_detail = text;
  return text;
}

void WriteMessage(const HintMessage& m, bool repeat) {
  const std::string detail = DetailText(m.detail, repeat);
  for (const char* line : m.lines) {
    if (line == nullptr) break;
    const std::string_view text(line);
    const size_t mark = text.find("{}");
    if (mark == std::string_view::npos) {
      WriteLineCentered(Cp(text));
      continue;
    }
    std::string shown = Cp(text.substr(0, mark));
    shown += OneLine(detail);
    shown += Cp(text.substr(mark + 2));
    // The PBX's answer stands out on black.
    if (m.detail == Detail::kReceivedLine) TextBackground(0);
    WriteLineCentered(shown);
    TextBackground(kHintBg);
  }
}

// Where the buttons were drawn, to tell which one a click hit.
struct ButtonRow {
  int row = 0;  // screen row
  int col = 0;  // screen column of the first button's "["
  Key Hit(int click_col, int click_row) const {
    if (click_row != row) return 0;
    if (click_col >= col + kYesFrom && click_col <= col + kYesTo) return 'J';
    if (click_col >= col + kNoFrom && click_col <= col + kNoTo) return 'N';
    return 0;
  }
};

// Writes the buttons centred on the current line of the output window.
ButtonRow WriteButtons() {
  const TextScreen& s = Screen();
  ButtonRow b;
  b.row = s.win_top + WhereY() - 1;
  b.col = s.win_left + CenterColumn(WindowWidth(), kButtonsWidth, false) - 1;
  WriteCentered(kButtons);
  return b;
}

}  // namespace

int LastErrorCode() { return g_last; }
const std::string& ErrorDetail() { return g_detail; }

std::vector<int> ErrorHintCodes() {
  std::vector<int> codes;
  for (const HintMessage& m : kMessages) codes.push_back(m.code);
  return codes;
}

void ErrorHint(int code) {
  g_log.push_back(code);
  MouseHide();
  SaveScreen();
  MouseShow();
  if (Ui().sound) BeepLow();
  const bool repeat = code == 0;
  OpenWindow(kHintFg, kHintBg, kHintLeft, kHintTop, kHintRight, kHintBottom, WindowStyle::kPlain,
             Cp(repeat ? "Fehler - Wiederholung" : "Fehler - Hinweis"));
  if (repeat) code = g_last;
  SetCursorVisible(false);
  NewLine();  // the first line stays empty
  if (code == 0) {
    WriteLineCentered(Cp(kNoErrorYet));
  } else if (const HintMessage* m = FindMessage(code)) {
    WriteMessage(*m, repeat);
  } else {
    WriteLineCentered(Cp(kUnknownCode) + std::to_string(code));
  }
  if (!repeat) g_last = code;
  WaitKeyOrTimeout(15);
  MouseHide();
  RestoreScreen();
  MouseShow();
}

void SetIoErrorTextSource(std::string (*source)()) { g_io_error_text = source; }
void SetReceivedLineSource(std::string (*source)()) { g_received_line = source; }

bool AskYesNo(bool beep, std::string_view question) {
  if (question.size() > kMaxQuestion) question = question.substr(0, kMaxQuestion);
  MouseHide();
  SaveScreen();
  OpenWindow(kAskFg, kAskBg, kAskLeft, kAskTop, kAskRight, kAskBottom, WindowStyle::kPlain,
             Cp(">> Abfrage <<"));
  SetCursorVisible(false);
  NewLine();
  WriteLineCentered(OneLine(question));
  const ButtonRow buttons = WriteButtons();
  if (beep) BeepHigh();
  MouseShow();
  MouseDiscardPresses();
  bool yes = false;
  for (;;) {
    Key key = 0;
    if (KeyPressed()) {
      key = UpperKey(ReadKey());
    } else if (MousePressed(MouseButton::kButtonLeft)) {
      key = buttons.Hit(MouseCol(), MouseRow());
    }
    if (key == 'J' || key == 'Y') {
      yes = true;
      break;
    }
    if (key == 'N') break;
    if (key == 0) ReleaseTimeSlice();
  }
  MouseDiscardPresses();
  MouseHide();
  RestoreScreen();
  MouseShow();
  return yes;
}

Key InlineYesNo() {
  NewLine();
  const ButtonRow buttons = WriteButtons();
  MouseDiscardPresses();
  MouseShow();
  for (;;) {
    Key key = 0;
    if (KeyPressed()) {
      key = UpperKey(ReadKey());
    } else if (MousePressed(MouseButton::kButtonRight)) {
      key = kEsc;
    } else if (MousePressed(MouseButton::kButtonLeft)) {
      key = buttons.Hit(MouseCol(), MouseRow());
    }
    if (key == kEsc || key == 'J' || key == 'N' || key == 'Y') {
      NewLine();
      return key;
    }
    if (key == 0) ReleaseTimeSlice();
  }
}

void* HeapAlloc(size_t bytes) {
  if (bytes == 0) return nullptr;
  // A size whose bookkeeping would overflow cannot be met either.
  if (bytes > static_cast<size_t>(std::numeric_limits<long long>::max()) - sizeof(size_t)) {
    ErrorHint(270);
    return nullptr;
  }
  if (g_limit >= 0 && g_in_use + static_cast<long long>(bytes) > g_limit) {
    ErrorHint(270);
    return nullptr;
  }
  auto* p = static_cast<size_t*>(std::malloc(bytes + sizeof(size_t)));
  if (!p) {
    ErrorHint(270);
    return nullptr;
  }
  *p = bytes;
  g_in_use += static_cast<long long>(bytes);
  return p + 1;
}

void HeapFree(void* block) {
  if (!block) return;
  auto* p = static_cast<size_t*>(block) - 1;
  g_in_use -= static_cast<long long>(*p);
  std::free(p);
}

void SetHeapLimit(long long bytes) { g_limit = bytes; }
long long HeapInUse() { return g_in_use; }

std::vector<int> TakeShownHints() {
  std::vector<int> out;
  out.swap(g_log);
  return out;
}

void ResetErrorHints() {
  g_last = 0;
  g_detail.clear();
  g_log.clear();
}

}  // namespace ui
