#include "screen/split_menu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_file.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "records/years.h"
#include "screen/date_input.h"
#include "screen/settings.h"
#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/file_select.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/input_window.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

constexpr size_t kRecordSize = records::ChargeRecord::kEncodedLength;
constexpr int kHintBadDate = 5;
constexpr int kDosFileNotFound = 2;
constexpr int kDosAccessDenied = 5;
constexpr int kColorOn = 4;
constexpr int kColorText = 0;

SplitState g_split;

// A name for the screen and the DOS box: names on disk are UTF-8, the screen
// is CP437; control bytes become '?' so that no name moves the cursor.
std::string ShownName(const std::string& disk_name) {
  std::string cp = ui::Cp(disk_name);
  for (char& ch : cp) {
    const auto u = static_cast<uint8_t>(ch);
    if (u < 0x20 || u == 0x7F) ch = '?';
  }
  return cp;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsCurrentChargeFile(const std::string& path) {
  const std::string& current = records::Store().FileName;
  return !current.empty() && SameFile(path, current);
}

// The subscriber index a record gets when it is read into the store.
uint8_t StoredSubscriber(const uint8_t* record) {
  const uint8_t sub = record[2];
  return (sub < 10 || (sub > 99 && sub != 255)) ? config::kCatchAllSubscriber : sub;
}

// Every record of the current charge file in file order: the store's nodes,
// then the records the store did not load (kept in "tail").
struct FileRecords {
  std::vector<const uint8_t*> records;
  std::vector<uint8_t> tail;
  size_t loaded = 0;  // the first "loaded" entries are nodes of the store
};

// False (after the DOS box naming the charge file) when the unloaded part of
// the file cannot be read.
bool GatherRecords(FileRecords* all) {
  const records::ChargeStore& s = records::Store();
  const int code = records::ReadUnloadedRecords(&all->tail);
  if (code != 0) {
    ui::DosErrorBox(code, ShownName(s.FileName));
    return false;
  }
  all->records.reserve(s.Count + all->tail.size() / kRecordSize);
  for (int i = 1; i <= s.Count; ++i) all->records.push_back(records::NodeAt(i).Record());
  all->loaded = all->records.size();
  for (size_t off = 0; off + kRecordSize <= all->tail.size(); off += kRecordSize) {
    all->records.push_back(all->tail.data() + off);
  }
  return true;
}

// Writes "records" as the whole file "name" (created in the working
// directory; an existing file of that name in any case spelling is
// replaced), one "." per record. No records: an existing file is deleted, as
// an emptied split file would be. The current charge file, a read-only file
// and anything but a regular file are refused with code 5 and left alone.
// Errors go to the DOS box under "error_name".
void WriteSplitFile(const std::string& name, const std::string& error_name,
                    const std::vector<const uint8_t*>& records) {
  const std::string path = records::ResolveFileName(name);
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && (IsCurrentChargeFile(path) || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) {
    ui::DosErrorBox(kDosAccessDenied, error_name);
    return;
  }
  if (records.empty()) {
    if (exists && ::unlink(path.c_str()) != 0) {
      ui::DosErrorBox(ui::DosCodeFromErrno(errno, true, path), error_name);
    }
    return;
  }
  std::vector<uint8_t> data;
  data.reserve(records.size() * kRecordSize);
  for (const uint8_t* r : records) data.insert(data.end(), r, r + kRecordSize);
  ui::Write(std::string(records.size(), '.'));
  const int code = records::ReplaceFileContents(path, data.data(), data.size());
  if (code != 0) ui::DosErrorBox(code, error_name);
}

void OpenModeWindow(std::string_view title_utf8) {
  ui::MouseHide();
  ui::SaveScreen();
  ui::MouseShow();
  ui::OpenWindow(0, 15, 10, 5, 70, 20, ui::WindowStyle::kGrow, ui::Cp(title_utf8));
  ui::SetCursorVisible(false);
}

void CloseWindow() {
  ui::CloseModalWindow();
}

void WaitForKeyAndClose() {
  ui::Write("Weiter mit beliebiger Taste...");
  ui::WaitKeyOrTimeout(15);
  CloseWindow();
}

// One file per key 1..last for which "wanted" holds; key_of gives a record's
// key (0 for none). A DOS box names the file it is about (SP_M3.GEB, not
// the family): the window's "F:" line may have scrolled away by then.
template <typename KeyOf, typename Wanted>
void SplitInto(std::string_view heading_utf8, const char* prefix, int first, int last, KeyOf key_of,
               Wanted wanted) {
  OpenModeWindow("Splitt - Window");
  ui::NewLine();
  ui::WriteLn(ui::Cp(heading_utf8));
  FileRecords all;
  if (GatherRecords(&all)) {
    std::vector<std::vector<const uint8_t*>> by_key(static_cast<size_t>(last) + 1);
    for (const uint8_t* r : all.records) {
      const int k = key_of(r);
      if (k >= first && k <= last) by_key[static_cast<size_t>(k)].push_back(r);
    }
    for (int k = first; k <= last; ++k) {
      if (!wanted(k, by_key[static_cast<size_t>(k)])) continue;
      const std::string name = std::string(prefix) + std::to_string(k) + ".GEB";
      ui::Write("F: " + name + " ");
      WriteSplitFile(name, name, by_key[static_cast<size_t>(k)]);
      ui::NewLine();
    }
  }
  WaitForKeyAndClose();
}

// Today as a day number (the clock's year as years since 1900).
int32_t Today() {
  ui::ClockTime t;
  if (ui::HasConsole()) {
    t = ui::TheConsole().Now();
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
  }
  return records::DayNumber(static_cast<uint8_t>(t.year - 1900), static_cast<uint8_t>(t.month),
                            static_cast<uint8_t>(t.day));
}

// Day and month without padding, the year's two digits.
std::string DateText(uint8_t d, uint8_t m, uint8_t y) {
  const int year = records::ShownYear(y);
  return std::to_string(d) + "." + std::to_string(m) + "." + (year < 10 ? "0" : "") +
         std::to_string(year);
}

void AskPurgeDate() {
  SplitState& s = g_split;
  s.SplitMode = kSplitNone;
  const std::string answer =
      ui::InputWindow("DD.MM.JJ", ui::Cp("Ab welchem Datum sollen die Daten erhalten bleiben?"));
  if (answer.empty() || answer == "DD.MM.JJ") return;
  TypedDate d;
  // A date after today would purge every call, today's too.
  if (!ParseDate(answer, &d) || records::DayNumber(d.year, d.month, d.day) > Today()) {
    ui::ErrorHint(kHintBadDate);
    return;
  }
  s.PurgeDay = d.day;
  s.PurgeMonth = d.month;
  s.PurgeYear = d.year;
  s.PurgeDays = records::DayNumber(d.year, d.month, d.day);
  s.SplitMode = kSplitPurge;
}

void MenuRow(std::string_view label_utf8, bool on, const std::string& value) {
  ui::TextColor(kColorText);
  ui::Write(ui::Cp(label_utf8));
  ui::TextColor(on ? kColorOn : kColorText);
  ui::Write(on ? value : "AUS");
  ui::TextColor(kColorText);
  ui::NewLine();
}

void DrawMenu() {
  const SplitState& s = g_split;
  ui::TextColor(kColorText);
  ui::ClrScr();
  ui::NewLine();
  MenuRow("   [M] - Nach Monaten splitten        ", s.SplitMode == kSplitByMonth, "EIN");
  MenuRow("   [T] - Nach Teilnehmer splitten     ", s.SplitMode == kSplitBySubscriber, "EIN");
  MenuRow("   [L] - Löschen vor Datum            ", s.SplitMode == kSplitPurge,
          DateText(s.PurgeDay, s.PurgeMonth, s.PurgeYear));
  MenuRow("   [F] - Gefilterte Daten speichern   ", s.SplitMode == kSplitFiltered, "EIN");
  ui::WriteLn("   [-] - Keine Aufteilung");
  ui::NewLine();
  ui::WriteLn("         Bitte Auswahl treffen.");
  ui::Write(ui::Cp("         Ausführung mit ") + "\x11\xC4\xD9");
}

ui::Key WaitChoice() {
  for (;;) {
    if (ui::MousePressed(ui::MouseButton::kButtonRight)) return ui::kEnter;
    if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
      const int c = ui::MouseCol(), r = ui::MouseRow();
      if (c >= 19 && c <= 59) {
        switch (r) {
          case 8: return 'M';
          case 9: return 'T';
          case 10: return 'L';
          case 11: return 'F';
          case 12: return '-';
          case 15: return ui::kEnter;
          default: break;
        }
      }
    }
    if (ui::KeyPressed()) return ui::UpperKey(ui::ReadKey());
    ui::ReleaseTimeSlice();
  }
}

