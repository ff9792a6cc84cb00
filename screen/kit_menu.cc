/*
 * Runs a modal menu for the charge records and the caller list kept in the PBX. The main loop
 * draws the rows, waits for one key or click and calls the matching dialogue; fetching charges and
 * both deletions go through questions written over the menu in the same window. Their answers
 * decide whether the loop draws the menu again or ends. Every way out passes the end of the loop,
 * where the window is closed and only then the serial line is returned.
 */
#include "screen/kit_menu.h"

#include <string>

#include "directory/caller_list.h"
#include "pbx/caller_order.h"
#include "pbx/extended_memory.h"
#include "records/charge_store.h"
#include "screen/caller_list_view.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

// Rows of the entries on the screen (the window's text starts at row 8).
constexpr int kRowG = 9, kRowL = 10, kRowA = 12, kRowD = 13, kRowC = 14, kRowBack = 17;
constexpr int kClickFrom = 26, kClickTo = 56;

// Shown above a delete question while the memory holds records or callers
// that are not safe in this program.
constexpr const char* kNotSafeWarning = "Achtung: Daten noch nicht gesichert!";

void Line(const char* utf8) {
  ui::Write(ui::Cp(utf8));
  ui::NewLine();
}

// The order of these lines fixes the kRow constants: [G] is the second text row and so lies on
// screen row 9, the last line is the tenth and lies on 17. Moving a line means changing its
// constant too.
void DrawMenu() {
  ui::TextColor(0);
  ui::ClrScr();
  ui::NewLine();
  Line("   [G] - Gebührendaten holen");
  Line("   [L] - Gebührendaten löschen");
  ui::NewLine();
  Line("   [A] - Anruferliste holen");
  // Read on each pass, so the row loses its tint once a fetch has brought callers.
  ui::TextColor(directory::Callers().CallerCount == 0 ? 2 : 0);
  Line("   [D] - Anruferliste darstellen");
  ui::TextColor(0);
  Line("   [C] - Anruferliste löschen");
  ui::NewLine();
  Line("         Bitte Auswahl treffen.");
  ui::Write(ui::Cp("         Zurück mit "));
  ui::Write(std::string("\x11\xC4\xD9"));
}

ui::Key WaitChoice() {
  for (;;) {
    if (ui::MousePressed(ui::MouseButton::kButtonRight)) return ui::kEnter;
    if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
      const int c = ui::MouseCol(), r = ui::MouseRow();
      if (c >= kClickFrom && c <= kClickTo) {
        if (r == kRowG) return 'G';
        if (r == kRowL) return 'L';
        if (r == kRowA) return 'A';
        if (r == kRowD) return 'D';
        if (r == kRowC) return 'C';
        if (r == kRowBack) return ui::kEnter;
      }
      // A click that hits no entry is dropped, and the next press is looked for at once.
      continue;
    }
    if (ui::KeyPressed()) return ui::UpperKey(ui::ReadKey());
    ui::ReleaseTimeSlice();
  }
}

// The question of G. Returns false on Esc; *empty: the user chose to empty
// the current charge file.
bool AskFetch(bool* empty) {
  *empty = false;
  const std::string& file = records::Store().FileName;
  // Without a current charge file there is nothing to empty, so the fetch goes ahead with no
  // question.
  if (file.empty()) return true;
  ui::ClrScr();
  ui::NewLine();
  ui::WriteLineCentered(ui::Cp("Sollen die bisher im"));
  ui::WriteLineCentered(ui::Cp("Programm gesammelten"));
  ui::WriteCentered(ui::Cp("Daten gelöscht werden [J/N] ? "));
  const ui::Key answer = ui::InlineYesNo();
  if (answer == ui::kEsc) return false;
  // Only J or Y to both questions empties the file. J followed by a no still fetches, with *empty
  // false; Esc at the first question is what cancels the fetch.
  if (answer == 'J' || answer == 'Y') {
    *empty = ui::AskYesNo(true, ui::Cp("Daten in ") + file + ui::Cp(" wirklich löschen?"));
  }
  return true;
}

