// The printed overview: the records the list shows, after the display
// filters and in list order, in the list's own line format, as numbered pages
// with a column header, followed by the sum of the shown charges and a line
// naming the active filters. Printed on the printer channel (printer.h).
//
// Layout (CP437, lines end in CR LF):
//   header  4 blanks + the column titles; 4 blanks + 75 x C4h
//   record  4 blanks + FormatLine(k)
//   after every PageLength records: an empty line, 4 blanks + " Seite " +
//           the page number in 3, a form feed, the header again
//   end     4 blanks + 75 x C4h; 42 blanks + "Gebührensumme =      " + Total
//           in 8.2 + currency in 3; an empty line; 4 blanks + the filter
//           line; a form feed
// PageLength 0 prints one page without breaks.
#pragma once

#include <string>

namespace reports {

// "Gebühren " followed by the parts of the display filter that are on: "ab "
// start date and time, "bis " end date and time, "ohne " and the hidden
// kinds, "nur Tln " and the selected subscriber's name. CP437.
std::string FilterLine();

// Writes the whole overview to the open printer channel.
void WriteOverview(int page_length);

// Opens the printer of the configuration (DOS error box with "Printer" when
// it cannot print), writes the overview and closes the channel. True when
// the printout was written and closed without an error; every error, also
// one found only at the close, is shown in the DOS error box.
bool PrintOverview();

}  // namespace reports