// The typed answer as a path on disk: a drive "C:" is dropped, "\" separates
// directories like "/", and a file-name part without "." gets ".GEB". The
// file-name part is upper-cased; directories stay as typed. "shown" receives
// the CP437 form. False when no file-name part is left.
bool TargetPath(std::string typed, std::string* disk, std::string* shown) {
  if (typed.size() >= 2 && typed[1] == ':' &&
      ((typed[0] >= 'A' && typed[0] <= 'Z') || (typed[0] >= 'a' && typed[0] <= 'z'))) {
    typed.erase(0, 2);
  }
  for (char& ch : typed) {
    if (ch == '\\') ch = '/';
  }
  const size_t slash = typed.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? typed : typed.substr(slash + 1);
  if (base.empty()) return false;
  if (base.find('.') == std::string::npos) base += ".GEB";
  base = ui::UpperCaseGerman(base);
  *shown = dir + base;
  *disk = ui::Cp437ToUtf8(dir) + ui::Cp437ToUtf8(base);
  return true;
}

// The records the display filter shows, in list order, then the records of
// the file beyond the store that pass the same filter. False when the file
// cannot be read.
bool FilteredRecords(std::vector<uint8_t>* out) {
  FileRecords all;
  if (!GatherRecords(&all)) return false;
  const records::ChargeStore& s = records::Store();
  out->clear();
  for (int k = 1; k <= s.VisibleCount; ++k) {
    const uint8_t* r = records::VisibleNode(k).Record();
    out->insert(out->end(), r, r + kRecordSize);
  }
  for (size_t i = all.loaded; i < all.records.size(); ++i) {
    const uint8_t* r = all.records[i];
    records::ChargeNode node{};
    std::memcpy(node.bytes, r, kRecordSize);
    node.bytes[2] = StoredSubscriber(r);
    node.SetMark(records::kMarkNormal);
    const directory::Lookup hit = directory::LookupNumber(node.Number());
    node.SetDirectoryIndex(hit.found ? static_cast<uint16_t>(hit.index) : 0);
    if (records::PassesFilter(node)) out->insert(out->end(), r, r + kRecordSize);
  }
  return true;
}

}  // namespace

