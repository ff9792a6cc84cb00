#include "ui/input_window.h"

#include <algorithm>
#include <string>

#include "ui/cp437.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace ui {
namespace {

constexpr size_t kMaxText = 255;   // a string[255]
constexpr size_t kMaxPrompt = 80;
constexpr int kFieldWidth = 60;    // visible characters; the cursor may stand in column 61
constexpr int kFieldLine = 5;

// The ring of earlier inputs. Its slot numbers (newest, oldest, current) live
// in UiState; slot newest receives the input being typed, the slots from
// oldest up to the one before newest (round from 15 to 0) hold earlier inputs.
std::string g_history[kHistorySlots];

int Mod16(int slot) { return (slot + kHistorySlots) % kHistorySlots; }

bool IsAllowedChar(Key key) {
  if (key >= 32 && key <= 126) return true;
  switch (key) {
    case 0x81: case 0x84: case 0x8E: case 0x94: case 0x99: case 0x9A:  // ü ä Ä ö Ö Ü
    case 0xE1: case 0xE6: case 0xF8: case 0xFC: case 0xFD:             // ß µ ° ⁿ ²
      return true;
    default:
      return false;
  }
}

bool IsBlank(const std::string& text, int pos) {
  return pos < 1 || pos > static_cast<int>(text.size()) || text[pos - 1] == ' ';
}

// The state of one open input window; the text is always the slot current.
struct LineEditor {
  std::string opening;  // the initial text, for F3
  int cursor = 1;       // 1 .. length + 1
  int view = 1;         // first character shown in the field

  std::string& Text() const { return g_history[Ui().history_current]; }
  int Length() const { return static_cast<int>(Text().size()); }

  void PlaceCursor() const { GotoXY(cursor - view + 1, kFieldLine); }

  // Writes the text from the view offset, at most 60 characters, and clears
  // the rest of the field, so that no character of a longer text stays behind.
  void Redraw() const {
    GotoXY(1, kFieldLine);
    const std::string& text = Text();
    if (view - 1 < static_cast<int>(text.size())) Write(std::string_view(text).substr(view - 1, kFieldWidth));
    ClrEol();
    PlaceCursor();
  }

  // Redraw from the start with the cursor behind the last visible character.
  void ShowFromStart() {
    view = 1;
    cursor = std::min(Length(), kFieldWidth) + 1;
    Redraw();
  }

  int Column() const { return cursor - view + 1; }

