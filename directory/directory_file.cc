// Reading and writing the .KWZ and .KW2 files, and the load and save dialogues.
#include "directory/directory_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/file_select.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/temp_file.h"
#include "ui/window.h"

namespace directory {

namespace {

constexpr uint8_t kFill = 0xFF;
constexpr char kDefaultBaseName[] = "DIREZAR";
constexpr char kRule[] = "--------------------------------";

// Error hints of this module.
constexpr int kHintNoHeap = 100;      // "[30] Nicht genügend freier Heap-Speicher"
constexpr int kHintNoDirectory = 6;   // "[6] Keine Kurzwahldaten gefunden."
constexpr int kHintCreateFailed = 12; // "[12] Probleme bei der Dateierstellung"

// DOS code of a read past the end of a file.
constexpr int kDosReadFault = 100;

// ---------------------------------------------------------------------------
// Files.

// Splits "path" into its directory ("" for the working directory) and name.
void SplitPath(const std::string& path, std::string* dir, std::string* name) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    dir->clear();
    *name = path;
  } else {
    *dir = path.substr(0, slash + 1);
    *name = path.substr(slash + 1);
  }
}

// The existing file whose name equals that of "path" without regard to case
// (directory names are taken as they stand); "path" itself when there is none.
std::string ResolveExisting(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return path;
  std::string dir, name;
  SplitPath(path, &dir, &name);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return path;
  std::string found = path;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = dir + e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// The read-only attribute is the owner's write bit.
void SetReadOnly(const std::string& path, bool read_only) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  mode_t mode = st.st_mode & 07777;
  mode = read_only ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
  ::chmod(path.c_str(), mode);
}

// A directory file is some 17 KB; a file far larger than that is not one,
// and reading stops after this many bytes (the reader then runs out of data
// the way it does at the end of a short file).
constexpr size_t kReadLimit = 1 << 20;

// Reads the whole file (at most kReadLimit bytes). False when it cannot be
// opened; otherwise true, with *dos_code the DOS code of a read error (0 when
// all was read).
bool ReadWholeFile(const std::string& path, std::string* bytes, int* dos_code) {
  bytes->clear();
  *dos_code = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buf[16384];
  while (bytes->size() < kReadLimit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *dos_code = ui::DosCodeFromErrno(errno, false);
      break;
    }
    if (n == 0) break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// A file rewritten whole: the bytes go to a temporary file in the same
// directory, which is synced, made read-only and renamed over the old file,
// so a crash or a full disk never leaves a half-written directory file.
class WholeFileWriter {
 public:
  explicit WholeFileWriter(std::string path) : path_(std::move(path)) {}
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;
  ~WholeFileWriter() { Abandon(); }

  // Creates the temporary file; false when that is not possible.
  bool Create() {
    fd_ = ui::CreateTempFileFor(path_, &temp_);
    if (fd_ < 0) return false;
    // The new file gets the permissions of the old one, else those of a
    // newly created file, which the temporary file has.
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0 || ::fstat(fd_, &st) == 0) mode_ = st.st_mode & 07777;
    return true;
  }

  // Writes all bytes and puts the file in place, read-only. Returns 0 or the
  // DOS code of the failure; on failure the old file is left untouched.
  int Commit(std::string_view bytes) {
    assert(fd_ >= 0);
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(errno);
      }
      done += static_cast<size_t>(n);
    }
    if (::fsync(fd_) != 0) return Fail(errno);
    if (::fchmod(fd_, mode_ & ~static_cast<mode_t>(S_IWUSR)) != 0) return Fail(errno);
    // The lock on the temporary file lasts until it is renamed: a clean-up
    // of another program would take it for a stale one once it is let go.
    const int lock = ::dup(fd_);
    const int closed = ::close(fd_);
    fd_ = lock;
    if (closed != 0) return Fail(errno);
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return Fail(errno);
    temp_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    SyncDirectory();
    return 0;
  }

 private:
  int Fail(int err) {
    int code = ui::DosCodeFromErrno(err, true, path_);
    Abandon();
    return code;
  }
  void Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }
  void SyncDirectory() {
    std::string dir, name;
    SplitPath(path_, &dir, &name);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  mode_t mode_ = 0644;
};

