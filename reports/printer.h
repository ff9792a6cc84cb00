// The one printer channel of the program: the overview, the invoices, the
// directory and caller-list printouts and the echo of received lines all
// print through it, and only one printout is open at a time.
//
// Where it goes: config::Working().printer_device is "LPT" for PrinterPort 1
// and 2 and "DIREZAR.PRN" for 3. Any name other than "LPT" is a file in the
// working directory, created or emptied by PrinterOpen. "LPT" with port index
// 0, 1 or 2 takes its destination from DIREZAR_LPT1 / DIREZAR_LPT2 /
// DIREZAR_LPT3 (LPT3 has no default and is "no port" unless set):
//   unset (LPT1)     the CUPS client: "lp" (or "lpr" where only that
//                    exists) gets the printout as UTF-8 plain text, which
//                    CUPS lays out on any queue, a page per form feed
//   "|command args"  the printout is handed to a spooler on its standard
//                    input; the command is split at blanks and run without
//                    a shell
//   a device path    written directly (default for LPT2 /dev/lp0); a
//                    parallel port is asked for its status first (LPGETSTATUS)
//   another path     a file, created or emptied
// Output is CP437 bytes, as a printer that takes DOS text expects, except on
// the default LPT1, which gets UTF-8. DIREZAR_PRINT_ENCODING=utf8 or cp437
// chooses for every destination; the default LPT1 then sends CP437 with
// CUPS's raw option ("lp -o raw", "lpr -l"). In UTF-8, CR, LF, TAB and the
// form feed stay as they are and other control bytes become their glyphs.
// Line ends after the last form feed of a printout are left out: it ends
// with that form feed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reports {

// Printer states, shown by ui::DosErrorBox with the label "Printer".
// DO NOT CHANGE: they are the DOS box's message numbers.
enum PrinterState : int {
  kPrinterReady = 0,
  kPrinterSwitchedOff = 501,
  kPrinterOutOfPaper = 502,
  kPrinterOffline = 503,
  kPrinterNotConnected = 504,  // also: a spooler command that cannot be started
  kPrinterNoPort = 505,        // also: a device path that does not exist
  kPrinterUnknownState = 549,
  kPrinterBadPort = 550,       // port index above 2
};

// The label the callers hand to the DOS error box with a printer result.
inline constexpr const char kPrinterLabel[] = "Printer";
// The label for the result of the last PrinterOpen or PrinterEchoLine:
// kPrinterLabel, or "Printer (lp)" with the name of a spooler command that
// could not be started, so the box says what is missing.
std::string PrinterLabel();
// The file of PrinterPort 3.
inline constexpr const char kPrinterFile[] = "DIREZAR.PRN";

// The printer state of a PC BIOS printer status byte S (bit 7 not busy, 5
// out of paper, 4 selected, 3 I/O error): S AND F8h = 90h ready; C8h, C0h
// switched off; B0h out of paper; 00h no port when S = 02h, else off-line;
// 80h off-line; 30h not connected; anything else not interpreted.
int PrinterStateFromBiosStatus(uint8_t s);
// The BIOS status byte of a parallel port's status register as Linux reports
// it (LPGETSTATUS): the BIOS inverts the acknowledge and error lines.
uint8_t BiosStatusFromPortStatus(int port_status);

// Opens the channel for a printout (port index = PrinterPort - 1). Returns
// 0 when it is open; a printer state for a parallel port that is not ready,
// an absent destination or a port index above 2; otherwise the DOS code of
// opening the file or device. A file destination (DIREZAR.PRN) is emptied.
// An echo channel still open is closed first (its result goes to the echo,
// see PrinterEchoLine).
int PrinterOpen(int port_index);
bool PrinterIsOpen();

// Writes to the open channel; the first error is kept (PrinterIoResult) and
// later writes are dropped. Lines end in CR LF, a form feed is 0Ch.
void PrinterWrite(std::string_view cp437);
void PrinterLine(std::string_view cp437 = {});
void PrinterFormFeed();
// The first error of the printout so far: 0 or a DOS code. Writes are
// buffered, so an error may show only at PrinterClose.
int PrinterIoResult();
// Flushes and closes the channel (for a spooler: waits for it; an exit other
// than 0 is an error). Returns the first error of the whole printout,
// including those found only now; 0 only when every byte was taken. Closing
// a closed channel returns 0.
int PrinterClose();

// The printer echo of received lines: the channel stays open from the first
// echoed line until PrinterEchoStop (one spooler job; DIREZAR.PRN is
// appended to, not emptied). Each call opens it when needed, writes the line
// and CR LF and flushes. Returns 0, or the error code once (the channel is
// closed then; the caller reports it and switches the echo off).
int PrinterEchoLine(int port_index, std::string_view cp437);
// Ends the echo: closes its channel and returns the error found at closing.
int PrinterEchoStop();
bool PrinterEchoOpen();

// Tests: closes whatever is open and forgets every state.
void ResetPrinter();

}  // namespace reports
