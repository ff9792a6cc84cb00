// The export of every record of the current charge file to a dBase III file
// (the charge file's base name with .DBF) through the dBase writer, and the
// writer's allocation on the program heap that every dBase export shares.
//
// Fields of the charge export, in file order:
//   TYP C1, TLN N3, NAME C5, DATUM D, ZEIT C5, RUFNUMMER C18, EINHEITEN N6,
//   DAUER C8, DIREZAR N8.2 (the amount), ZIEL C25 (directory name),
//   PROJ.-NR. N3, PROJEKT C30, PROJ.-GEB. N8.2 (project rate, or the price
//   per unit without a project).
#pragma once

#include <initializer_list>

#include "reports/dbf_writer.h"

namespace reports {

// The export with its window "Datenexport nach dBase". Returns true when the
// export ran to its end (a write error has then been reported), false when
// it was refused (no charge file: hint [19]), no memory was left ([38], [39])
// or the file could not be created (DOS error box); the caller's menu stays.
bool ExportDbase();

// A writer with "fields" in a block of the program heap (writer and one row)
// taken through the heap-error handler; nullptr after hints [38] and [39].
// Release it with DeleteDbfWriter, which closes a file left open.
DbfWriter* NewDbfWriter(std::initializer_list<DbfField> fields, int record_length);
void DeleteDbfWriter(DbfWriter* writer);
// NewDbfWriter and DbfReplace of "target" in one: nullptr when either failed
// (a failed create is reported by the DOS box with the target's name). The
// table replaces "target" at a DbfClose without error; DeleteDbfWriter
// before that leaves "target" as it was.
DbfWriter* CreateDbfExport(std::initializer_list<DbfField> fields, int record_length,
                           const std::string& target);

// Keeps the first failure of a sequence of writer calls: "ok" is a call's
// result, the writer's DbfError its cause.
struct DbfFirstError {
  int code = 0;
  bool Keep(const DbfWriter& w, bool ok) {
    if (!ok && code == 0) code = w.DbfError() != 0 ? w.DbfError() : 29;
    return ok;
  }
};

}  // namespace reports
