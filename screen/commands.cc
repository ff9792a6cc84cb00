#include "screen/commands.h"

#include <string_view>

#include "reports/invoice.h"
#include "reports/overview.h"
#include "screen/extras_menu.h"
#include "screen/settings.h"
#include "ui/cp437.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

// A window in place of a module the program does not have yet.
void NotYetAvailable(std::string_view title_utf8) {
  ui::MouseHide();
  ui::SaveScreen();
  ui::MouseShow();
  ui::OpenWindow(0, 15, 20, 10, 60, 14, ui::WindowStyle::kPlain, ui::Cp(title_utf8));
  ui::SetCursorVisible(false);
  ui::NewLine();
  ui::WriteLineCentered(ui::Cp("Diese Funktion ist in Vorbereitung."));
  ui::NewLine();
  ui::WriteCentered(ui::Cp("weiter mit beliebiger Taste..."));
  ui::WaitKeyOrTimeout(15);
  ui::MouseHide();
  ui::RestoreScreen();
  ui::MouseShow();
}

}  // namespace

void RunConfigScreen() {
  // Opening the configuration screen ends the first start.
  ClearFirstStart();
  NotYetAvailable("Konfiguration");
}
void RunFilterMenu() { NotYetAvailable("Filter - Menü"); }
void RunSplitMenu() { NotYetAvailable("Splitt - Menü"); }
void RunExtendedMemoryMenu() { NotYetAvailable("Erweiterter Gebührenspeicher"); }
void RunExtrasMenu() { ExtrasMenu(); }

void RunDirectoryEditor(int) { NotYetAvailable("Kurzwahlverzeichnis"); }
void RunProjectAssignment(int) { NotYetAvailable("Projektzuordnung"); }
void RunSubscriberEditor(uint8_t) { NotYetAvailable("Teilnehmerdaten"); }

void PrintOverview() { reports::PrintOverview(); }
void PrintInvoice() { reports::PrintInvoice(); }
void PrintDirectory() { NotYetAvailable("Kurzwahl drucken"); }
void PrintCallerList() { NotYetAvailable("Anruferliste drucken"); }
int CallerCount() { return 0; }

void RunDirectoryDownload() { NotYetAvailable("Download in die Anlage"); }

// Without the serial driver no port is open: nothing is received, the PBX
// counts as present and CTS as up (as on a line without modem signals).
bool CheckPbxReady() { return true; }
void RunRtsControl() {}
void SetRtsOn() {}
void OpenSerialPort() {}
void CloseSerialPort() {}
void ReceivePendingLines() {}
bool CtsActive() { return true; }
bool FifoPresent() { return false; }

}  // namespace screen