SplitState& Split() { return g_split; }
void ResetSplitState() { g_split = SplitState{}; }

void SplitBySubscriber() {
  SplitInto(
      "Teile auf nach Teilnehmer:", "SP_T", 5, 99,
      [](const uint8_t* r) { return static_cast<int>(StoredSubscriber(r)); },
      // Known slots, and extensions that occur only beyond the loaded records.
      [](int t, const std::vector<const uint8_t*>& recs) {
        return config::Subscribers()[static_cast<size_t>(t)].Known || !recs.empty();
      });
}

void SplitByMonth() {
  SplitInto(
      "Teile auf nach Monaten:", "SP_M", 1, 12,
      [](const uint8_t* r) { return static_cast<int>(r[12]); },
      [](int, const std::vector<const uint8_t*>&) { return true; });
}

void PurgeBeforeDate() {
  const SplitState& sp = g_split;
  records::ChargeStore& s = records::Store();
  OpenModeWindow("Splitt - Window");
  ui::NewLine();
  ui::Write(ui::Cp("Lösche alle Gebührensätze vor ") +
            DateText(sp.PurgeDay, sp.PurgeMonth, sp.PurgeYear) + ":");
  ui::NewLine();
  ui::NewLine();
  ui::Write("Schreibe File: " + ShownName(s.FileName) + " ");
  uint32_t written = 0;
  const int32_t purge_days = sp.PurgeDays;
  const int code = records::RewriteChargeFile(
      [purge_days](const uint8_t* r, const records::ChargeNode*) {
        return records::DayNumber(r[14], r[12], r[10]) >= purge_days;
      },
      &written);
  if (code != 0) {
    ui::DosErrorBox(code, ShownName(s.FileName));
  } else {
    ui::Write(std::string(written, '.'));
  }
  ui::NewLine();
  ui::NewLine();
  ui::Write("Weiter mit beliebiger Taste...");
  ui::WaitKeyOrTimeout(15);
  ui::ClrScr();
  records::ClearStore();
  records::LoadChargeFile(true);
  records::RebuildView();
  CloseWindow();
}