// The name of a file as shown: its last component upper-cased.
std::string ShownName(const std::string& path) {
  std::string dir, name;
  SplitPath(path, &dir, &name);
  return dir + ui::UpperCaseGerman(name);
}

// The chosen file name without its extension. A name found on disk is kept
// whole: cut to the 40 characters of a string[40], a longer one would name
// another file, missing when read and created beside it when saved.
std::string BaseNameOf(std::string_view chosen) {
  std::string name(chosen);
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  return name;
}

// ---------------------------------------------------------------------------
// Screen output of the load and save dialogues.

// Rewrites the current line with a progress text.
void Progress(int count, const char* text) {
  ui::GotoXY(1, ui::WhereY());
  ui::Write(std::to_string(count) + text);
  ui::ClrEol();
}

// Waits "ms" milliseconds; a key typed meanwhile ends the pause early and
// stays in the buffer.
void Pause(int ms) {
  if (!ui::HasConsole()) return;
  const int64_t end = ui::TheConsole().SteadyMs() + ms;
  for (;;) {
    const int64_t now = ui::TheConsole().SteadyMs();
    if (now >= end || ui::KeyPressed()) return;
    ui::ReleaseTimeSlice(static_cast<int>(end - now));
  }
}

// Sequential reading of a file image; a read past its end is the DOS read
// fault, as a short read of a typed file was.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
  const uint8_t* Take(size_t n) {
    if (bytes_.size() - pos_ < n) {
      pos_ = bytes_.size();
      return nullptr;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes_.data()) + pos_;
    pos_ += n;
    return p;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Reads the 200 number fields of a part into entries first..first+199.
bool ReadNumbers(ByteReader& in, Directory& dir, int first) {
  for (int i = 0; i < static_cast<int>(kPartEntries); ++i) {
    const uint8_t* f = in.Take(kNumberFieldSize);
    if (!f) return false;
    dir.Entry(first + i).Number = DecodeNumberField(f);
  }
  return true;
}

// Reads the 200 name fields of a part, with the progress line.
bool ReadNames(ByteReader& in, Directory& dir, int first, const char* progress) {
  for (int i = 0; i < static_cast<int>(kPartEntries); ++i) {
    const uint8_t* f = in.Take(kNameFieldSize);
    if (!f) return false;
    dir.Entry(first + i).Name = DecodeNameField(f);
    Progress(i + 1, progress);
  }
  ui::NewLine();
  return true;
}

void ClearPart(Directory& dir, int first) {
  for (int i = 0; i < static_cast<int>(kPartEntries); ++i) dir.Entry(first + i) = DirectoryEntry();
}

// Appends the 200 number fields of entries first..first+199.
void AppendNumbers(const Directory& dir, int first, std::string* out) {
  uint8_t field[kNumberFieldSize];
  for (int i = 0; i < static_cast<int>(kPartEntries); ++i) {
    EncodeNumberField(dir.Entry(first + i).Number, field);
    out->append(reinterpret_cast<const char*>(field), sizeof field);
  }
}

void AppendName(const Directory& dir, int k, std::string* out) {
  uint8_t field[kNameFieldSize];
  EncodeNameField(dir.Entry(k).Name, field);
  out->append(reinterpret_cast<const char*>(field), sizeof field);
}

}  // namespace

// ---------------------------------------------------------------------------
// Codec.

std::string KwzHeaderFor(int pbx_type) {
  switch (pbx_type) {
    case 1: return "KwDaten QUORIS IS-x";
    case 2: return "KwDaten TANDEMIX 10 TYP1/2/3";
    case 3: return "KwDaten DORVANT ISDN 2001/2002";
    default: return "KwDaten VELANOX 18x";
  }
}

