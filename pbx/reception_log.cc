// The reception log (formats: reception_log.h).
#include "pbx/reception_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "config/config.h"
#include "directory/directory.h"
#include "records/real48.h"
#include "reports/dbf_writer.h"
#include "ui/dos_error.h"
#include "ui/temp_file.h"
#include "ui/error_hint.h"

namespace pbx {

namespace {

constexpr char kTextLog[] = "GEB-PROT.TXT";
constexpr char kDbfLog[] = "GEB-PROT.DBF";
constexpr char kHeading[] = "Typ;Tln;Zeit;Datum;Name;Rufnummer.;TE;Betrag;KWZ;Projekt";
constexpr char kPrivate[] = "[-- privat --]";
constexpr int kOpenAttempts = 6;
// A file another program holds locked (DOS: sharing violation) is tried again
// for about five seconds.
constexpr int kBusy = 32;

bool g_refusal_shown = false;

// The directory data of a call's number.
struct NumberData {
  int entry = 0;             // matching directory entry 1-400, 0 when none
  std::string name;          // its name text, at most 25 characters
  std::string project_name;  // of its project, empty when it has none
};

NumberData LookUp(const std::string& number) {
  NumberData d;
  // The private marker is no number; a wildcard entry would match it.
  if (number == kPrivate || number.empty()) return d;
  directory::Lookup found = directory::LookupNumber(number);
  if (!found.found) return d;
  d.entry = found.index;
  d.name = std::string(directory::NameText(directory::Dir().Entry(found.index)).substr(0, 25));
  const config::Config& cfg = config::Cfg();
  int project = cfg.EntryProject[static_cast<size_t>(found.index)];
  if (project >= 1 && project <= config::kProjectCount)
    d.project_name = cfg.Projects[static_cast<size_t>(project - 1)].Name.str();
  return d;
}

// A text field of the log line: written in quotes (inner quotes doubled)
// only when it holds the separator, a quote or a line end, so that a name
// never shifts the columns after it.
std::string TextField(std::string_view s) {
  if (s.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

template <typename OpenFn>
int OpenWithRetry(OpenFn open_once) {
  int code = 0;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    code = open_once();
    if (code != kBusy) break;
    if (attempt < kOpenAttempts) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return code;
}

int WriteAll(int fd, const std::string& bytes) {
  return ui::WriteAll(fd, bytes.data(), bytes.size()) ? 0 : ui::DosCodeFromErrno(errno, true);
}

void WriteTextLog(const ReceptionLogEntry& e) {
  int fd = -1;
  bool created = false;
  int code = OpenWithRetry([&] {
    // Exclusive creation, so that the heading is written only into a file
    // this call created; one created by another program meanwhile is opened.
    for (int i = 0; i < 2; ++i) {
      fd = ::open(kTextLog, O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd >= 0) return 0;
      if (errno != ENOENT) return ui::DosCodeFromErrno(errno, true, kTextLog);
      fd = ::open(kTextLog, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        created = true;
        return 0;
      }
      if (errno != EEXIST) return ui::DosCodeFromErrno(errno, true, kTextLog);
    }
    return kBusy;
  });
  if (code != 0) {
    ui::DosErrorBox(code, kTextLog);
    return;
  }
  NumberData d = LookUp(e.number_text);
  std::string text;
  if (created) text = std::string(kHeading) + "\r\n";
  text += TextField(e.type_text) + ";" + TextField(e.extension_name) + ";" + TextField(e.time_text) + ";" +
          TextField(e.date_text) + ";" + TextField(d.entry != 0 ? d.name : "unbekannt") + ";" +
          TextField(e.number_text) + ";" + TextField(e.units_text) + ";" + TextField(e.amount_text) + ";" +
          (directory::InPart1(d.entry) ? "#" + std::to_string(directory::EntryCode(d.entry)) : "keine") + ";" +
          TextField(d.project_name) + "\r\n";
  // One write, so that a reader never sees half a line of ours.
  code = WriteAll(fd, text);
  if (::close(fd) != 0 && code == 0 && errno != EINTR) code = ui::DosCodeFromErrno(errno, true);
  if (code != 0) ui::DosErrorBox(code, kTextLog);
}

const std::vector<reports::DbfField>& LogFields() {
  static const std::vector<reports::DbfField> fields = {
      {"TYP", 'C', 3, 0},        {"TLN", 'N', 3, 0},       {"NAME", 'C', 5, 0},
      {"ZEIT", 'C', 5, 0},       {"DATUM", 'C', 10, 0},    {"ZIEL", 'C', 25, 0},
      {"RUFNUMMER", 'C', 25, 0}, {"EINHEITEN", 'N', 6, 0}, {"DIREZAR", 'N', 8, 2},
      {"KWZ", 'N', 3, 0},        {"PROJEKT", 'C', 30, 0}};
  return fields;
}

// True when an opened file has every field of the log with its type.
bool HasLogFields(const reports::DbfWriter& w) {
  for (const reports::DbfField& f : LogFields()) {
    int i = w.DbfFindField(f.Name);
    if (i < 0 || w.Fields[static_cast<size_t>(i)].Type != f.Type) return false;
  }
  return true;
}

void WriteDbfLog(const ReceptionLogEntry& e) {
  // The row buffer comes from the program heap, as every record does.
  void* block = ui::HeapAlloc(124 + 1);
  if (block == nullptr) {
    ui::ErrorHint(271);
    return;
  }
  reports::DbfWriter w;
  int code = OpenWithRetry([&] {
    w.DbfOpen(kDbfLog);
    return w.DbfError();
  });
  if (code == 0 && !HasLogFields(w)) {
    w.DbfClose();
    code = reports::kDbfBadFile;
  }
  if (code == 2) {
    w.Fields = LogFields();
    w.DbfCreate(kDbfLog);
    code = w.DbfError();
  }
  if (code != 0) {
    // Open and create errors leave the call out of the log without a box;
    // a file that is not such a log is left alone, and said so once.
    if (code == reports::kDbfBadFile && !g_refusal_shown) {
      g_refusal_shown = true;
      ui::DosErrorBox(30, kDbfLog);
    }
    ui::HeapFree(block);
    return;
  }
  NumberData d = LookUp(e.number_text);
  const bool part1 = directory::InPart1(d.entry);
  w.DbfAppendBlank();
  w.DbfSetField("TYP", e.type_text);
  w.DbfSetField("TLN", records::Real48::FromInt(e.extension));
  w.DbfSetField("NAME", e.extension_name);
  w.DbfSetField("ZEIT", e.time_text);
  w.DbfSetField("DATUM", e.date_text);
  w.DbfSetField("ZIEL", d.entry != 0 ? std::string_view(d.name) : std::string_view("-?-"));
  w.DbfSetField("RUFNUMMER", e.number_text);
  w.DbfSetField("EINHEITEN", records::Real48::FromInt(e.units_value));
  w.DbfSetField("DIREZAR", records::Real48::FromDouble(e.amount_value));
  w.DbfSetField("KWZ", records::Real48::FromInt(part1 ? directory::EntryCode(d.entry) : 0));
  w.DbfSetField("PROJEKT", part1 ? std::string_view(d.project_name) : std::string_view());
  // The first failed write of the row counts, and so does a failed close.
  int row_error = w.RowError();
  w.DbfClose();
  if (row_error == 0) row_error = w.DbfError();
  if (row_error != 0) ui::DosErrorBox(row_error, kDbfLog);
  ui::HeapFree(block);
}

}  // namespace

void WriteReceptionLog(const ReceptionLogEntry& entry) {
  switch (config::Cfg().ReceptionLog) {
    case 1: WriteDbfLog(entry); break;
    case 2: WriteTextLog(entry); break;
    default: break;
  }
}

void ResetReceptionLog() { g_refusal_shown = false; }

}  // namespace pbx
