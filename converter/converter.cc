#include "converter/converter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

#include "records/coding.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/file_select.h"
#include "ui/temp_file.h"
#include "ui/window.h"

namespace converter {

namespace {

constexpr size_t kNpos = std::string_view::npos;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A leading DOS drive such as "C:".
bool HasDrive(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// The position of the first "." that belongs to a name, kNpos when there is
// none. The components "." and ".." name directories relative to the current
// one; their dots are not extensions.
size_t FirstNameDot(std::string_view s) {
  size_t start = HasDrive(s) ? 2 : 0;
  for (;;) {
    size_t end = start;
    while (end < s.size() && !IsSeparator(s[end])) ++end;
    const std::string_view part = s.substr(start, end - start);
    if (part != "." && part != "..") {
      const size_t dot = part.find('.');
      if (dot != kNpos) return start + dot;
    }
    if (end >= s.size()) return kNpos;
    start = end + 1;
  }
}

// Upper-cases ASCII letters and the UTF-8 umlauts ä ö ü, leaving every other
// byte as it is: the file-system twin of ui::UpperCaseGerman.
std::string UpperCaseUtf8(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      const unsigned char n = static_cast<unsigned char>(out[i + 1]);
      if (n == 0xA4 || n == 0xB6 || n == 0xBC) out[i + 1] = static_cast<char>(n - 0x20);
      ++i;
    }
  }
  return out;
}

// The name the messages show: CP437, upper-cased.
std::string Shown(std::string_view utf8) { return ui::UpperCaseGerman(ui::Cp(utf8)); }

// The path the file system gets: drive dropped, "\" as "/".
std::string OsPath(std::string_view name) {
  if (HasDrive(name)) name.remove_prefix(2);
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The directory part of an OS path with its final "/" ("" for none).
std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The DOS code for a file that could not be opened or created. A missing
// file in an existing directory is 2, a missing directory 3.
int OpenErrorCode(int err, const std::string& path, bool writing) {
  switch (err) {
    case ENOENT: {
      if (writing) return 3;  // O_CREAT: only the directory can be missing
      const std::string dir = DirectoryPart(path);
      struct stat st;
      if (!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return 3;
      return 2;
    }
    case ENOTDIR:
      return 3;
    case EISDIR:
      return 5;
    default:
      return ui::DosCodeFromErrno(err, writing);
  }
}

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; false when the close reported an error.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Opens the target for writing under an exclusive flock, emptied. direzar's
// log import takes the same lock on a log from its first read until it has
// deleted it, so it never takes a target that is still being written. The
// lock is taken before the file is emptied, and a file that an import
// deleted while we waited for the lock is left for a new one of the name.
// -1 with errno on failure.
int OpenLockedTarget(const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    struct stat held {}, named {};
    const bool same = rc == 0 && ::fstat(fd, &held) == 0 && held.st_nlink > 0 &&
                      ::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
                      named.st_ino == held.st_ino;
    if (same) {
      if (!S_ISREG(held.st_mode) || ::ftruncate(fd, 0) == 0) return fd;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return -1;
    }
    ::close(fd);
  }
  errno = EBUSY;
  return -1;
}

// Buffered reading of the source.
class SourceReader {
 public:
  explicit SourceReader(int fd) : fd_(fd) {}

  // 1: a byte, 0: end of file, -1: read error (errno kept in error()).
  int ReadByte(uint8_t* b) {
    if (pos_ == len_ && !Fill()) return error_ ? -1 : 0;
    *b = buf_[pos_++];
    return 1;
  }
  // 0, or the DOS code of the failure: a file that ends early is read error 100.
  int ReadExact(uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const int r = ReadByte(dst + i);
      if (r < 0) return ui::DosCodeFromErrno(error_, false);
      if (r == 0) return 100;
    }
    return 0;
  }
  int error() const { return error_; }

 private:
  bool Fill() {
    for (;;) {
      const ssize_t r = ::read(fd_, buf_, sizeof buf_);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        error_ = errno;
        return false;
      }
      pos_ = 0;
      len_ = static_cast<size_t>(r);
      return r > 0;
    }
  }

  int fd_;
  uint8_t buf_[4096];
  size_t pos_ = 0, len_ = 0;
  int error_ = 0;
};

// 0, or the DOS code of a failed write.
int WriteAll(int fd, const uint8_t* p, size_t n) {
  return ui::WriteAll(fd, p, n) ? 0 : ui::DosCodeFromErrno(errno, true);
}

void Line(ConverterOutput& out, std::string_view utf8, bool bright = false) {
  out.Write(ui::Cp(utf8), bright);
  out.NewLine();
}

// The error report: the low beep, an empty line, the text; exit code 2.
int Report(ConverterOutput& out, int code, std::string_view name) {
  out.Beep();
  out.ErrorLine(ErrorText(code, name));
  return kExitError;
}

}  // namespace

RunDate Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return RunDate{tm.tm_year + 1900, tm.tm_mon + 1};
}

