/*
 * Writes the directory entries that have a number as separated text, as a TLB phone book or as a
 * dBase table. The three exports take their entries from ExportedEntries, so they agree on
 * selection and order. Each opens its window before creating the file and closes it on every
 * return. The two text exports write line by line and take their result from Close, while the
 * dBase export stops at the first failed row.
 */
#include "reports/export_directory.h"

#include "directory/directory.h"
#include "reports/dbf_writer.h"
#include "reports/export_dbase.h"
#include "reports/export_file.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/screen.h"

namespace reports {
namespace {

constexpr const char* kLineEnd = "\r\n";
// Deletion flag, KWZ, RUFNUMMER and TEILNEHMER, 60 bytes in all. Change it together with the field
// list in ExportDirectoryDbase.
constexpr int kDirectoryRecordLength = 1 + 4 + 25 + 30;

const directory::DirectoryEntry& EntryAt(int k) { return directory::Dir().Entry(k); }

// A value of a phone book line: its separator would start a new field and a
// line end a new entry.
std::string TlbValue(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ';') c = ',';
    // The cast matters where char is signed: CP437 umlauts lie above 0x7F, would compare as
    // negative and be turned into blanks.
    if (static_cast<uint8_t>(c) < 0x20) c = ' ';
  }
  return out;
}

std::string Target(const char* extension) {
  return ExportTargetName(directory::Dir().DirectoryBaseName, extension);
}

}  // namespace

std::vector<int> ExportedEntries() {
  std::vector<int> out;
  int first = 0, last = -1;
  // Without a usable range the list is empty, and the exports still create their file, just
  // without entries.
  if (!directory::UsableRange(directory::Dir().LoadedParts, &first, &last)) return out;
  for (int k = first; k <= last; ++k) {
    if (!EntryAt(k).Number.empty()) out.push_back(k);
  }
  return out;
}

std::string EntryCodeText(int k) {
  return (directory::InPart1(k) ? "#" : "i") + std::to_string(directory::EntryCode(k));
}

// With ";" entry 1 gives #100;name;number. The code needs no quoting, as it is only "#" or "i" and
// digits.
std::string DirectoryTextLine(int k, char separator) {
  const directory::DirectoryEntry& e = EntryAt(k);
  return EntryCodeText(k) + separator + QuoteField(directory::NameText(e), separator) + separator +
         QuoteField(e.Number, separator);
}

// The line ends in a separator after the code: entry 1 gives name;;;number;100; and entry 201
// gives name;;;number;0; since part 2 has no code here.
std::string DirectoryTlbLine(int k) {
  const directory::DirectoryEntry& e = EntryAt(k);
  const std::string code = directory::InPart1(k) ? std::to_string(directory::EntryCode(k)) : "0";
  return TlbValue(directory::NameText(e)) + ";;;" + TlbValue(e.Number) + ";" + code + ";";
}

bool ExportDirectoryText(char separator) {
  const std::string target = Target(".TXT");
  OpenExportWindow("Kurzwahlexport in Text", target);
  ExportFile file;
  if (const int code = file.Create(target, ExportTextEncoding()); code != 0) {
    ui::DosErrorBox(code, target);
    CloseExportWindow();
    return false;
  }
  for (int k : ExportedEntries()) {
    ui::Write(directory::InPart1(k) ? "#" : "i");
    file.Write(DirectoryTextLine(k, separator));
    file.Write(kLineEnd);
  }
  // Close runs first, as an argument, so the window shows the final result of the file.
  FinishExportWindow(file.Close(), target, true, kExportDone);
  CloseExportWindow();
  return true;
}

bool ExportDirectoryTlb() {
  const std::string target = Target(".TLB");
  OpenExportWindow("Kurzwahlexport nach *.TLB", target);
  ExportFile file;
  if (const int code = file.Create(target, ExportTextEncoding()); code != 0) {
    ui::DosErrorBox(code, target);
    CloseExportWindow();
    return false;
  }
  // The opening and closing marks are written even when no entry lies between them.
  file.Write("[Telefonbuch]");
  file.Write(kLineEnd);
  for (int k : ExportedEntries()) {
    ui::Write(directory::InPart1(k) ? "#" : ".");
    file.Write(DirectoryTlbLine(k));
    file.Write(kLineEnd);
  }
  file.Write("[Ende Telefonbuch]");
  file.Write(kLineEnd);
  FinishExportWindow(file.Close(), target, true, kExportDone);
  CloseExportWindow();
  return true;
}

bool ExportDirectoryDbase() {
  // Created under the name the window shows, the base name's extension-free
  // last component in capitals with ".DBF".
  const std::string target = Target(".DBF");
  OpenExportWindow("Kurzwahlexport nach dBase", target);
  DbfWriter* w =
      CreateDbfExport({{"KWZ", 'C', 4, 0}, {"RUFNUMMER", 'C', 25, 0}, {"TEILNEHMER", 'C', 30, 0}},
                      kDirectoryRecordLength, target);
  if (w == nullptr) {
    CloseExportWindow();
    return false;
  }
  DbfFirstError first;
  for (int k : ExportedEntries()) {
    // A field that failed in the previous row stops the export here, before another row is
    // appended.
    if (first.code != 0) break;
    ui::Write(directory::InPart1(k) ? "#" : "i");
    if (!first.Keep(*w, w->DbfAppendBlank())) break;
    const directory::DirectoryEntry& e = EntryAt(k);
    first.Keep(*w, w->DbfSetField("KWZ", EntryCodeText(k)));
    first.Keep(*w, w->DbfSetField("RUFNUMMER", e.Number));
    first.Keep(*w, w->DbfSetField("TEILNEHMER", directory::NameText(e)));
  }
  // A table that lacks a row is not put in place: the earlier file stays.
  if (first.code == 0) first.Keep(*w, w->DbfClose());
  // On failure the unfinished table is dropped by DeleteDbfWriter below, after its code has been
  // shown.
  FinishExportWindow(first.code, target, false, kConversionDone);
  DeleteDbfWriter(w);
  CloseExportWindow();
  return true;
}

}  // namespace reports
