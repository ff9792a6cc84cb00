// Invoice forms: a telephone bill printed from a user-written template, a
// text file *.FRM in the working directory, copied line by line to the
// printer channel. In a template line:
//   [Text]    asks for a text with the prompt "Text"; the field is blanked
//             and the answer written over the line from the "["
//   $Datum    today as DD.MM.YYYY
//   $Tln      the name of the subscriber selected in the filter, or "alle"
//   $Start    the filter's start date (each number in 2, blank-padded), or
//   $Ende     "Anfang" / "Ende" when none is set
//   $*        the first 71 characters of the next shown record's line, a
//             blank when all have been used
//   $Betrag   asks for an extra amount, shown in 5.2, a blank and the currency
//   $Summe    extra amount + the shown sum, with the note
//             "(Weitere Einträge s. Beiblatt)" when records are left over
// Variable names run to the next blank and are matched without regard to
// case. A line with an unknown variable or an unclosed "[" prints as
// "< Formularfehler in dieser Zeile >". Records the template had no "$*"
// for follow on the supplement "Beiblatt zur Telefonabrechnung".
// Template lines count up to 255 characters; CR bytes and a final ^Z are
// ignored, and a last line without its end counts.
#pragma once

#include <string>

namespace reports {

// Fills one template line in place (prompts first, then variables) and
// returns the line to print. "next_record" and "extra_amount" carry the
// invoice state from line to line.
struct InvoiceState {
  int next_record = 1;       // next shown record for $*
  double extra_amount = 0;   // set by $Betrag, replaced by the total at $Summe
};
std::string ExpandInvoiceLine(std::string line, InvoiceState& state);

// Prints the supplement sheet of the records from state.next_record on
// (nothing when none is left).
void WriteSupplement(const InvoiceState& state);

// The whole printout: template choice ([20] when none), its opening (DOS
// error box, then [21]), the printer (DOS error box with "Printer"), the
// lines, a form feed, the supplement; every read, write and close is
// checked and the first error shown; template and printer are closed on
// every path. Beeps at the end when the configuration's Sound is on.
void PrintInvoice();

}  // namespace reports
