// The export of every record of the current charge file to a delimited text
// file (the charge file's base name with .TXT), for spreadsheets.
//
// One header line, then one line per record in store order, in CP437 (or
// UTF-8, see ExportTextEncoding), each line ended by CR LF, fields joined by
// the separator (";" or TAB):
//   Typ Intern Datum Zeit Rufnummer TE Dauer Gebühr Teilnehmer
//   and with a project: Proj.-Nr. Projekt VE
//   or without one a single field "(ohne Projektzuordnung)".
// Datum is d.m.yyyy, Gebühr has a decimal comma, VE (the project's rate) a
// decimal point, right-aligned in 8. A value holding the separator, a double
// quote, CR or LF is enclosed in double quotes (inner quotes doubled); every
// other value is written as it is.
#pragma once

#include <string>

#include "records/charge_store.h"

namespace reports {

constexpr char kTab = '\t';

// The header line, without its line end (CP437, as the record lines).
std::string TextExportHeader(char separator);
// The line of one record, without its line end.
std::string TextExportLine(const records::ChargeNode& node, char separator);

// The export with its window "Datenexport in Text". Returns true when the
// export ran to its end (write errors have then been reported), false when it
// was refused (no charge file: hint [19]) or the file could not be created
// (DOS error box); the caller's menu then stays open.
bool ExportText(char separator);

}  // namespace reports
