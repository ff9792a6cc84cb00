// The printed overview (layout: overview.h).
#include "reports/overview.h"

#include <cstdio>

#include "config/config.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "records/years.h"
#include "reports/printer.h"
#include "reports/record_line.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"

namespace reports {

namespace {

const std::string kIndent = "    ";

std::string Rule(int n) { return std::string(static_cast<size_t>(n), '\xc4'); }

void PageHeader() {
  PrinterLine(kIndent + "Typ   Tln     Datum/Uhrzeit      Rufnummer/Name    Dauer/TE   Betrag   Prj");
  PrinterLine(kIndent + Rule(75));
}

// The trailing blank here and in TimeText separates the parts that FilterLine strings together.
std::string DateText(int day, int month, uint8_t year) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%d.%02d ", day, month, records::ShownYear(year));
  return buf;
}

std::string TimeText(int hour, int minute) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d ", hour, minute);
  return buf;
}

// Pads only: text already as wide as the column or wider is returned uncut.
std::string RightAligned(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

}  // namespace

// Date and time of each limit are switched separately. With only a start time of 8:05 on and kind
// G hidden, the line reads "Gebühren ab 8:05 ohne G ".
std::string FilterLine() {
  const records::FilterState& f = records::Filter();
  std::string line = ui::Cp("Gebühren ");
  if (f.FromDateOn || f.FromTimeOn) {
    line += "ab ";
    if (f.FromDateOn) line += DateText(f.FromDay, f.FromMonth, f.FromYear);
    if (f.FromTimeOn) line += TimeText(f.FromHour, f.FromMinute);
  }
  if (f.ToDateOn || f.ToTimeOn) {
    line += "bis ";
    if (f.ToDateOn) line += DateText(f.ToDay, f.ToMonth, f.ToYear);
    if (f.ToTimeOn) line += TimeText(f.ToHour, f.ToMinute);
  }
  // One hidden kind is enough to open the "ohne" part; with all four shown it is left out.
  if (!f.ShowG || !f.ShowK || !f.ShowV || !f.ShowM) {
    line += "ohne ";
    if (!f.ShowG) line += "G ";
    if (!f.ShowK) line += "K ";
    if (!f.ShowV) line += "V ";
    if (!f.ShowM) line += "M ";
  }
  if (f.SubscriberFilter != 0) line += "nur Tln " + config::Subscribers()[f.SubscriberFilter].Name.str();
  return line;
}

// Needs an open printer channel and does not close it; write errors stay in the channel for the
// caller to fetch.
void WriteOverview(int page_length) {
  const records::ChargeStore& store = records::Store();
  int page = 1;
  PageHeader();
  for (int k = 1; k <= store.VisibleCount; ++k) {
    PrinterLine(kIndent + FormatLine(k));
    // A page length of 0 would divide by zero: one page without breaks.
    if (page_length > 0 && k % page_length == 0) {
      PrinterLine();
      char buf[16];
      std::snprintf(buf, sizeof buf, "%3d", page);
      PrinterLine(kIndent + " Seite " + buf);
      ++page;
      PrinterFormFeed();
      PageHeader();
    }
  }
  PrinterLine(kIndent + Rule(75));
  PrinterLine(std::string(42, ' ') + ui::Cp("Gebührensumme =      ") + store.Total.Format(8, 2) +
              RightAligned(config::Cfg().Currency.str(), 3));
  PrinterLine();
  PrinterLine(kIndent + FilterLine());
  PrinterFormFeed();
}

bool PrintOverview() {
  const int open_code = PrinterOpen(config::Cfg().PrinterPort - 1);
  if (!ui::DosErrorBox(open_code, PrinterLabel())) return false;
  WriteOverview(config::Cfg().PageLength);
  // Checked before closing so that a failed printout ends here with its first error.
  int code = PrinterIoResult();
  if (code != 0) {
    // The channel is not left open after a failed printout.
    PrinterClose();
    ui::DosErrorBox(code, kPrinterLabel);
    return false;
  }
  // The close writes what is still buffered and, for a spooler, waits for its exit status, so its
  // result decides whether the printout succeeded.
  return ui::DosErrorBox(PrinterClose(), kPrinterLabel);
}

}  // namespace reports