bool IsHelpRequest(std::string_view first_parameter) {
  // Upper-cased as typed: a character without a CP437 byte would turn into
  // a "?" and could fake "/?" or "-?".
  const std::string p = UpperCaseUtf8(first_parameter);
  if (p.find("/?") != kNpos || p.find("-?") != kNpos || p.find("-H") != kNpos) return true;
  return p.starts_with("/H") && p.find('/', 1) == kNpos;
}

ConverterNames DeriveNames(std::string_view source, std::string_view target) {
  std::string src(source);
  if (FirstNameDot(src) == kNpos) src += ".GEB";
  std::string tgt;
  if (!target.empty()) {
    tgt = target;
    if (FirstNameDot(tgt) == kNpos) tgt += ".LOG";
  } else {
    tgt = src.substr(0, FirstNameDot(src)) + ".LOG";
  }
  ConverterNames n;
  n.source_shown = Shown(src);
  n.target_shown = Shown(tgt);
  n.source_path = OsPath(src);
  const std::string target_path = OsPath(tgt);
  const std::string dir = DirectoryPart(target_path);
  n.target_path = dir + UpperCaseUtf8(std::string_view(target_path).substr(dir.size()));
  return n;
}

std::string FindFileIgnoringCase(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return path;
  const std::string dir = DirectoryPart(path);
  const std::string wanted = UpperCaseUtf8(std::string_view(path).substr(dir.size()));
  if (wanted.empty()) return path;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return path;
  std::string best;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (UpperCaseUtf8(name) != wanted) continue;
    // Several spellings of one name: take the first in byte order, so the
    // choice does not depend on the order of the directory.
    if (best.empty() || name < best) best = name;
  }
  closedir(d);
  return best.empty() ? path : dir + best;
}

records::ChargeRecord RecordFromOld(const uint8_t* old, RunDate date) {
  records::ChargeRecord r;
  r.marker = 'A';
  r.kind = 'M';
  r.subscriber = static_cast<uint8_t>((old[6] & 0x0F) + 10 * (old[6] >> 4));
  r.month = old[7];
  r.day = old[8];
  r.hour = old[9];
  r.minute = old[10];
  int year = date.year - 1900;
  if (old[7] > date.month) --year;
  r.year = static_cast<uint8_t>(year);
  const uint16_t seconds = records::DecodeFixed16(old + 4);
  r.duration_hours = static_cast<uint8_t>(seconds / 3600);
  r.duration_minutes = static_cast<uint8_t>(seconds % 3600 / 60);
  r.duration_seconds = static_cast<uint8_t>(seconds % 60);
  r.number.clear();
  for (size_t i = 0; i < 24 && r.number.size() < records::ChargeRecord::kNumberMax; ++i) {
    const uint8_t byte = old[11 + i / 2];
    const uint8_t nibble = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
    if (nibble > 9) break;
    r.number.push_back(static_cast<char>('0' + nibble));
  }
  r.units = 0;
  r.amount = records::DecodeFixed24(old);
  return r;
}

std::string ErrorText(int code, std::string_view name) {
  const std::string n(name);
  switch (code) {
    case 2:
      return ui::Cp("File ") + n + ui::Cp(" nicht gefunden.");
    case 3:
      return ui::Cp("Pfad zu ") + n + ui::Cp(" nicht gefunden.");
    case 5:
      return ui::Cp("Zugriff auf ") + n + ui::Cp(" verweigert.");
    case 15:
      return ui::Cp("Ungültige Laufwerksangabe für ") + n;
    case 100:
      return ui::Cp("Lesefehler bei Datei ") + n;
    case 101:
      return ui::Cp("Schreibfehler bei Datei ") + n;
    case 150:
      return ui::Cp("Datenträger schreibgeschützt: ") + n;
    case kErrorWrongType:
      return ui::Cp("Falscher Datei-Typ: ") + n;
    case kErrorNoData:
      return ui::Cp("Keine Dateninhalte: ") + n;
    default:
      return ui::Cp("Unspezifizierter Fehler Nr: ") + std::to_string(code) + ui::Cp(" bei Datei ") +
             n;
  }
}

void ShowUsage(ConverterOutput& out) {
  out.ClearScreen();
  out.NewLine();
  const std::string title =
      ui::Cp("Parameterhilfe zum Konvertierungsprogramm von RQ3VEX (Ver 1.0a)");
  const int col = ui::CenterColumn(80, static_cast<int>(title.size()), true);
  out.Write(std::string(static_cast<size_t>(col - 1), ' '), false);
  out.Write(title, true);
  out.NewLine();
  out.NewLine();
  Line(out, "   Sie müssen das Programm wie folgt aufrufen:");
  out.NewLine();
  Line(out, "   UMSETZER <Quelle>[.GEB] [<Ziel>[.LOG]]", true);
  out.NewLine();
  Line(out, "   1. Parameter <Quelle>:");
  Line(out, "        Den Namen des Files mit den Daten die durch das KIT-Programm");
  Line(out, "        erzeugt wurde. In der Regel mit der Extension .GEB");
  Line(out, "        Die Quelle kann mit Laufwerk- und Pfadangabe eingegeben werden");
  out.NewLine();
  Line(out, "   2. Parameter <Ziel>: (optional)");
  Line(out, "        Den Namen des Files im Log-Format, welches anschließend durch");
  Line(out, "        das Programm DIREZAR.EXE gelesen werden kann.");
  Line(out, "        Wird der Name nicht angegeben, dann wird der Name des Quell-");
  Line(out, "        Files angenommen und die Extension .LOG vergeben");
  Line(out, "        Das Ziel kann mit Laufwerk- und Pfadangabe eingegeben werden");
  out.NewLine();
  Line(out, "   weiter mit beliebiger Taste...");
  out.WaitKey();
}

