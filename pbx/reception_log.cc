// The reception log (formats: reception_log.h).
#include "pbx/reception_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>

#include "config/config.h"
#include "directory/directory.h"
#include "records/coding.h"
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

// A row waiting for its log: everything it shows was taken when the call
// came, so a later change of the directory does not change it.
struct WaitingRow {
  int log = 0;               // 1 dBase, 2 text
  ReceptionLogEntry entry;   // dBase: the values of the row
  NumberData number;
  std::string line;          // text: the line with its CR LF
};

std::deque<WaitingRow> g_rows;
int g_reported = 0;  // the code last reported while rows wait

// A failure of the waiting rows: shown once while they wait, again when the
// cause changes.
void Report(int code, const char* file) {
  if (code == g_reported) return;
  g_reported = code;
  ui::DosErrorBox(code, file);
}

std::string TextLine(const ReceptionLogEntry& e, const NumberData& d) {
  return TextField(e.type_text) + ";" + TextField(e.extension_name) + ";" + TextField(e.time_text) + ";" +
         TextField(e.date_text) + ";" + TextField(d.entry != 0 ? d.name : "unbekannt") + ";" +
         TextField(e.number_text) + ";" + TextField(e.units_text) + ";" + TextField(e.amount_text) + ";" +
         (directory::InPart1(d.entry) ? "#" + std::to_string(directory::EntryCode(d.entry)) : "keine") + ";" +
         TextField(d.project_name) + "\r\n";
}

// Writes the text rows at the front of the queue. The heading goes into an
// empty file (a new one, or one whose first write found no room). Each row
// is one write, so a reader never sees half a line of ours; a write that
// fails, or is cut short, is taken back off the file before the row waits
// again. Returns 0 or the DOS code of the failure.
int WriteTextRows() {
  int fd = -1;
  int code = OpenWithRetry([&] {
    fd = ::open(kTextLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return ui::DosCodeFromErrno(errno, true, kTextLog);
    // Another program of ours appending at the same moment waits for us, so
    // only one of us writes the heading.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      fd = -1;
      return err == EWOULDBLOCK ? kBusy : ui::DosCodeFromErrno(err, true);
    }
    return 0;
  });
  if (code != 0) return code;
  struct stat st {};
  if (::fstat(fd, &st) != 0) code = ui::DosCodeFromErrno(errno, false);
  off_t size = st.st_size;
  while (code == 0 && !g_rows.empty() && g_rows.front().log == 2) {
    std::string text = size == 0 ? std::string(kHeading) + "\r\n" : std::string();
    text += g_rows.front().line;
    if (!ui::WriteAll(fd, text.data(), text.size())) {
      code = ui::DosCodeFromErrno(errno, true);
      (void)::ftruncate(fd, size);
      break;
    }
    size += static_cast<off_t>(text.size());
    g_rows.pop_front();
  }
  if (::close(fd) != 0 && code == 0 && errno != EINTR) code = ui::DosCodeFromErrno(errno, true);
  return code;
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

bool IsEmptyFile(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// The row count in the header of the table on disk, or -1.
long CountedRows(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t count[4];
  const bool ok = ::pread(fd, count, sizeof count, 4) == static_cast<ssize_t>(sizeof count);
  ::close(fd);
  return ok ? static_cast<long>(records::DecodeFixed32(count)) : -1;
}

// Opens GEB-PROT.DBF for one more row, creating the table where there is
// none. A 0-byte file is no table and no foreign file either: what a create
// cut short by a full disk or a crash leaves; it is replaced like a missing
// one. Returns 0 or the code of the failure.
int OpenTable(reports::DbfWriter* w) {
  int code = OpenWithRetry([&] {
    w->DbfOpen(kDbfLog);
    return w->DbfError();
  });
  if (code == 0 && !HasLogFields(*w)) {
    w->DbfClose();
    code = reports::kDbfBadFile;
  }
  if (code == reports::kDbfBadFile && IsEmptyFile(kDbfLog)) code = 2;
  if (code == 2) {
    w->Fields = LogFields();
    w->DbfCreate(kDbfLog);
    code = w->DbfError();
  }
  return code;
}

// Writes the dBase row at the front of the queue: one open, row and close
// (which syncs), so each row is in the table or waits, never both. Returns
// 0 or the code of the failure.
int WriteDbfRow() {
  reports::DbfWriter w;
  int code = OpenTable(&w);
  if (code != 0) {
    // Open and create errors leave the row waiting without a box; a file
    // that is not such a log is left alone, and said so once a run.
    if (code == reports::kDbfBadFile && !g_refusal_shown) {
      g_refusal_shown = true;
      ui::DosErrorBox(30, kDbfLog);
    }
    return code;
  }
  const WaitingRow& row = g_rows.front();
  const ReceptionLogEntry& e = row.entry;
  const NumberData& d = row.number;
  const bool part1 = directory::InPart1(d.entry);
  const uint32_t counted = w.RecordCount();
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
  code = w.RowError();
  w.DbfClose();
  if (code == 0) code = w.DbfError();
  if (code != 0) {
    Report(code, kDbfLog);
    // A row the header counts after all (only the sync failed) is in the
    // table and must not be written a second time.
    if (CountedRows(kDbfLog) > static_cast<long>(counted)) {
      g_rows.pop_front();
      return 0;
    }
    return -1;
  }
  g_rows.pop_front();
  return 0;
}

}  // namespace

bool FlushReceptionLog() {
  while (!g_rows.empty()) {
    if (g_rows.front().log == 2) {
      const int code = WriteTextRows();
      if (code != 0) {
        Report(code, kTextLog);
        return false;
      }
    } else if (WriteDbfRow() != 0) {
      return false;
    }
  }
  g_reported = 0;
  return true;
}

void WriteReceptionLog(const ReceptionLogEntry& entry) {
  const int log = config::Cfg().ReceptionLog;
  if (log != 1 && log != 2) return;
  if (log == 1) {
    // The row buffer comes from the program heap, as every record does.
    void* block = ui::HeapAlloc(124 + 1);
    if (block == nullptr) {
      ui::ErrorHint(271);
      return;
    }
    ui::HeapFree(block);
  }
  if (g_rows.size() < kMaxWaitingRows) {
    WaitingRow row;
    row.log = log;
    row.number = LookUp(entry.number_text);
    if (log == 2) {
      row.line = TextLine(entry, row.number);
    } else {
      row.entry = entry;
    }
    g_rows.push_back(std::move(row));
  }
  FlushReceptionLog();
}

size_t PendingReceptionLogRows() { return g_rows.size(); }

std::string WaitingReceptionLogName() {
  if (g_rows.empty()) return {};
  return g_rows.front().log == 2 ? kTextLog : kDbfLog;
}

void ResetReceptionLog() {
  g_refusal_shown = false;
  g_rows.clear();
  g_reported = 0;
}

}  // namespace pbx
