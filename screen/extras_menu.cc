/*
 * Runs a modal menu whose submenus are drawn into the same window. Each pass clears the window,
 * writes the rows again and waits for one choice, with mouse clicks translated into the keys of
 * the rows they hit. The submenus hand a bool back to the main loop: true closes the whole menu,
 * false only leads to its next pass. Conditions such as a reachable PBX are looked at while
 * drawing, to tint a row, and again when the entry is chosen.
 */
#include "screen/extras_menu.h"

#include <initializer_list>
#include <string>

#include "directory/directory.h"
#include "directory/directory_file.h"
#include "records/charge_view.h"
#include "reports/analyses.h"
#include "reports/export_dbase.h"
#include "reports/export_directory.h"
#include "reports/export_text.h"
#include "screen/commands.h"
#include "screen/settings.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

constexpr int kHintNoDirectory = 6;    // "[6] Keine Kurzwahldaten gefunden."
constexpr int kHintNeedsPort = 17;     // "[17] Für diese Funktion muß ein COM-Port ..."
constexpr int kHintNotVersion2 = 888;  // the function is not adapted to version 2.0/3.0

// Mouse clicks count on these text columns of the menu's rows.
constexpr int kClickFirstColumn = 16, kClickLastColumn = 61;

// Ties a drawn row to its key. Rows count from the top of the screen, and text row n of this
// window lies on screen row n + 3: [E] of the extras menu is the second text row, so it is listed
// as 5. Adding or removing a line in a menu means renumbering the rows below it in that menu's
// table.
struct RowKey {
  int row;  // screen row
  ui::Key key;
};

bool ComPortSet() { return ComPort() >= 1 && ComPort() <= 4; }
// The presence check runs only when a COM port is configured.
bool PbxConfirmed() { return ComPortSet() && CheckPbxReady(); }
// True for part 1 alone or together with part 2. In any other state row K is tinted and choosing
// it gives the hint instead of the submenu.
bool DirectoryPart1Loaded() {
  const int parts = directory::Dir().LoadedParts;
  return parts == directory::kPart1 || parts == directory::kBothParts;
}

// Leaves the colour at 0 again, so a tinted row does not affect the rows after it. The menus pass
// 2 for an entry whose condition does not hold; the tint itself blocks nothing.
void Line(const char* utf8, int color = 0) {
  ui::TextColor(color);
  ui::Write(ui::Cp(utf8));
  ui::TextColor(0);
  ui::NewLine();
}

void BackLine() {
  ui::Write(ui::Cp("        Zurück mit "));
  ui::Write(std::string("\x11\xC4\xD9"));  // the Enter key symbol
}

// The choice of a menu pass: a key (upper-cased; Esc counts as Enter), the
// right button as Enter, a left click by the row it hit.
ui::Key WaitChoice(std::initializer_list<RowKey> rows) {
  ui::Key choice = 0;
  for (;;) {
    if (ui::MousePressed(ui::MouseButton::kButtonRight)) {
      choice = ui::kEnter;
      break;
    }
    if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
      const int c = ui::MouseCol(), r = ui::MouseRow();
      if (c >= kClickFirstColumn && c <= kClickLastColumn) {
        for (const RowKey& rk : rows) {
          if (rk.row == r) choice = rk.key;
        }
      }
      // A click beside the listed rows or columns leaves choice at 0, so polling simply goes on. A
      // key, in contrast, ends the wait even if no entry has it; the menu loops then draw
      // themselves again.
      if (choice != 0) break;
    }
    if (ui::KeyPressed()) {
      choice = ui::UpperKey(ui::ReadKey());
      break;
    }
    ui::ReleaseTimeSlice();
  }
  // Folding Esc into Enter here lets the menus handle leaving in a single case.
  return choice == ui::kEsc ? ui::kEnter : choice;
}

// "D a t e n e x p o r t". True when an export ran to its end.
bool ExportMenu() {
  for (;;) {
    ui::SetCursorVisible(false);
    ui::TextColor(0);
    ui::ClrScr();
    ui::NewLine();
    ui::WriteLineCentered(ui::Cp("D a t e n e x p o r t"));
    ui::NewLine();
    Line("  [D] - Export nach dBase");
    ui::NewLine();
    Line("  [1] - Export in Text-Datei (Trenner = ; )");
    ui::NewLine();
    Line("  [2] - Export in Text-Datei (Trenner = TAB )");
    ui::NewLine();
    ui::NewLine();
    Line("        Bitte Auswahl treffen.");
    BackLine();
    switch (WaitChoice({{7, 'D'}, {9, '1'}, {11, '2'}, {15, ui::kEnter}})) {
      case ui::kEnter:
        return false;
      case 'D':
        // The result goes straight up to ExtrasMenu: after a finished export the whole menu
        // closes, otherwise the extras menu appears again, not this submenu.
        return reports::ExportDbase();
      case '1':
        return reports::ExportText(';');
      case '2':
        return reports::ExportText(reports::kTab);
      default:
        break;
    }
  }
}