  void Type(Key key);
  void WordLeft();
  void WordRight();
  void HistoryOlder();
  void HistoryNewer();
};

void FieldColours() {
  TextColor(7);
  TextBackground(0);
}

void DrawModeLabel(bool padded) {
  TextBackground(7);
  if (Ui().insert_mode) {
    TextColor(1);
    GotoXY(padded ? 47 : 52, 1);
    Write(Cp(padded ? "     [Einfügen]" : "[Einfügen]"));
  } else {
    TextColor(4);
    GotoXY(47, 1);
    Write(Cp("[Überschreiben]"));
  }
}

void LineEditor::Type(Key key) {
  std::string& text = Text();
  // A string[255] never grows beyond 255 characters, in either mode.
  const bool append = cursor > Length();
  if ((append || Ui().insert_mode) && text.size() >= kMaxText) return;
  const int stood = Column();
  const char ch = static_cast<char>(key);
  if (append) {
    text.push_back(ch);
  } else if (Ui().insert_mode) {
    text.insert(text.begin() + (cursor - 1), ch);
  } else {
    text[cursor - 1] = ch;
  }
  ++cursor;
  if (stood > kFieldWidth) ++view;
  Redraw();
}

void LineEditor::WordLeft() {
  const std::string& text = Text();
  if (cursor > 1) --cursor;
  while (cursor > 1 && IsBlank(text, cursor)) --cursor;
  while (cursor > 0 && !IsBlank(text, cursor)) --cursor;
  ++cursor;
  cursor = std::min(cursor, Length() + 1);
  if (cursor < view) view = cursor;
  if (Length() > kFieldWidth) {
    Redraw();
  } else {
    PlaceCursor();
  }
}

void LineEditor::WordRight() {
  const std::string& text = Text();
  while (cursor <= Length() && !IsBlank(text, cursor)) ++cursor;
  while (cursor < Length() && IsBlank(text, cursor)) ++cursor;
  if (cursor > view + kFieldWidth) view = cursor - 50;
  if (Length() > kFieldWidth) {
    Redraw();
  } else {
    PlaceCursor();
  }
}

// Up: towards older inputs, from the oldest round to the one being typed.
void LineEditor::HistoryOlder() {
  UiState& ui = Ui();
  if (ui.history_newest == ui.history_oldest) return;
  int current = ui.history_current - 1;
  if (current < 0) current = ui.history_newest < ui.history_oldest ? kHistorySlots - 1 : ui.history_newest;
  ui.history_current = current;
  ShowFromStart();
}

// Down: towards newer inputs, from the one being typed round to the oldest.
void LineEditor::HistoryNewer() {
  UiState& ui = Ui();
  if (ui.history_newest == ui.history_oldest) return;
  int current = ui.history_current + 1;
  if (current > kHistorySlots - 1 && ui.history_newest < ui.history_oldest) current = 0;
  if (current > ui.history_newest && ui.history_oldest < ui.history_newest) current = 0;
  ui.history_current = current;
  ShowFromStart();
}

void ShowInputHelp() {
  SaveScreen();
  OpenWindow(14, 1, 9, 5, 71, 18, WindowStyle::kDissolve, Cp("Hilfe zur Texteingabe"));
  SetCursorVisible(false);
  const std::string rule(63, '-');
  TextBackground(2);
  ClrEol();
  WriteLineCentered(Cp("Folgende Eingaben bzw. Befehle sind möglich:"));
  TextBackground(1);
  Write(rule);  // fills the line; the cursor wraps to the next one
  WriteLineCentered(Cp(">> Alle Textzeichen auf der normalen AT-Tastatur <<"));
  WriteLn(Cp("   ← - Zeichen links                     → - Zeichen rechts"));
  WriteLn(Cp("  ^← - Wort links                       ^→ - Wort rechts"));
  WriteLn(Cp("  ↑↓ - Ruft bis zu 16 der letzten Eingaben zurück"));
  WriteLn(Cp("  Home (Pos1)  - erstes Zeichen         End - letztes Zeichen"));
  WriteLn(Cp("  Backspace    -  zum löschen des linken Zeichens"));
  WriteLn(Cp("  Del  (Entf)  -  zum löschen des aktuellen Zeichens"));
  WriteLn(Cp(" ^Del (^Entf)  -  zum löschen der gesamten Zeile"));
  WriteLn(Cp("  Ins  (Einfg) -  wechselt zwischen einfügen und überschreiben"));
  WriteLineCentered(Cp("  F3: Stellt die ursprüngliche Textzeile wieder her."));
  Write(rule);
  TextBackground(2);
  ClrEol();
  WaitKeyOrTimeout(0);
  RestoreScreen();
}

// The next key; a mouse button arrives as a key (left Enter, right Esc,
// middle Shift+F1).
Key WaitKey() {
  for (;;) {
    MouseButtonsToKeys();
    if (KeyPressed()) return ReadKey();
    ReleaseTimeSlice(-1);
  }
}

}  // namespace

