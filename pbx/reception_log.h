// The reception log: a readable protocol of the received call lines, one row
// per call in the dBase file GEB-PROT.DBF or one line per call in the text
// file GEB-PROT.TXT, both in the working directory. The configuration's
// ReceptionLog chooses: 0 no log, 1 dBase, 2 text. Only call lines (kinds G,
// K, V) are logged; dump records, sums and notices are not.
//
// GEB-PROT.DBF (dBase III, header 385 bytes, rows 124 bytes):
//   TYP C3, TLN N3, NAME C5, ZEIT C5, DATUM C10, ZIEL C25, RUFNUMMER C25,
//   EINHEITEN N6, DIREZAR N8.2, KWZ N3, PROJEKT C30
// GEB-PROT.TXT (CP437, lines end in CR LF, fields separated by ";"): a heading
// line when the file is created, then one line per call:
//   type;name;time;date;directory name or "unbekannt";number;units;amount;
//   "#"code or "keine";project
#pragma once

#include <string>

namespace pbx {

// What the line parser hands over for one call line. Texts are CP437.
struct ReceptionLogEntry {
  std::string type_text;       // "G", "K" or "V"
  int extension = 0;           // 0..255; 0 for "AVA"
  std::string extension_name;  // "-----" for "AVA", else the configured name (empty above 99)
  std::string time_text;       // hh:mm, columns 20-24 of the line
  std::string date_text;       // dd.mm.yy, columns 10-17 of the line
  std::string number_text;     // digits without blanks (at most 26), or "[-- privat --]"
  std::string units_text;      // columns 46-50 for G lines, "0" otherwise
  long units_value = 0;        // 0 for K and V lines, failed conversions and -1
  std::string amount_text;     // "ddd,dd" for G lines, "0,00" otherwise
  double amount_value = 0.0;   // hundredths / 100; 0 for K and V lines and failed conversions
};

// Appends the call to the log that Cfg().ReceptionLog chooses, with the
// directory data of its number (LookupNumber over Dir(), the project of the
// entry from Cfg().EntryProject). Opens and closes the file for this call
// only, so other programs may read it meanwhile; never truncates it. Errors
// are reported to the user (DOS error box with the file name; [39] when the
// dBase row buffer cannot be had); the call itself is the caller's to store.
//
// The log is a second, lesser output beside the charge file, but it gets
// every call the charge file gets, in order: a row that cannot be written
// (a full disk, a file that cannot be opened) waits in memory, formatted as
// it was when the call came, and goes out before the next call's row, or
// when FlushReceptionLog is called. A row that reached the file only in
// part is cut back off it first. At most kMaxWaitingRows rows wait; the
// calls after them are in the charge file only. A failure is reported once
// while rows wait (again when its code changes); the dBase log keeps quiet
// about tables it cannot open or create, as always.
void WriteReceptionLog(const ReceptionLogEntry& entry);

constexpr size_t kMaxWaitingRows = 1200;  // as many as the store holds calls

// Writes the waiting rows, oldest first, as far as the disk lets it. True
// when none waits any more.
bool FlushReceptionLog();
// Rows waiting for their log, and the name of the log the oldest waits for
// (CP437; empty when none waits).
size_t PendingReceptionLogRows();
std::string WaitingReceptionLogName();

// Program start and tests: no row waits, and a GEB-PROT.DBF that is no such
// log has not been reported.
void ResetReceptionLog();

}  // namespace pbx
