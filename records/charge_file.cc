#include "records/charge_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "directory/directory.h"
#include "records/charge_view.h"
#include "records/settings_link.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/file_select.h"
#include "ui/input.h"
#include "ui/input_window.h"
#include "ui/screen.h"
#include "ui/temp_file.h"
#include "ui/window.h"

namespace records {
namespace {

constexpr size_t kRecordSize = ChargeRecord::kEncodedLength;
constexpr int kHintFileNotFound = 4;
constexpr int kHintHeapShort = 100;
constexpr int kHintOver95 = 33;
constexpr int kHintFull = 34;
constexpr int kHintNotCharges = 221;
constexpr int kDosAccessDenied = 5;

int32_t g_log_import_due = 0;
bool g_in_poll = false;  // ImportLogFiles runs for PollNewData
// Set while the store is read again after an import. The occupancy hints
// wait 15 s each; a reload after every received call would hold reception
// up while calls back up at the PBX, and the info line keeps the warning.
bool g_reload_after_import = false;

// The last import error shown. An import that keeps failing (a full disk)
// fails again at every poll; its box comes once, and again only for another
// error or after an import has succeeded.
struct ShownImportError {
  int code = 0;
  std::string concerned;
};
ShownImportError g_shown_import_error;

std::string Shown(const std::string& disk_name);

void ReportImportError(int code, const std::string& concerned) {
  if (code == g_shown_import_error.code && concerned == g_shown_import_error.concerned) return;
  g_shown_import_error = {code, concerned};
  ui::DosErrorBox(code, Shown(concerned));
}

int DosCode(bool writing) { return ui::DosCodeFromErrno(errno, writing); }

// Set while the live poll runs: whether the PBX has sent more.
bool (*g_more_waiting)() = nullptr;

// Waits "ms" milliseconds of the console's clock; a key cuts the pause short
// and stays in the buffer, and so do lines from the PBX in the live poll
// (the PBX would wait for them otherwise).
void Pause(int ms) {
  if (!ui::HasConsole()) return;
  const int64_t end = ui::TheConsole().SteadyMs() + ms;
  for (;;) {
    const int64_t left = end - ui::TheConsole().SteadyMs();
    if (left <= 0 || ui::KeyPressed()) return;
    if (g_more_waiting != nullptr && g_more_waiting()) return;
    ui::ReleaseTimeSlice(static_cast<int>(left));
  }
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Reads whole records from a file descriptor, in blocks; the bytes of an
// incomplete last record are never handed out.
class RecordReader {
 public:
  explicit RecordReader(int fd) : fd_(fd) {}
  // 1: a record in "out"; 0: end of the records; -1: read error (errno set).
  int Next(uint8_t* out) {
    while (end_ - pos_ < kRecordSize) {
      if (eof_) return 0;
      if (pos_ > 0) {
        std::memmove(buf_, buf_ + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
      }
      const ssize_t n = ::read(fd_, buf_ + end_, sizeof buf_ - end_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (n == 0) eof_ = true;
      end_ += static_cast<size_t>(n);
    }
    std::memcpy(out, buf_ + pos_, kRecordSize);
    pos_ += kRecordSize;
    return 1;
  }

 private:
  int fd_;
  uint8_t buf_[kRecordSize * 256];
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
};

// Set while the live poll runs: the reception's own log is taken without a
// file selection even when other log files wait.
bool g_live_log_first = false;

// The name that SelectFile returned, or "" for none and for Esc.
std::string Selected(std::string_view pattern) {
  if (g_live_log_first && pattern == "*.LOG") {
    const std::string live = ResolveFileName(LiveLogFile);
    struct stat st {};
    if (::stat(live.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return live;
  }
  std::string name = ui::SelectFile(pattern, ui::kAttrReadOnly);
  if (name == ui::kSelectCancelled) name.clear();
  return name;
}

// The CP437 form of a file name for the screen, as the file selection shows
// it. Names on disk are UTF-8 and are converted; a name that is no valid UTF-8
// is taken as CP437 already. Control bytes become '?' so that a name cannot
// move the cursor.
std::string Shown(const std::string& disk_name) {
  bool utf8 = true;
  for (size_t i = 0; i < disk_name.size() && utf8;) {
    const unsigned char c = static_cast<unsigned char>(disk_name[i]);
    const size_t len = c < 0x80            ? 1
                       : (c & 0xE0) == 0xC0 ? 2
                       : (c & 0xF0) == 0xE0 ? 3
                       : (c & 0xF8) == 0xF0 ? 4
                                            : 0;
    utf8 = len != 0 && i + len <= disk_name.size();
    for (size_t k = 1; utf8 && k < len; ++k) {
      utf8 = (static_cast<unsigned char>(disk_name[i + k]) & 0xC0) == 0x80;
    }
    i += len;
  }
  std::string cp = utf8 ? ui::Cp(disk_name) : disk_name;
  for (char& ch : cp) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F) ch = '?';
  }
  return cp;
}

void CutFileName(std::string& name) {
  if (name.size() > kFileNameMax) name.resize(kFileNameMax);
}

// Records the store did not load: everything of the file from record
// "loaded" + 1 on (whole records only). Returns the DOS result.
int ReadTail(const std::string& path, uint32_t loaded, std::vector<uint8_t>* tail) {
  tail->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : DosCode(false);
  int code = 0;
  if (::lseek(fd, static_cast<off_t>(loaded) * kRecordSize, SEEK_SET) < 0) {
    code = DosCode(false);
  } else {
    RecordReader reader(fd);
    uint8_t rec[kRecordSize];
    int r;
    while ((r = reader.Next(rec)) == 1) tail->insert(tail->end(), rec, rec + kRecordSize);
    if (r < 0) code = DosCode(false);
  }
  ::close(fd);
  return code;
}

}  // namespace

int32_t& LogImportDue() { return g_log_import_due; }
void InitLogImportDue() { g_log_import_due = ui::SecondsOfYear() + 10; }

std::string ResolveFileName(const std::string& name) {
  if (name.empty() || Exists(name)) return name;
  const size_t slash = name.rfind('/');
  const std::string dir = DirectoryOf(name);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return name;
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, base.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  if (found.empty()) return name;
  return slash == std::string::npos ? found : name.substr(0, slash + 1) + found;
}

int ReplaceFileContents(const std::string& path, const uint8_t* data, size_t size) {
  // The temporary file has a new file's mode; a file it replaces keeps its
  // own.
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) return kDosAccessDenied;
  std::string tmp;
  const int fd = ui::CreateTempFileFor(path, &tmp);
  if (fd < 0) return DosCode(true);
  int code = 0;
  if ((exists && ::fchmod(fd, st.st_mode & 07777) != 0) || !ui::WriteAll(fd, data, size) ||
      ::fsync(fd) != 0) {
    code = DosCode(true);
  }
  // The lock on the temporary file lasts until it is renamed: a clean-up of
  // another program would take it for a stale one once it is let go.
  const int lock = ::dup(fd);
  if (::close(fd) != 0 && code == 0) code = DosCode(true);
  if (code == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) code = DosCode(true);
  if (code != 0) ::unlink(tmp.c_str());
  if (lock >= 0) ::close(lock);
  if (code != 0) return code;
  // Make the rename itself durable.
  ui::SyncDirectoryOf(path);
  return 0;
}

int RewriteChargeFile(const KeepRecord& keep, uint32_t* written) {
  ChargeStore& s = Store();
  *written = 0;
  std::vector<uint8_t> tail;
  int code = ReadTail(s.FileName, s.Count, &tail);
  if (code != 0) return code;
  std::vector<uint8_t> out;
  out.reserve((s.Count + tail.size() / kRecordSize) * kRecordSize);
  uint32_t n = 0;
  for (int i = 1; i <= s.Count; ++i) {
    const ChargeNode& node = NodeAt(i);
    if (!keep(node.Record(), &node)) continue;
    out.insert(out.end(), node.Record(), node.Record() + kRecordSize);
    ++n;
  }
  for (size_t off = 0; off + kRecordSize <= tail.size(); off += kRecordSize) {
    if (!keep(tail.data() + off, nullptr)) continue;
    out.insert(out.end(), tail.begin() + off, tail.begin() + off + kRecordSize);
    ++n;
  }
  code = ReplaceFileContents(s.FileName, out.data(), out.size());
  if (code == 0) *written = n;
  return code;
}

int ReadUnloadedRecords(std::vector<uint8_t>* tail) {
  const int code = ReadTail(Store().FileName, Store().Count, tail);
  if (code != 0) tail->clear();
  return code;
}

bool ChooseChargeFile() {
  ChargeStore& s = Store();
  if (s.FileName.empty()) {
    // A name found on disk is kept whole: cut to the 40 characters of a
    // string[40], a longer name would open (or create) another file.
    s.FileName = Selected("*.GEB");
  }
  return !s.FileName.empty();
}

void LinkDirectory() {
  ChargeStore& s = Store();
  const bool dots = !settings::FastCpu() && s.Count > 20;
  if (dots) {
    ui::NewLine();
    ui::WriteLn(ui::Cp("Einen Moment bitte..."));
  }
  for (int i = 1; i <= s.Count; ++i) {
    ChargeNode& node = NodeAt(i);
    const directory::Lookup hit = directory::LookupNumber(node.Number());
    node.SetDirectoryIndex(hit.found ? static_cast<uint16_t>(hit.index) : 0);
    if (dots) ui::Write(".");
  }
  if (dots) ui::NewLine();
}

void LoadChargeFile(bool show_progress) {
  ChargeStore& s = Store();
  s.VisibleCount = 0;
  if (!ChooseChargeFile()) {
    // Nothing to choose from (a first start) or no choice made: the default
    // file is taken, and created empty when it is not there yet.
    s.FileName = ResolveFileName(DefaultChargeFile);
    if (!Exists(s.FileName)) ReplaceFileContents(s.FileName, nullptr, 0);
  }
  if (show_progress) {
    ui::Write(ui::Cp("Lese Einträge aus ") + Shown(s.FileName));
    ui::NewLine();
    ui::FlushScreen();
  }
  const int fd = ::open(s.FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int code = DosCode(false);
    ui::DosErrorBox(code, Shown(s.FileName));
    ui::ErrorHint(kHintFileNotFound);
    ui::ShutdownScreen(1);
  }
  ClearStore();
  struct stat st {};
  const int file_records =
      ::fstat(fd, &st) == 0 ? static_cast<int>(st.st_size / kRecordSize) : 0;
  const std::string shown_name = ui::UpperCaseGerman(Shown(s.FileName));
  RecordReader reader(fd);
  uint8_t rec[kRecordSize];
  int read_error = 0;
  bool over_shown = false;
  while (s.Count < MaxRecords) {
    const int r = reader.Next(rec);
    if (r < 0) read_error = DosCode(false);
    if (r <= 0) break;
    ChargeNode* node = AppendNode(rec);
    if (node == nullptr) {  // the heap-error handler has shown [38]
      ui::ErrorHint(kHintHeapShort);
      break;
    }
    const uint8_t sub = node->Subscriber();
    if (sub < 10 || (sub > 99 && sub != 255)) node->bytes[2] = 5;
    settings::MarkSubscriberKnown(node->Subscriber());
    if (show_progress) {
      ui::GotoXY(1, ui::WhereY());
      ui::ClrEol();
      ui::Write(std::to_string(s.Count) + ui::Cp(" Datensätze gelesen aus ") + shown_name);
    }
    // Each hint once per load: the first when the limit is passed, the
    // second when the store is full.
    const int next = s.Count + 1;
    if (!over_shown && Real48::FromInt(next) / Real48::FromInt(12) > Real48::FromInt(95)) {
      over_shown = true;
      if (!g_reload_after_import) ui::ErrorHint(kHintOver95);
    }
    if (next == MaxRecords + 1 && !g_reload_after_import) ui::ErrorHint(kHintFull);
  }
  if (read_error != 0) {
    ui::DosErrorBox(read_error, Shown(s.FileName));
    ui::ErrorHint(kHintNotCharges);
    ClearStore();
  }
  ::close(fd);
  if (show_progress) {
    ui::GotoXY(1, ui::WhereY());
    ui::Write(std::to_string(s.Count) + ui::Cp(" Einträge gelesen (") +
              OccupancyPercent().Format(4, 1) + ui::Cp("% Speicherbelegung)."));
    ui::NewLine();
  }
  // The appended records are the last NewCount of the file; of a file larger
  // than the store only those that were loaded are new, no older ones.
  if (s.NewCount > 0 && s.NewCount <= file_records) {
    for (int i = std::max(1, file_records - s.NewCount + 1); i <= s.Count; ++i) {
      NodeAt(i).SetMark(kMarkNew);
    }
  }
  if (s.Count > 0) LinkDirectory();
}

void ForgetShownImportError() { g_shown_import_error = {}; }

void RecoverAfterCrash() {
  ui::RemoveStaleTempFiles(".");
  const ImportResult r = RecoverInterruptedImport();
  if (r.outcome == ImportResult::Outcome::kFailed && r.code > 0) {
    ui::DosErrorBox(r.code, Shown(r.concerned));
  }
}

void ImportLogFiles(bool show_progress) {
  using Outcome = ImportResult::Outcome;
  ChargeStore& s = Store();
  s.NewCount = 0;
  // An import left by a crash comes first: until it is finished no other
  // import may touch the charge file.
  const ImportResult recovered = RecoverInterruptedImport();
  if (recovered.outcome == Outcome::kFailed && recovered.code > 0) {
    ReportImportError(recovered.code, recovered.concerned);
  }
  const bool blocked = recovered.outcome == Outcome::kFailed || recovered.outcome == Outcome::kBusy;
  const std::string log = blocked ? std::string() : Selected("*.LOG");
  bool done = false;
  if (log.empty()) {
    if (show_progress && !blocked) ui::WriteLn(ui::Cp("Keine neuen Gebührendaten gefunden."));
  } else {
    if (show_progress) {
      ui::WriteLn(ui::Cp("Übernehme neue Gebührendaten."));
      ui::FlushScreen();  // a large log takes a while
    }
    const bool chosen_now = s.FileName.empty();
    if (!ChooseChargeFile()) s.FileName = ResolveFileName(DefaultChargeFile);
    ImportResult r = ImportLogInto(log, s.FileName);
    // At start-up a log that a program which does not lock is still writing
    // is waited for, a few seconds at most: with a COM port the next look
    // comes only with the next call from the PBX.
    for (int i = 0; r.outcome == Outcome::kBusy && !g_in_poll && i < 30; ++i) {
      const timespec pause{0, 100 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
      r = ImportLogInto(log, s.FileName);
    }
    // A log that could not be taken (held by its writer, gone, unreadable)
    // leaves the charge file uncreated: the load chooses as if no log had
    // been there, rather than failing to open a file that is not there.
    if (chosen_now && !Exists(s.FileName)) s.FileName.clear();
    if (r.outcome == Outcome::kDone) {
      done = true;
      s.NewCount = r.records;
      g_shown_import_error = {};
    } else if (r.outcome == Outcome::kFailed && r.code > 0) {
      ReportImportError(r.code, r.concerned);
    }
  }
  // Records of a finished interrupted import into the current file are new too.
  if (recovered.outcome == Outcome::kDone && recovered.charge == s.FileName) {
    s.NewCount += recovered.records;
  }
  if (done && show_progress) {
    ui::WriteLn(std::to_string(s.NewCount) + ui::Cp(" Einträge aus dem Log-File in ") +
                ui::UpperCaseGerman(Shown(s.FileName)) + ui::Cp(" übernommen."));
  }
  if (done && settings::Sound()) ui::BeepHigh();
  if (show_progress && s.NewCount > 1) Pause(500);
  if (show_progress) ui::NewLine();
}

bool PollNewData(bool show_progress) {
  // A log its writer is still writing waits for a later round, and nothing
  // shows meanwhile.
  const std::string log = Selected("*.LOG");
  if (log.empty() || !LogMayBeTaken(log)) return false;
  // Nobody asked for this import: a box it raises closes by itself.
  const ui::UnattendedBoxes unattended;
  if (show_progress) {
    ui::MouseHide();
    ui::SaveScreen();
    ui::MouseShow();
    ui::OpenWindow(0, 15, 10, 8, 70, 20, ui::WindowStyle::kGrow, ui::Cp("Neue Daten"));
    ui::NewLine();
    ui::SetCursorVisible(false);
  }
  g_in_poll = true;
  ImportLogFiles(show_progress);
  g_in_poll = false;
  ClearStore();
  g_reload_after_import = true;
  LoadChargeFile(show_progress);
  g_reload_after_import = false;
  if (show_progress) {
    ui::MouseHide();
    ui::RestoreScreen();
    ui::MouseShow();
  }
  RebuildView();
  return true;
}

bool PollLiveLog(bool show_progress, bool (*more_waiting)()) {
  g_live_log_first = true;
  g_more_waiting = more_waiting;
  const bool imported = PollNewData(show_progress);
  g_more_waiting = nullptr;
  g_live_log_first = false;
  return imported;
}

void DeleteMarkedRecords() {
  ChargeStore& s = Store();
  bool any = false;
  for (int i = 1; i <= s.Count && !any; ++i) any = NodeAt(i).Mark() == kMarkMarked;
  if (!any) return;
  ui::OpenWindow(0, 15, 13, 10, 67, 15, ui::WindowStyle::kPlain, ui::Cp("Markierte Datensätze"));
  ui::SetCursorVisible(false);
  ui::GotoXY(1, 3);
  if (!ui::AskYesNo(settings::Sound(), ui::Cp("Einige Datensätze sind markiert. Löschen [J/N] ? ")))
    return;
  ui::ClrScr();
  uint32_t written = 0;
  const int code = RewriteChargeFile(
      [](const uint8_t*, const ChargeNode* node) {
        return node == nullptr || node->Mark() != kMarkMarked;
      },
      &written);
  if (code != 0) {
    ui::DosErrorBox(code, Shown(s.FileName));
    return;
  }
  ui::TextColor(15);
  ui::ClrScr();
  ui::GotoXY(1, 3);
  ui::WriteLineCentered(ui::Cp("Gebühren-File geschrieben."));
  ui::WriteCentered(std::to_string(written) + ui::Cp("Einträge geschrieben."));
  if (settings::Sound()) ui::BeepHigh();
  Pause(500);
}

void CreateChargeFile() {
  ChargeStore& s = Store();
  std::string base;
  for (;;) {
    base = ui::InputWindow(Shown(s.FileName), ui::Cp("Namen der anzulegenden Gebührendatei:"));
    if (ui::CheckBaseName(base)) break;
  }
  // An empty name creates nothing: the current file stays.
  if (base.empty()) return;
  // The typed text is CP437; the name on disk is UTF-8.
  std::string name = ui::Cp437ToUtf8(ui::UpperCaseGerman(base)) + ".GEB";
  const std::string existing = ResolveFileName(name);
  if (Exists(existing)) {
    if (!ui::AskYesNo(settings::Sound(), ui::Cp("File existiert. Überschreiben?"))) return;
    name = existing;
  }
  const int code = ReplaceFileContents(name, nullptr, 0);
  if (code != 0) {
    ui::DosErrorBox(code, Shown(name));
    return;
  }
  ClearStore();
  ui::ClrScr();
  s.FileName = name;
  CutFileName(s.FileName);
  s.NewCount = 0;
}

}  // namespace records
