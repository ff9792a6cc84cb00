/*
 * Writes one dBase row per charge record and supplies the writer allocation and cleanup that dBase
 * exports share. CreateDbfExport allocates a writer and starts a replacement table; ExportDbase
 * then appends rows, sets their fields by name and passes the results through DbfFirstError. Only
 * a DbfClose without error puts the table in place. DeleteDbfWriter must follow wherever a writer
 * was obtained, after the last use of its error code.
 */
#include "reports/export_dbase.h"

#include <new>
#include <string>

#include "config/config.h"
#include "records/charge_store.h"
#include "records/real48.h"
#include "reports/export_file.h"
#include "reports/export_values.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/screen.h"

namespace reports {
namespace {

constexpr int kHintNoData = 26;     // "[19] Noch keine Daten verfügbar"
constexpr int kHintDbaseHeap = 271; // "[39] dBase-Funktion nicht ausgeführt (Speicherfehler)"
// The deletion flag plus the field lengths in ExportDbase: 1 + (1+3+5+8+5+18+6+8+8+25+3+30+8) =
// 129. DATUM counts as 8, because creating the table sets that length for type D whatever the list
// says. Change this together with the field list.
constexpr int kChargeRecordLength = 129;

records::Real48 Number(long long v) { return records::Real48::FromInt(v); }

}  // namespace

DbfWriter* NewDbfWriter(std::initializer_list<DbfField> fields, int record_length) {
  // The heap hands out blocks aligned for a size_t.
  static_assert(alignof(DbfWriter) <= alignof(size_t));
  void* block = ui::HeapAlloc(sizeof(DbfWriter) + static_cast<size_t>(record_length) + 1);
  if (block == nullptr) {
    ui::ErrorHint(kHintDbaseHeap);
    return nullptr;
  }
  // The object is built inside the heap block, so plain delete must not be used on it. No file is
  // open until DbfReplace or another opening call.
  DbfWriter* w = new (block) DbfWriter;
  w->Fields.assign(fields);
  return w;
}

void DeleteDbfWriter(DbfWriter* writer) {
  if (writer == nullptr) return;
  // The destructor has to run before the block is freed: it closes an open file and releases the
  // field table, whose memory lies outside the block.
  writer->~DbfWriter();
  ui::HeapFree(writer);
}

DbfWriter* CreateDbfExport(std::initializer_list<DbfField> fields, int record_length,
                           const std::string& target) {
  DbfWriter* w = NewDbfWriter(fields, record_length);
  if (w == nullptr) return nullptr;
  if (!w->DbfReplace(target)) {
    // The error code lives in the writer, so it is read before the writer is deleted.
    ui::DosErrorBox(w->DbfError(), target);
    DeleteDbfWriter(w);
    return nullptr;
  }
  return w;
}

bool ExportDbase() {
  const records::ChargeStore& store = records::Store();
  if (store.FileName.empty()) {
    ui::ErrorHint(kHintNoData);
    return false;
  }
  // The name is given with its extension, so the file is created under the
  // upper-case name that the window shows.
  const std::string target = ExportTargetName(store.FileName, ".DBF");
  OpenExportWindow("Datenexport nach dBase", target);
  DbfWriter* w = CreateDbfExport({{"TYP", 'C', 1, 0},
                                  {"TLN", 'N', 3, 0},
                                  {"NAME", 'C', 5, 0},
                                  {"DATUM", 'D', 10, 0},
                                  {"ZEIT", 'C', 5, 0},
                                  {"RUFNUMMER", 'C', 18, 0},
                                  {"EINHEITEN", 'N', 6, 0},
                                  {"DAUER", 'C', 8, 0},
                                  {"DIREZAR", 'N', 8, 2},
                                  {"ZIEL", 'C', 25, 0},
                                  {"PROJ.-NR.", 'N', 3, 0},
                                  {"PROJEKT", 'C', 30, 0},
                                  {"PROJ.-GEB.", 'N', 8, 2}},
                                 kChargeRecordLength, target);
  if (w == nullptr) {
    CloseExportWindow();
    return false;
  }
  DbfFirstError first;
  const config::Config& cfg = config::Cfg();
  // After the first failure no further row is written: the fields of a row
  // whose append failed would land in the row before it.
  for (int i = 1; i <= store.Count && first.code == 0; ++i) {
    ui::Write("D");
    const records::ChargeNode& node = records::NodeAt(i);
    if (!first.Keep(*w, w->DbfAppendBlank())) break;
    const ChargeExportValues v = ExportValuesOf(node, PrivateRule::kEmpty, true);
    // Names must match the field list exactly; a mismatch gives kDbfNoField and ends the export
    // before the next row. The remaining fields of the row are still tried, but Keep holds on to
    // the first code.
    first.Keep(*w, w->DbfSetField("TYP", std::string(1, static_cast<char>(node.Kind()))));
    first.Keep(*w, w->DbfSetField("TLN", Number(node.Subscriber())));
    first.Keep(*w, w->DbfSetField("NAME", v.subscriber_name));
    first.Keep(*w, w->DbfSetField("DATUM", v.date));
    first.Keep(*w, w->DbfSetField("ZEIT", v.time));
    first.Keep(*w, w->DbfSetField("RUFNUMMER", v.number));
    first.Keep(*w, w->DbfSetField("EINHEITEN", Number(node.Units())));
    first.Keep(*w, w->DbfSetField("DAUER", v.duration));
    // The amount is counted in hundredths: 1234 becomes 12.34, right-aligned in 8 characters.
    first.Keep(*w, w->DbfSetField("DIREZAR", Number(node.Amount()) / Number(100)));
    first.Keep(*w, w->DbfSetField("ZIEL", v.directory_name));
    first.Keep(*w, w->DbfSetField("PROJ.-NR.", Number(v.project)));
    // Project numbers start at 1 and 0 means none, so project 3 reads Projects[2].
    if (v.project != 0) {
      const config::Project& p = cfg.Projects[static_cast<size_t>(v.project - 1)];
      first.Keep(*w, w->DbfSetField("PROJEKT", p.Name.str()));
      first.Keep(*w, w->DbfSetField("PROJ.-GEB.", p.Rate));
    } else {
      first.Keep(*w, w->DbfSetField("PROJEKT", "(ohne Projektzuordnung)"));
      first.Keep(*w, w->DbfSetField("PROJ.-GEB.", cfg.PricePerUnit));
    }
  }
  // A table that lacks a row is not put in place: the earlier file stays.
  if (first.code == 0) first.Keep(*w, w->DbfClose());
  // Reports a failure kept from the rows or one found by DbfClose; 0 means the table is in place.
  FinishExportWindow(first.code, target, false, kConversionDone);
  DeleteDbfWriter(w);
  CloseExportWindow();
  return true;
}

}  // namespace reports
