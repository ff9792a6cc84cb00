// One entry point for every command of the main screen that lives in its own
// module: the menus and editors the command loop opens, the printouts of the
// print menu and the PBX link. Each entry runs modally over a saved screen
// and returns; the loop redraws afterwards. Where a module is not part of the
// program yet, its entry shows a short notice (or, for the PBX link, acts as
// if no port were open), so the loop and the menus behave as they will later.
#pragma once

#include <cstdint>
#include <string>

namespace screen {

// --- Menus of the menu bar -------------------------------------------------------
void RunConfigScreen();        // K; also the first start. Clears FirstStart.
void RunFilterMenu();          // F
void RunSplitMenu();           // S
void RunExtendedMemoryMenu();  // I, firmware 1 with a PBX on a COM port
void RunExtrasMenu();          // E

// --- Editors behind the list columns ---------------------------------------------
// k: visible-list index of the clicked record.
void RunDirectoryEditor(int k);    // the number field
// The directory editor for a number of the caller list (CP437 digits).
void RunDirectoryEditorForNumber(const std::string& number);
void RunProjectAssignment(int k);  // charge, currency and project
// subscriber: 10-99.
void RunSubscriberEditor(uint8_t subscriber);

// --- Printouts of the print menu ------------------------------------------------
void PrintOverview();
void PrintInvoice();
void PrintDirectory();
void PrintCallerList();
// Entries of the caller list fetched from the PBX.
int CallerCount();
// "[D] - Download in die Anlage" of the Extras menu: the speed-dial part of
// the directory into the PBX (firmware 1 with a PBX on a COM port).
void RunDirectoryDownload();

// --- PBX link ---------------------------------------------------------------------
// True when a PBX answers on the configured COM port (or the user chose to
// ignore its absence).
bool CheckPbxReady();
// The "RTS - Control" dialog that sends the user back to the printer port.
void RunRtsControl();
void SetRtsOn();
// Opens the configured COM port with RTS off; closes it (RTS off first).
void OpenSerialPort();
void CloseSerialPort();
// Reads every complete line waiting in the receive buffer.
void ReceivePendingLines();
// The PBX holds CTS up while it is plugged in.
bool CtsActive();
bool FifoPresent();

}  // namespace screen