int RunConverter(const std::vector<std::string>& parameters, RunDate date, ConverterOutput& out) {
  if (parameters.empty() || parameters[0].empty() || IsHelpRequest(parameters[0])) {
    ShowUsage(out);
    return kExitUsage;
  }
  const ConverterNames names =
      DeriveNames(parameters[0], parameters.size() >= 2 ? parameters[1] : std::string());

  // The source, found without regard to the case of its file name.
  const std::string source_path = FindFileIgnoringCase(names.source_path);
  Fd source(::open(source_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) {
    return Report(out, OpenErrorCode(errno, source_path, false), names.source_shown);
  }
  struct stat source_stat;
  if (fstat(source.get(), &source_stat) != 0 || S_ISDIR(source_stat.st_mode)) {
    return Report(out, 5, names.source_shown);
  }

  out.NewLine();
  SourceReader reader(source.get());
  std::string header;
  for (;;) {
    uint8_t b;
    const int r = reader.ReadByte(&b);
    if (r < 0) return Report(out, ui::DosCodeFromErrno(reader.error(), false), names.source_shown);
    if (r == 0) break;
    header.push_back(static_cast<char>(b));
    if (b == 0 || header.size() > kMaxHeaderLength) break;
  }
  if (!header.starts_with(kHeaderMagic)) return Report(out, kErrorWrongType, names.source_shown);

  out.Write(ui::Cp("Datei-Typ: "), false);
  out.Write(header, false);
  out.Write(" - ", false);
  if (header.size() >= 2 && header[header.size() - 2] == '0') {
    Line(out, "Version 1.0");
  } else {
    Line(out, "Version unbekannt");
    Line(out, "Bitte prüfen Sie die Übersetzung und holen Sie sich", true);
    Line(out, "gegebenenfalls eine Update dieses Programmes", true);
  }

  uint8_t count_bytes[2];
  if (int code = reader.ReadExact(count_bytes, 2); code != 0) {
    return Report(out, code, names.source_shown);
  }
  const uint16_t count = records::DecodeFixed16(count_bytes);
  if (count == 0) return Report(out, kErrorNoData, names.source_shown);

  // An existing target is replaced even when its name is spelled in another
  // case; a second file beside it would be imported as well.
  const std::string target_path = FindFileIgnoringCase(names.target_path);
  // Creating the target would empty the source when both name one file.
  struct stat target_stat;
  if (stat(target_path.c_str(), &target_stat) == 0 &&
      target_stat.st_dev == source_stat.st_dev && target_stat.st_ino == source_stat.st_ino) {
    return Report(out, 5, names.target_shown);
  }
  // An existing target whose read-only attribute (the owner's write bit) is
  // set is not replaced, whoever runs the program.
  if (stat(target_path.c_str(), &target_stat) == 0 && S_ISREG(target_stat.st_mode) &&
      (target_stat.st_mode & S_IWUSR) == 0) {
    return Report(out, 5, names.target_shown);
  }
  // Created only now that the source has shown itself as an old charge file
  // with records, so a wrong, empty or unreadable source leaves an existing
  // target alone. Written record by record without a temporary file: after a
  // failure the records converted so far stay in the target.
  Fd target(OpenLockedTarget(target_path));
  if (target.get() < 0) {
    return Report(out, OpenErrorCode(errno, target_path, true), names.target_shown);
  }

  out.Write(std::to_string(count), false);
  Line(out, " Datensätze in der Datei.");
  out.Write(ui::Cp("Konvertiere ") + names.source_shown + ui::Cp(" nach ") + names.target_shown,
            false);
  out.NewLine();

  for (uint32_t i = 0; i < count; ++i) {
    uint8_t old[kOldRecordLength];
    if (int code = reader.ReadExact(old, sizeof old); code != 0) {
      return Report(out, code, names.source_shown);
    }
    uint8_t encoded[records::ChargeRecord::kEncodedLength];
    RecordFromOld(old, date).EncodeTo(encoded);
    if (int code = WriteAll(target.get(), encoded, sizeof encoded); code != 0) {
      return Report(out, code, names.target_shown);
    }
    out.Write("D", false);
  }
  if (!target.Close()) return Report(out, 101, names.target_shown);

  out.NewLine();
  Line(out, "Alle Datensätze gelesen und konvertiert.");
  return kExitConverted;
}

}  // namespace converter