void EncodeNumberField(std::string_view number, uint8_t* out) {
  if (number.size() > kNumberCapacity) number = number.substr(0, kNumberCapacity);
  std::memset(out, kFill, kNumberFieldSize);
  std::memcpy(out, number.data(), number.size());
  out[number.size()] = 0;
  out[kNumberFieldSize - 1] = 0;
}

void EncodeNameField(std::string_view stored_name, uint8_t* out) {
  std::memset(out, kFill, kNameFieldSize);
  // An empty stored name is the field without zero byte. Any other name is
  // written as its text and the zero byte, also when it came without one, so
  // that it reads back as the same name.
  if (stored_name.empty()) return;
  size_t text = stored_name.find('\0');
  if (text == std::string_view::npos) text = stored_name.size();
  if (text > kNameTextMax) text = kNameTextMax;
  std::memcpy(out, stored_name.data(), text);
  out[text] = 0;
}

std::string DecodeNumberField(const uint8_t* field) {
  std::string number;
  bool terminated = false;
  for (size_t i = 0; i < kNumberFieldSize; ++i) {
    if (field[i] == ' ') continue;
    if (field[i] == 0) {
      terminated = true;
      break;
    }
    number.push_back(static_cast<char>(field[i]));
  }
  if (!terminated) return std::string();
  if (number.size() > kNumberCapacity) number.resize(kNumberCapacity);
  return number;
}

std::string DecodeNameField(const uint8_t* field) {
  const void* zero = std::memchr(field, 0, kNameFieldSize);
  if (!zero) return std::string();
  size_t text = static_cast<size_t>(static_cast<const uint8_t*>(zero) - field);
  // A name text longer than 29 characters keeps its first 29 and the zero
  // byte, so that the name is still there after the next save.
  if (text > kNameTextMax) text = kNameTextMax;
  std::string name(reinterpret_cast<const char*>(field), text);
  name.push_back('\0');
  return name;
}

std::string BlankLocalBarredBlock() {
  std::string block;
  for (int i = 0; i < 40; ++i) block.append("     ").push_back('\0');
  return block;
}

std::string EncodeKwz(const Directory& dir, bool with_block) {
  std::string header = dir.KwzHeader.substr(0, kHeaderMax);
  std::string out;
  out.reserve(KwzSize(header.size()));
  out.append(header).push_back('\0');
  AppendNumbers(dir, kPart1First, &out);
  for (int k = kPart1First; k <= kPart1Last; ++k) AppendName(dir, k, &out);
  if (with_block) {
    out.append(reinterpret_cast<const char*>(dir.LocalBarredBlock.data()), kLocalBarredSize);
  } else {
    out.append(BlankLocalBarredBlock());
  }
  assert(out.size() == KwzSize(header.size()));
  return out;
}

std::string EncodeKw2(const Directory& dir) {
  std::string out;
  out.reserve(kKw2Size);
  AppendNumbers(dir, kPart2First, &out);
  for (int k = kPart2First; k <= kPart2Last; ++k) AppendName(dir, k, &out);
  assert(out.size() == kKw2Size);
  return out;
}

void SetBuiltInPart2(Directory& dir) {
  ClearPart(dir, kPart2First);
  // Placeholder entries with invented numbers (the national range 012 is not
  // given to subscribers) and placeholder names; no real person or service.
  static const struct {
    const char* number;
    const char* name;
  } kBuiltIn[] = {
      {"0123456789", "Erika Mustermann"},
      {"0123456780", "Fax Mustermann"},
      {"19876", "Online-Dienst Beispielnetz"},
      {"01230000001", "Beispielnetz Musterstadt"},
      {"01230000002", "Beispielnetz Musterstadt"},
      {"01230000003", "Beispielnetz Beispielhausen"},
  };
  int k = kPart2First;
  for (const auto& e : kBuiltIn) {
    dir.Entry(k).Number = e.number;
    SetNameText(dir.Entry(k), e.name);
    ++k;
  }
}

// ---------------------------------------------------------------------------
// Loading.

