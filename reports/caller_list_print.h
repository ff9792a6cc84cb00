// The printouts of the caller list ("A n r u f e r l i s t e") and of the
// number directory ("K U R Z W A H L V E R Z E I C H N I S"), on the printer
// channel (reports/printer.h).
#pragma once

namespace reports {

// Prints directory::Callers(); nothing when it is empty. A printer that cannot be
// opened, or an error of the printout, is shown in the DOS box "Printer".
void PrintCallerList();

// Prints the usable directory part, or asks which of both: works in the
// current window (the print menu's). "Keine Kurzwahl gefunden" without one.
void PrintDirectory();

}  // namespace reports