// A first answer other than J or Y gives kBackToMenu. J and then a no to the second question gives
// kLeave: nothing is deleted, yet the menu closes. Only two yes answers give kDelete.
enum class DeleteAnswer { kBackToMenu, kLeave, kDelete };

// The two questions of L and C.
DeleteAnswer AskDelete(const char* second_line, bool not_safe) {
  ui::ClrScr();
  ui::NewLine();
  if (not_safe) {
    ui::TextColor(4);
    ui::WriteLineCentered(ui::Cp(kNotSafeWarning));
    ui::TextColor(0);
  }
  ui::WriteLineCentered(ui::Cp("Sollen die gespeicherten"));
  ui::WriteLineCentered(ui::Cp(second_line));
  ui::WriteCentered(ui::Cp("gelöscht werden [J/N] ? "));
  const ui::Key answer = ui::InlineYesNo();
  if (answer != 'J' && answer != 'Y') return DeleteAnswer::kBackToMenu;
  return ui::AskYesNo(true, ui::Cp("Daten in der Anlage wirklich löschen?")) ? DeleteAnswer::kDelete
                                                                             : DeleteAnswer::kLeave;
}

}  // namespace

void ExtendedMemoryMenu() {
  pbx::RefreshKitDate();
  ui::MouseHide();
  ui::SaveScreen();
  ui::MouseShow();
  ui::OpenWindow(0, 15, 22, 8, 58, 18, ui::WindowStyle::kDissolve,
                 ui::Cp("Erweiterter Gebührenspeicher"));
  ui::SetCursorVisible(false);
  bool leave = false;
  while (!leave) {
    DrawMenu();
    ui::Key choice = WaitChoice();
    // WaitChoice returns keys as typed, so Esc is made equal to Enter here.
    if (choice == ui::kEsc) choice = ui::kEnter;
    switch (choice) {
      case ui::kEnter:
        leave = true;
        break;
      case 'G': {
        bool empty = false;
        if (AskFetch(&empty)) pbx::FetchChargeRecords(empty);
        // Set outside the if: the menu closes after a fetch and also after Esc at the question.
        leave = true;
        break;
      }
      case 'L': {
        const DeleteAnswer a = AskDelete("Gebührendaten in der Anlage", pbx::ChargesNotSafe());
        if (a == DeleteAnswer::kDelete) pbx::DeleteChargeRecords();
        leave = a != DeleteAnswer::kBackToMenu;
        break;
      }
      case 'A':
        // The break leaves only the switch. After a nonzero result the caller list is neither
        // rotated nor shown, and the menu is drawn again.
        if (pbx::FetchCallers() != 0) break;  // the dialogue showed its box
        if (directory::Callers().CallerCount > 0) {
          // Within this menu the list is rotated only here, once per successful fetch and before
          // it is shown. [D] shows it as it stands, so viewing it repeatedly does not turn it
          // further.
          pbx::RotateCallerList();
          CallerListView();
        } else {
          ui::ErrorHint(26);
        }
        break;
      case 'D':
        // Needed although the row is tinted for an empty list, because its key and its click are
        // still accepted.
        if (directory::Callers().CallerCount > 0) {
          CallerListView();
        } else {
          ui::ErrorHint(26);
        }
        break;
      case 'C': {
        const DeleteAnswer a = AskDelete("Anruferdaten in der Anlage", pbx::CallersNotSafe());
        if (a == DeleteAnswer::kDelete) pbx::DeleteCallers();
        leave = a != DeleteAnswer::kBackToMenu;
        break;
      }
      case ui::kF1:
        ui::ShowChargeMemoryHelp();
        break;
      default:
        break;
    }
  }
  ui::CloseModalWindow();
  pbx::ReturnToPrinterPortLine();
}

}  // namespace screen