std::string InputWindow(std::string_view initial, std::string_view prompt) {
  if (prompt.size() > kMaxPrompt) prompt = prompt.substr(0, kMaxPrompt);
  if (initial.size() > kMaxText) initial = initial.substr(0, kMaxText);
  UiState& ui = Ui();

  MouseHide();
  SaveScreen();
  MouseShow();
  OpenWindow(0, 7, 10, 6, 70, 11, WindowStyle::kPlain, Cp("Eingabefenster"));
  SetCursorVisible(true);

  LineEditor ed;
  ed.opening = std::string(initial);
  ui.history_current = ui.history_newest;
  ed.Text() = ed.opening;

  GotoXY(1, 1);
  TextColor(0);
  Write("(Hilfe mit F1)");
  DrawModeLabel(false);
  GotoXY(1, 3);
  TextColor(1);
  Write(prompt);

  // The untouched initial text stands out in white; everything drawn later
  // is light grey.
  GotoXY(1, kFieldLine);
  TextBackground(0);
  TextColor(15);
  ClrEol();
  Write(std::string_view(ed.Text()).substr(0, kFieldWidth));
  FieldColours();
  ed.cursor = std::min(ed.Length(), kFieldWidth) + 1;
  ed.PlaceCursor();

  bool first_key = true;
  for (;;) {
    const Key key = WaitKey();
    if (first_key) {
      first_key = false;
      if (!IsExtended(key) && key != kBackspace && key != kEnter && key != kEsc) {
        // Typing replaces the initial text.
        ed.Text().clear();
        GotoXY(1, kFieldLine);
        ClrEol();
        ed.cursor = 1;
        ed.PlaceCursor();
      } else {
        ed.ShowFromStart();
      }
    }
    if (key == kEnter) break;
    switch (key) {
      case kBackspace:
        if (ed.cursor > 1) {
          --ed.cursor;
          if (ed.cursor < ed.view) ed.view = ed.cursor;
          ed.Text().erase(ed.cursor - 1, 1);
          ed.Redraw();
        }
        break;
      case kEsc:  // an input window cannot be cancelled
        break;
      case kLeft:
        if (ed.cursor > 1) {
          const int stood = ed.Column();
          --ed.cursor;
          if (ed.view > 1 && stood == 1) {
            --ed.view;
            ed.Redraw();
          } else {
            ed.PlaceCursor();
          }
        }
        break;
      case kRight:
        if (ed.cursor <= ed.Length()) {
          const int stood = ed.Column();
          ++ed.cursor;
          if (stood > kFieldWidth) {
            ++ed.view;
            ed.Redraw();
          } else {
            ed.PlaceCursor();
          }
        }
        break;
      case kHome:
        ed.cursor = 1;
        ed.view = 1;
        ed.Redraw();
        break;
      case kEnd:
        ed.cursor = ed.Length() + 1;
        ed.view = ed.Length() <= kFieldWidth ? 1 : ed.Length() - (kFieldWidth - 1);
        ed.Redraw();
        break;
      case kCtrlLeft:
        ed.WordLeft();
        break;
      case kCtrlRight:
        ed.WordRight();
        break;
      case kDel:
        if (ed.cursor <= ed.Length()) {
          ed.Text().erase(ed.cursor - 1, 1);
          ed.Redraw();
        }
        break;
      case kCtrlDel:
        ed.Text().clear();
        ed.cursor = 1;
        ed.view = 1;
        ed.Redraw();
        break;
      case kIns:
        ui.insert_mode = !ui.insert_mode;
        DrawModeLabel(true);
        FieldColours();
        ed.PlaceCursor();
        break;
      case kUp:
        ed.HistoryOlder();
        break;
      case kDown:
        ed.HistoryNewer();
        break;
      case kF3:
        ui.history_current = ui.history_newest;
        ed.Text() = ed.opening;
        ed.ShowFromStart();
        break;
      case kF1:
      case kShiftF1:
        ShowInputHelp();
        break;
      default:
        if (!IsExtended(key) && IsAllowedChar(key)) ed.Type(key);
        break;
    }
  }

  // Accepting the input being typed moves the ring on and drops the oldest
  // entry when the ring is full; accepting a recalled entry leaves it as it is.
  if (ui.history_current == ui.history_newest) {
    ui.history_newest = Mod16(ui.history_newest + 1);
    if (ui.history_oldest == ui.history_newest) ui.history_oldest = Mod16(ui.history_oldest + 1);
  }
  std::string result = g_history[ui.history_current];
  MouseHide();
  RestoreScreen();
  MouseShow();
  return result;
}

void ResetInputHistory() {
  for (std::string& slot : g_history) slot.clear();
  Ui().history_newest = Ui().history_oldest = Ui().history_current = 0;
}

}  // namespace ui
