#include "screen/commands.h"

#include <string_view>

#include "config/command_line.h"
#include "pbx/link_flags.h"
#include "pbx/reception.h"
#include "pbx/serial_port.h"
#include "reports/invoice.h"
#include "reports/overview.h"
#include "screen/loop_state.h"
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
void RunExtrasMenu() { NotYetAvailable("Extras - Menü"); }

void RunDirectoryEditor(int) { NotYetAvailable("Kurzwahlverzeichnis"); }
void RunProjectAssignment(int) { NotYetAvailable("Projektzuordnung"); }
void RunSubscriberEditor(uint8_t) { NotYetAvailable("Teilnehmerdaten"); }

void PrintOverview() { reports::PrintOverview(); }
void PrintInvoice() { reports::PrintInvoice(); }
void PrintDirectory() { NotYetAvailable("Kurzwahl drucken"); }
void PrintCallerList() { NotYetAvailable("Anruferliste drucken"); }
int CallerCount() { return 0; }

bool CheckPbxReady() {
  bool asked = false;
  const bool ready = pbx::PbxReady(ComPort(), &asked);
  if (asked) Loop().PortFirstDraw = false;
  return ready;
}
void RunRtsControl() { pbx::RtsControl(); }
void SetRtsOn() { pbx::SetRts(ComPort(), true); }
void OpenSerialPort() {
  // /NOCTS clears the check for the whole run; so does an "ignore" answer.
  if (!config::Options().CtsCheck) pbx::Link().CtsCheck = false;
  pbx::OpenConfiguredPort();
}
void CloseSerialPort() { pbx::CloseConfiguredPort(); }
void ReceivePendingLines() { pbx::ReceivePendingLines(); }
bool CtsActive() { return !pbx::PortIsOpen() || pbx::CtsActive(pbx::ActivePort()); }
bool FifoPresent() { return pbx::FifoPresent(); }

}  // namespace screen