namespace {
// A part 1 that was not read from a file has no local-area and barred numbers
// of its own: its block is the blank groups, so a .KWZ file created from it
// carries those rather than zero bytes.
void SetBlankBlock(Directory& dir) {
  const std::string blank = BlankLocalBarredBlock();
  std::copy(blank.begin(), blank.end(), dir.LocalBarredBlock.begin());
}
}  // namespace

void LoadDirectoryFiles(std::string_view chosen, const DirectorySettings& settings) {
  Directory& dir = Dir();
  dir = Directory();
  const bool named = !chosen.empty() && chosen != ui::kSelectCancelled;
  dir.DirectoryBaseName = named ? BaseNameOf(chosen) : kDefaultBaseName;

  // Part 1.
  std::string bytes;
  int dos_code = 0;
  std::string path = ResolveExisting(dir.DirectoryBaseName + ".KWZ");
  bool opened = false;
  if (named) {
    SetReadOnly(path, false);
    opened = ReadWholeFile(path, &bytes, &dos_code);
  }
  if (!opened) {
    ui::ErrorHint(kHintNoDirectory);
    dir.DirectoryBaseName = kDefaultBaseName;
    dir.KwzHeader = KwzHeaderFor(settings.PbxType);
    SetBlankBlock(dir);
    dir.LoadedParts = kPart1;
  } else {
    const std::string shown = ShownName(path);
    ui::WriteLn(ui::Cp("Lese Kurzwahldaten aus ") + shown);
    ByteReader in(bytes);
    bool ok = dos_code == 0;
    // The header runs up to the first zero byte; only 30 characters are kept.
    if (ok) {
      size_t zero = bytes.find('\0');
      if (zero == std::string::npos) {
        ok = false;
      } else {
        dir.KwzHeader = bytes.substr(0, zero < kHeaderMax ? zero : kHeaderMax);
        in.Take(zero + 1);
        ui::WriteLn(dir.KwzHeader);
      }
    }
    ok = ok && ReadNumbers(in, dir, kPart1First);
    if (ok) ui::WriteLn(kRule);
    ok = ok && ReadNames(in, dir, kPart1First, " Daten eingelesen");
    if (ok) {
      const uint8_t* block = in.Take(kLocalBarredSize);
      ok = block != nullptr;
      if (ok) {
        std::memcpy(dir.LocalBarredBlock.data(), block, kLocalBarredSize);
        ui::WriteLn(ui::Cp("Nahbereichs- und Sperrnummern gelesen."));
      }
    }
    if (ok) {
      SetReadOnly(path, true);
      dir.LoadedParts = kPart1;
    } else {
      ui::NewLine();
      ui::DosErrorBox(dos_code != 0 ? dos_code : kDosReadFault, shown);
      ClearPart(dir, kPart1First);
      dir.KwzHeader = KwzHeaderFor(settings.PbxType);
      SetBlankBlock(dir);
    }
  }

  // Part 2. It is looked for under the base name in force now, also when no
  // .KWZ file was chosen: a part 2 saved beside a newly created part 1 must
  // come back at the next start.
  path = ResolveExisting(dir.DirectoryBaseName + ".KW2");
  SetReadOnly(path, false);
  if (!ReadWholeFile(path, &bytes, &dos_code)) {
    SetBuiltInPart2(dir);
    dir.LoadedParts |= kPart2;
    return;
  }
  const std::string shown = ShownName(path);
  ui::WriteLn(ui::Cp("Lese Zuordnung 2 aus ") + shown);
  ByteReader in(bytes);
  bool ok = dos_code == 0 && ReadNumbers(in, dir, kPart2First);
  if (ok) ui::WriteLn(kRule);
  ok = ok && ReadNames(in, dir, kPart2First, " Daten aus Block 2 eingelesen");
  if (ok) {
    SetReadOnly(path, true);
    dir.LoadedParts |= kPart2;
  } else {
    ui::NewLine();
    ui::DosErrorBox(dos_code != 0 ? dos_code : kDosReadFault, shown);
    ClearPart(dir, kPart2First);
  }
}

