/*
 * Forwards the commands of the main screen to the modules that do the work, so the loop and the
 * menus depend on this one interface. Most entries are a single call; those for the PBX link also
 * bring in the configured port, the start options and the loop's PortFirstDraw flag.
 */
#include "screen/commands.h"

#include <string_view>

#include "config/command_line.h"
#include "directory/caller_list.h"
#include "pbx/extended_memory.h"
#include "pbx/link_flags.h"
#include "pbx/reception.h"
#include "pbx/serial_port.h"
#include "reports/caller_list_print.h"
#include "reports/invoice.h"
#include "reports/overview.h"
#include "screen/config_screen.h"
#include "screen/directory_editor.h"
#include "screen/extras_menu.h"
#include "screen/filter_menu.h"
#include "screen/kit_menu.h"
#include "screen/loop_state.h"
#include "screen/project_editors.h"
#include "screen/settings.h"
#include "screen/split_menu.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {

void RunConfigScreen() { ConfigurationScreen(); }
void RunFilterMenu() { FilterMenu(); }
void RunSplitMenu() { SplitMenu(); }
void RunExtendedMemoryMenu() { ExtendedMemoryMenu(); }
void RunExtrasMenu() { ExtrasMenu(); }

void RunDirectoryEditor(int k) { EditDirectoryForRecord(k); }
void RunDirectoryEditorForNumber(const std::string& number) { EditDirectory(number); }
void RunProjectAssignment(int k) { ShowRecordProject(k); }
void RunSubscriberEditor(uint8_t subscriber) { EditSubscriber(subscriber); }

void PrintOverview() { reports::PrintOverview(); }
void PrintInvoice() { reports::PrintInvoice(); }
void PrintDirectory() { reports::PrintDirectory(); }
void PrintCallerList() { reports::PrintCallerList(); }
int CallerCount() { return directory::Callers().CallerCount; }

void RunDirectoryDownload() {
  // Firmware 2 and later is refused before the port is looked at, and the PBX is asked only when a
  // port from 1 to 4 is configured.
  if (FirmwareVersion() >= 2) {
    ui::ErrorHint(888);
  } else if (ComPort() >= 1 && ComPort() <= 4 && CheckPbxReady()) {
    pbx::DownloadDirectory();
  } else {
    ui::ErrorHint(17);
  }
}

bool CheckPbxReady() {
  bool asked = false;
  const bool ready = pbx::PbxReady(ComPort(), &asked);
  // If the check already put a question to the user, the first pass of the loop does not open the
  // RTS dialog on top of it.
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
// Without an open port this returns true, so the lack of a port is not taken for an unplugged PBX.
bool CtsActive() { return !pbx::PortIsOpen() || pbx::CtsActive(pbx::ActivePort()); }
bool FifoPresent() { return pbx::FifoPresent(); }

}  // namespace screen