void SaveFiltered() {
  OpenModeWindow("Gefilterte Daten");
  for (;;) {
    ui::ClrScr();
    ui::NewLine();
    const std::string answer = ui::InputWindow("*.GEB", ui::Cp("Ausgabedatei und Pfad festlegen"));
    // No name, the placeholder or a pattern: nothing to write.
    if (answer.empty() || answer == "*.GEB" || answer.find_first_of("*?") != std::string::npos) break;
    std::string disk, shown;
    const bool named = TargetPath(answer, &disk, &shown);
    ui::Write("Schreibe File: " + shown);
    ui::NewLine();
    if (!named) {
      ui::DosErrorBox(kDosAccessDenied, ShownName(answer));
      continue;
    }
    disk = records::ResolveFileName(disk);
    struct stat st;
    if (::stat(disk.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode) || IsCurrentChargeFile(disk)) {
        ui::DosErrorBox(kDosAccessDenied, shown);
        continue;
      }
      if (!ui::AskYesNo(SoundOn(), ui::Cp("File existiert. Überschreiben?"))) break;
    } else {
      const int code = ui::DosCodeFromErrno(errno, false, disk);
      if (code != kDosFileNotFound) {
        ui::DosErrorBox(code, shown);
        continue;
      }
    }
    std::vector<uint8_t> data;
    if (!FilteredRecords(&data)) break;
    const int code = records::ReplaceFileContents(disk, data.data(), data.size());
    if (code != 0) {
      ui::DosErrorBox(code, shown);
      continue;
    }
    ui::Write(std::string(data.size() / kRecordSize, '.'));
    ui::NewLine();
    ui::NewLine();
    ui::Write("Weiter mit beliebiger Taste...");
    ui::WaitKeyOrTimeout(15);
    break;
  }
  CloseWindow();
}

void SplitMenu() {
  SplitState& s = g_split;
  s.PurgeDay = s.PurgeMonth = s.PurgeYear = 0;
  // The purge date was just cleared: a purge left selected from an earlier
  // opening would otherwise run on Enter with a date the menu does not show.
  if (s.SplitMode == kSplitPurge) s.SplitMode = kSplitNone;
  ui::OpenModalWindow(17, 7, 63, 16, ui::WindowStyle::kDissolve, "Splitt - Menü");
  bool run = false;
  for (bool done = false; !done;) {
    DrawMenu();
    switch (WaitChoice()) {
      case 'M':
        s.SplitMode = kSplitByMonth;
        break;
      case 'T':
        s.SplitMode = kSplitBySubscriber;
        break;
      case 'F':
        s.SplitMode = kSplitFiltered;
        break;
      case 'L':
        AskPurgeDate();
        break;
      case '-':
        s.SplitMode = kSplitNone;
        break;
      case ui::kEsc:
        s.SplitMode = kSplitNone;
        done = true;
        break;
      case ui::kF1:
        ui::ShowSplitHelp();
        break;
      case ui::kEnter:
        run = true;
        done = true;
        break;
      default:
        break;
    }
  }
  if (run) {
    switch (s.SplitMode) {
      case kSplitBySubscriber:
        SplitBySubscriber();
        break;
      case kSplitByMonth:
        SplitByMonth();
        break;
      case kSplitPurge:
        PurgeBeforeDate();
        break;
      case kSplitFiltered:
        SaveFiltered();
        break;
      default:
        break;
    }
  }
  ui::CloseModalWindow();
}

}  // namespace screen