void LoadDirectory(const DirectorySettings& settings) {
  Dir().LoadedParts = kNoPart;
  if (!AllocateDirectory()) {
    // The program runs on without names and without projects by number.
    ui::ErrorHint(kHintNoHeap);
    return;
  }
  std::string chosen = ui::SelectFile("*.KWZ", ui::kAttrArchive | ui::kAttrReadOnly);
  LoadDirectoryFiles(chosen, settings);
}

// ---------------------------------------------------------------------------
// Saving.

namespace {

// Writes part 1 after the question; a part written clears its change flag.
void SavePart1(Directory& dir, const DirectorySettings& settings) {
  const bool loaded = (dir.LoadedParts & kPart1) != 0;
  const char* question = loaded ? "Wollen Sie das Kurzwahl/Telefonbuch überschreiben [J/N] ? "
                                : "Wollen Sie ein Kurzwahl/Telefonbuch erzeugen [J/N] ? ";
  if (!ui::AskYesNo(settings.Sound, ui::Cp(question))) return;
  const std::string path = ResolveExisting(dir.DirectoryBaseName + ".KWZ");
  WholeFileWriter file(path);
  if (!file.Create()) {
    ui::ErrorHint(kHintCreateFailed);
    dir.KwzHeader = KwzHeaderFor(settings.PbxType);
    dir.DirectoryBaseName = kDefaultBaseName;
    return;
  }
  const std::string shown = ShownName(path);
  const std::string bytes = EncodeKwz(dir, loaded);
  ui::WriteLn(" " + dir.KwzHeader.substr(0, kHeaderMax));
  ui::WriteLn(ui::Cp(" Schreibe Kurzwahl in ") + shown);
  ui::WriteLn(std::string(" ") + kRule);
  for (int i = 1; i <= static_cast<int>(kPartEntries); ++i) Progress(i, " Daten geschrieben");
  ui::NewLine();
  if (ui::DosErrorBox(file.Commit(bytes), shown)) dir.Part1Changed = false;
}

void SavePart2(Directory& dir, const DirectorySettings& settings) {
  const bool loaded = (dir.LoadedParts & kPart2) != 0;
  const char* question = loaded ? "Wollen Sie das Telefonbuch überschreiben [J/N] ? "
                                : "Wollen Sie das Telefonbuch erzeugen [J/N] ? ";
  if (ui::AskYesNo(settings.Sound, ui::Cp(question))) {
    const std::string path = ResolveExisting(dir.DirectoryBaseName + ".KW2");
    WholeFileWriter file(path);
    if (!file.Create()) {
      ui::ErrorHint(kHintCreateFailed);
      dir.DirectoryBaseName = kDefaultBaseName;
    } else {
      const std::string shown = ShownName(path);
      const std::string bytes = EncodeKw2(dir);
      ui::WriteLn(ui::Cp(" Schreibe Telefonbuch in ") + shown);
      ui::WriteLn(std::string(" ") + kRule);
      for (int i = 1; i <= static_cast<int>(kPartEntries); ++i) {
        Progress(i, " Daten in Telefonbuch geschrieben");
      }
      ui::NewLine();
      if (ui::DosErrorBox(file.Commit(bytes), shown)) dir.Part2Changed = false;
    }
  }
  if (settings.Sound) ui::BeepHigh();
  Pause(1000);
}

}  // namespace

void SaveDirectory(const DirectorySettings& settings) {
  Directory& dir = Dir();
  ui::SaveScreen();
  ui::OpenWindow(0, 15, 14, 13, 75, 22, ui::WindowStyle::kPlain,
                 ui::Cp("Kurzwahl/Telefonbuch speichern"));
  ui::SetCursorVisible(false);
  if (!dir.Part1Changed && !dir.Part2Changed) {
    ui::GotoXY(1, 3);
    ui::WriteLineCentered(ui::Cp("Keine neuen Daten zu speichern"));
    ui::WaitKeyOrTimeout(15);
  } else {
    if (dir.Part1Changed) SavePart1(dir, settings);
    if (dir.Part2Changed) SavePart2(dir, settings);
  }
  ui::RestoreScreen();
}

}  // namespace directory