void Download() {
  const int version = FirmwareVersion();
  if (PbxConfirmed() && version == 1) {
    RunDirectoryDownload();  // asks the PBX once more before sending
  } else {
    // With version 1 the only condition that can have failed is the port or the PBX check, so hint
    // 17 fits. Any other version gets 888, even when no port is set.
    ui::ErrorHint(version == 1 ? kHintNeedsPort : kHintNotVersion2);
  }
}

// "K u r z w a h l". True when an export ran to its end.
bool DirectoryMenu() {
  for (;;) {
    // Asked anew on each pass and used only for the tint of row D. That row can still be chosen;
    // Download repeats the check and shows the hint that applies.
    const bool download = PbxConfirmed() && FirmwareVersion() != 2;
    ui::SetCursorVisible(false);
    ui::TextColor(0);
    ui::ClrScr();
    ui::NewLine();
    ui::WriteLineCentered(ui::Cp("K u r z w a h l"));
    ui::NewLine();
    Line("  [E] - Export nach dBase");
    ui::NewLine();
    Line("  [1] - Export in Text-Datei (Trenner = ; )");
    Line("  [2] - Export in Text-Datei (Trenner = TAB )");
    ui::NewLine();
    Line("  [C] - Export nach *.TLB für Version 2.0");
    Line("  [D] - Download in die Anlage", download ? 0 : 2);
    ui::NewLine();
    Line("  [S] - Speichern der Kurzwahl auf Disk");
    ui::NewLine();
    Line("        Bitte Auswahl treffen.");
    BackLine();
    switch (WaitChoice({{7, 'E'},
                        {9, '1'},
                        {10, '2'},
                        {12, 'C'},
                        {13, 'D'},
                        {15, 'S'},
                        {18, ui::kEnter}})) {
      case ui::kEnter:
        return false;
      case 'E':
        return reports::ExportDirectoryDbase();
      case '1':
        return reports::ExportDirectoryText(';');
      case '2':
        return reports::ExportDirectoryText(reports::kTab);
      case 'C':
        return reports::ExportDirectoryTlb();
      // Download and saving report false, so the user comes back to the extras menu; only an
      // export can close it from here.
      case 'D':
        Download();
        return false;
      case 'S':
        directory::SaveDirectory(DirectoryFileSettings());
        return false;
      default:
        break;
    }
  }
}

}  // namespace

void ExtrasMenu() {
  ui::MouseHide();
  ui::SaveScreen();
  ui::MouseShow();
  ui::OpenWindow(0, 15, 15, 4, 65, 20, ui::WindowStyle::kDissolve, ui::Cp("Extras - Menü"));
  bool done = false;
  while (!done) {
    ui::SetCursorVisible(false);
    ui::TextColor(0);
    ui::ClrScr();
    const bool pbx = PbxConfirmed();
    ui::NewLine();
    Line("  [E] - Export der Gebührendaten ...");
    ui::NewLine();
    Line("  [Z] - Verteilung der Gebühren über Tarifzeiten");
    ui::NewLine();
    Line("  [T] - Aufteilung der Gebühren auf Teilnehmer");
    ui::NewLine();
    Line("  [A] - Ausgleichsbuchung einfügen", pbx ? 0 : 2);
    ui::NewLine();
    Line("  [K] - Kurzwahlverzeichnis ...", DirectoryPart1Loaded() ? 0 : 2);
    ui::NewLine();
    ui::NewLine();
    ui::NewLine();
    Line("        Bitte Auswahl treffen.");
    BackLine();
    const ui::Key key =
        WaitChoice({{5, 'E'}, {7, 'Z'}, {9, 'T'}, {11, 'A'}, {13, 'K'}, {18, ui::kEnter}});
    switch (key) {
      case ui::kEnter:
        done = true;
        break;
      case ui::kF1:
        ui::ShowExtrasHelp();
        break;
      case 'E':
        done = ExportMenu();
        break;
      case 'Z':
        reports::ShowTariffDistribution();
        break;
      case 'T':
        reports::ShowSubscriberTotals();
        break;
      case 'A':
        // The PBX is asked again because its state may have changed since the row was drawn. The
        // entry is not refused without a PBX: the answer is passed on as an argument.
        done = reports::ShowBalancingHelp(PbxConfirmed());
        break;
      case 'K':
        if (DirectoryPart1Loaded()) {
          done = DirectoryMenu();
        } else {
          ui::ErrorHint(kHintNoDirectory);
        }
        break;
      default:
        break;
    }
  }
  ui::CloseModalWindow();
  records::RebuildView();
}

}  // namespace screen
