#include "reports/export_directory.h"

#include "directory/directory.h"
#include "reports/export_file.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/screen.h"

namespace reports {
namespace {

constexpr const char* kLineEnd = "\r\n";

const directory::DirectoryEntry& EntryAt(int k) { return directory::Dir().Entry(k); }

// A value of a phone book line: its separator would start a new field and a
// line end a new entry.
std::string TlbValue(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ';') c = ',';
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
  if (!directory::UsableRange(directory::Dir().LoadedParts, &first, &last)) return out;
  for (int k = first; k <= last; ++k) {
    if (!EntryAt(k).Number.empty()) out.push_back(k);
  }
  return out;
}

std::string EntryCodeText(int k) {
  return (directory::InPart1(k) ? "#" : "i") + std::to_string(directory::EntryCode(k));
}

std::string DirectoryTextLine(int k, char separator) {
  const directory::DirectoryEntry& e = EntryAt(k);
  return EntryCodeText(k) + separator + QuoteField(directory::NameText(e), separator) + separator +
         QuoteField(e.Number, separator);
}

std::string DirectoryTlbLine(int k) {
  const directory::DirectoryEntry& e = EntryAt(k);
  const std::string code = directory::InPart1(k) ? std::to_string(directory::EntryCode(k)) : "0";
  return TlbValue(directory::NameText(e)) + ";;;" + TlbValue(e.Number) + ";" + code + ";";
}

bool ExportDirectoryText(char separator) {
  const std::string target = Target(".TXT");
  OpenExportWindow("Kurzwahlexport in Text", target);
  ExportFile file;
  if (const int code = file.Create(target); code != 0) {
    ui::DosErrorBox(code, target);
    CloseExportWindow();
    return false;
  }
  for (int k : ExportedEntries()) {
    ui::Write(directory::InPart1(k) ? "#" : "i");
    file.Write(DirectoryTextLine(k, separator));
    file.Write(kLineEnd);
  }
  FinishExportWindow(file.Close(), target, true, kExportDone);
  CloseExportWindow();
  return true;
}

bool ExportDirectoryTlb() {
  const std::string target = Target(".TLB");
  OpenExportWindow("Kurzwahlexport nach *.TLB", target);
  ExportFile file;
  if (const int code = file.Create(target); code != 0) {
    ui::DosErrorBox(code, target);
    CloseExportWindow();
    return false;
  }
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
  // The dBase writer is not part of the program yet.
  return false;
}

}  // namespace reports
