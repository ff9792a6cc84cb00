// A small program on the real terminal that shows the toolkit: the three
// window styles, the error hint, the query box, the input window and the file
// selection, plus a key test that shows the DOS code of every key and mouse
// press as the program receives it. Q ends it.
#include <cstdio>
#include <string>

#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/file_select.h"
#include "ui/input.h"
#include "ui/input_window.h"
#include "ui/platform.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

using ui::Cp;

// Top row of the menu's text area; entries start on its second line.
constexpr int kMenuLeft = 22, kMenuTop = 6, kMenuRight = 58;

struct Entry {
  char letter;
  const char* text;
};
const Entry kEntries[] = {
    {'P', "Fenster Plain"},   {'G', "Fenster Grow"},       {'D', "Fenster Dissolve"},
    {'F', "Fehlerhinweis"},   {'A', "Abfrage"},            {'E', "Eingabefenster"},
    {'S', "File-Auswahl"},    {'T', "Tastentest"},         {'Q', "Programm verlassen"},
};
constexpr int kEntryCount = static_cast<int>(std::size(kEntries));


// A message in a window of its own until a key.
void ShowResult(const std::string& title, const std::string& text) {
  ui::SaveScreen();
  ui::OpenWindow(0, 7, 15, 10, 65, 13, ui::WindowStyle::kPlain, title);
  ui::SetCursorVisible(false);
  ui::WriteLn();
  ui::WriteLineCentered(text);
  ui::WriteLineCentered(Cp("Weiter mit beliebiger Taste"));
  ui::WaitKeyOrTimeout(0);
  ui::RestoreScreen();
}

void ShowStyle(ui::WindowStyle style, const char* name) {
  ui::SaveScreen();
  ui::OpenWindow(15, 3, 15, 8, 65, 15, style, Cp(name));  // white on cyan
  ui::SetCursorVisible(false);
  ui::WriteLn();
  ui::WriteLineCentered(Cp("Ein Fenster mit Rahmen und Schatten."));
  ui::WriteLn();
  ui::WriteLineCentered(Cp("Beliebige Taste schließt das Fenster."));
  ui::WaitKeyOrTimeout(0);
  ui::RestoreScreen();
}

std::string Hex(int v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// Shows each key as its DOS code and each mouse press with its cell and the
// shift state; Esc twice in a row ends.
void KeyTest() {
  ui::SaveScreen();
  ui::OpenWindow(14, 1, 12, 7, 68, 16, ui::WindowStyle::kPlain, Cp("Tastentest"));
  ui::SetCursorVisible(false);
  ui::WriteLineCentered(Cp("Tasten und Mausklicks werden angezeigt."));
  ui::WriteLineCentered(Cp("Zweimal Esc: zurück"));
  auto show = [](const std::string& line) {
    ui::GotoXY(1, 5);
    ui::ClrEol();
    ui::WriteCentered(line);
  };
  bool last_was_esc = false;
  ui::MouseDiscardPresses();
  for (;;) {
    static const char* kButtonNames[3] = {"links", "rechts", "mitte"};
    bool clicked = false;
    for (int b = 0; b < 3; ++b) {
      if (!ui::MousePressed(static_cast<ui::MouseButton>(b))) continue;
      show(std::string("Maus: ") + kButtonNames[b] + " " + std::to_string(ui::MouseCol()) + "," +
           std::to_string(ui::MouseRow()) + "  Umschalt: " + Hex(ui::ShiftState(), 2));
      clicked = true;
      last_was_esc = false;
    }
    if (ui::KeyPressed()) {
      const ui::Key k = ui::ReadKey();
      if (k == ui::kEsc && last_was_esc) break;
      last_was_esc = k == ui::kEsc;
      std::string glyph;
      if (!ui::IsExtended(k) && k >= 0x20) glyph = std::string("  '") + static_cast<char>(k) + "'";
      show("Taste: " + Hex(k, 4) + "  Umschalt: " + Hex(ui::ShiftState(), 2) + glyph);
      continue;
    }
    if (!clicked) ui::ReleaseTimeSlice();
  }
  ui::RestoreScreen();
}

void DrawMenu() {
  ui::ClrScr();
  ui::TextColor(0);
  for (const Entry& e : kEntries) {
    ui::WriteLn(Cp("   [") + e.letter + Cp("] - ") + Cp(e.text));
  }
  ui::WriteLn();
  ui::Write(Cp("   Bitte Auswahl treffen."));
}

// The entry letter at a clicked screen row, or 0.
char LetterAtRow(int row) {
  const int index = row - kMenuTop;
  return index >= 0 && index < kEntryCount ? kEntries[index].letter : 0;
}

}  // namespace

int main() {
  if (!ui::StartTerminal()) {
    std::fputs("ui_demo: Eingabe und Ausgabe müssen ein Terminal sein.\n", stderr);
    return 1;
  }
  ui::StartPlatformServices();
  ui::ResetScreen(25);
  ui::InitUiState();
  ui::DrawMainFrame(Cp("Oberflächen-Demo  Host: ") + ui::HostName(), "1.0");

  ui::SaveScreen();
  ui::OpenWindow(0, 7, kMenuLeft, kMenuTop, kMenuRight, kMenuTop + kEntryCount + 1,
                 ui::WindowStyle::kPlain, Cp("Demo - Menü"));
  ui::SetCursorVisible(false);
  for (;;) {
    DrawMenu();
    char choice = 0;
    while (choice == 0) {
      if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
        choice = LetterAtRow(ui::MouseRow());
        continue;
      }
      if (ui::KeyPressed()) {
        const ui::Key k = ui::UpperKey(ui::ReadKey());
        if (!ui::IsExtended(k) && k > 0 && k < 0x80) choice = static_cast<char>(k);
        if (choice == 0 && k == ui::kEsc) choice = 'Q';
        continue;
      }
      ui::ReleaseTimeSlice();
    }
    switch (choice) {
      case 'P':
        ShowStyle(ui::WindowStyle::kPlain, "Fenster Plain");
        break;
      case 'G':
        ShowStyle(ui::WindowStyle::kGrow, "Fenster Grow");
        break;
      case 'D':
        ShowStyle(ui::WindowStyle::kDissolve, "Fenster Dissolve");
        break;
      case 'F':
        ui::ErrorHint(4);
        break;
      case 'A': {
        const bool yes = ui::AskYesNo(true, Cp("Gefällt Ihnen diese Oberfläche?"));
        ShowResult(Cp("Antwort"), yes ? Cp("Ja") : Cp("Nein"));
        break;
      }
      case 'E': {
        const std::string text = ui::InputWindow(Cp("DD.MM.JJ"), Cp("Bitte ein Datum eingeben:"));
        ShowResult(Cp("Eingabe"), Cp("Eingegeben: >") + text + "<");
        break;
      }
      case 'S': {
        const std::string name = ui::SelectFile("*.*", ui::kAttrArchive | ui::kAttrReadOnly);
        if (name == ui::kSelectCancelled) {
          ShowResult(Cp("File-Auswahl"), Cp("Abgebrochen"));
        } else if (name.empty()) {
          ShowResult(Cp("File-Auswahl"), Cp("Keine Datei gefunden"));
        } else {
          ShowResult(Cp("File-Auswahl"), Cp("Gewählt: ") + name);
        }
        break;
      }
      case 'T':
        KeyTest();
        break;
      case 'Q':
        ui::ShutdownScreen(0);
      default:
        break;
    }
  }
}
