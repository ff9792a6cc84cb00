/*
 * Writes the current charge store as delimited text: a header, then one line per record, built
 * from the shared export values. ExportText refuses an empty file name before it opens its window,
 * then creates the file, writes the lines, commits and closes the window in that order. The line
 * builders return CP437 without a line end and leave the output encoding to ExportFile.
 */
#include "reports/export_text.h"

#include "config/config.h"
#include "records/charge_store.h"
#include "reports/export_file.h"
#include "reports/export_values.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/screen.h"

namespace reports {
namespace {

constexpr int kHintNoData = 26;  // "[19] Noch keine Daten verfügbar"
constexpr const char* kLineEnd = "\r\n";

void Add(std::string& line, std::string_view value, char separator, bool first = false) {
  if (!first) line.push_back(separator);
  line += QuoteField(value, separator);
}

}  // namespace

std::string TextExportHeader(char separator) {
  static const char* const kNames[] = {"Typ",   "Intern", "Datum",      "Zeit",
                                       "Rufnummer", "TE", "Dauer",      "Gebühr",
                                       "Teilnehmer", "Proj.-Nr.", "Projekt", "VE"};
  std::string line;
  bool first = true;
  for (const char* name : kNames) {
    // The literals hold umlauts, so they are converted to CP437 before quoting, like the record
    // texts.
    Add(line, ui::Cp(name), separator, first);
    first = false;
  }
  return line;
}

std::string TextExportLine(const records::ChargeNode& node, char separator) {
  const ChargeExportValues v = ExportValuesOf(node, PrivateRule::kFifteenBlanks, false);
  std::string line;
  Add(line, std::string(1, static_cast<char>(node.Kind())), separator, true);
  Add(line, v.subscriber_name, separator);
  Add(line, v.date, separator);
  Add(line, v.time, separator);
  Add(line, v.number, separator);
  Add(line, std::to_string(node.Units()), separator);
  Add(line, v.duration, separator);
  Add(line, CentsText(node.Amount(), ','), separator);
  Add(line, v.directory_name, separator);
  if (v.project != 0) {
    // Projects counts from 0 but v.project from 1: project 3 is Projects[2], while its name slot
    // in Subscribers is kProjectBase + 3.
    const config::Project& p = config::Cfg().Projects[v.project - 1];
    Add(line, config::Subscribers()[config::kProjectBase + v.project].Name.str(), separator);
    Add(line, p.Name.str(), separator);
    Add(line, p.Rate.Format(8, 2), separator);
  } else {
    // This single field makes ten in the line, against twelve with a project and in the header.
    Add(line, "(ohne Projektzuordnung)", separator);
  }
  return line;
}

bool ExportText(char separator) {
  const records::ChargeStore& store = records::Store();
  if (store.FileName.empty()) {
    ui::ErrorHint(kHintNoData);
    return false;
  }
  const std::string target = ExportTargetName(store.FileName, ".TXT");
  OpenExportWindow("Datenexport in Text", target);
  ExportFile file;
  // Nothing is committed on this path; the ExportFile destructor gives up the file.
  if (const int code = file.Create(target, ExportTextEncoding()); code != 0) {
    ui::DosErrorBox(code, target);
    CloseExportWindow();
    return false;
  }
  file.Write(TextExportHeader(separator));
  file.Write(kLineEnd);
  for (int i = 1; i <= store.Count; ++i) {
    ui::Write("D");
    file.Write(TextExportLine(records::NodeAt(i), separator));
    file.Write(kLineEnd);
  }
  // Close runs as an argument, before the finish draws anything, so the code shown includes a
  // failed commit. The function still returns true then, because the user has been told.
  FinishExportWindow(file.Close(), target, true, kExportDone);
  CloseExportWindow();
  return true;
}

}  // namespace reports
