#include "pbx/receiver.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "config/config.h"
#include "config/config_file.h"
#include "pbx/call_line_parser.h"
#include "pbx/line_reader.h"
#include "pbx/network_port.h"
#include "pbx/serial_port.h"
#include "records/log_append.h"
#include "ui/cp437.h"
#include "ui/temp_file.h"

namespace pbx {
namespace {

using Kind = LineOutcome::Kind;

// Upper limit for one poll: a lost or returned connection is noticed about a second later at
// worst, even when no descriptor becomes readable.
constexpr int kIdleWakeMs = 1000;  // how often the loop looks at the port's state

void Say(const std::string& utf8) {
  std::string line = utf8;
  line.push_back('\n');
  // One write per message: lines of two processes never mix.
  ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  (void)n;
}

std::string Hex2(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", b);
  return buf;
}

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Expects digits only and does not check for overflow; callers pass a checked run of two or four
// digits, or a process ID from /proc.
int Number(std::string_view s) {
  int v = 0;
  for (const char c : s) v = v * 10 + (c - '0');
  return v;
}

// Processes that hold "device" open, as "PID 123 (name)".
std::string HoldersOf(const std::string& device) {
  // The links under /proc/PID/fd name the resolved file, so a device given through a symbolic link
  // must be resolved before the comparison.
  char real[PATH_MAX];
  if (::realpath(device.c_str(), real) == nullptr) return "";
  std::string found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return "";
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(proc)) {
    if (!IsDigits(e->d_name) || Number(e->d_name) == self) continue;
    const std::string fd_dir = std::string("/proc/") + e->d_name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    // The fd directory of another user's process may not be readable. Such a process is passed
    // over, so an empty result does not prove that the device is free.
    if (fds == nullptr) continue;
    bool holds = false;
    while (dirent* f = ::readdir(fds)) {
      char target[PATH_MAX];
      const std::string link = fd_dir + "/" + f->d_name;
      // readlink writes no terminating zero; one byte of the buffer is kept back for it.
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0) {
        target[n] = '\0';
        if (std::strcmp(target, real) == 0) holds = true;
      }
    }
    ::closedir(fds);
    if (!holds) continue;
    std::ifstream comm(std::string("/proc/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (!found.empty()) found += ", ";
    found += std::string("PID ") + e->d_name + " (" + Printable(name) + ")";
  }
  ::closedir(proc);
  return found;
}

// One line for the status output. An empty number is shown as "privat", other numbers go through
// Printable because they may hold bytes that are not text. Text beyond the buffer is cut off by
// snprintf.
std::string DescribeRecord(const records::ChargeRecord& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%c Tln %d %02d.%02d.%02d %02d:%02d Nr. %s Einh. %u",
                static_cast<char>(r.kind), r.subscriber, r.day, r.month, r.year, r.hour, r.minute,
                r.number.empty() ? "privat" : Printable(r.number).c_str(),
                static_cast<unsigned>(r.units));
  return buf;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// What went wrong with one of the receiver's files, for a message. A
// symbolic link in the place of a log, the journal or the writer lock is
// never followed (O_NOFOLLOW gives ELOOP): in a directory shared by a group
// it would let one member have the receiver write into another's files.
std::string FileErrorText(const std::string& name, int err) {
  if (err == ELOOP) {
    return name + " ist ein symbolischer Link: wird nicht beschrieben, gekürzt oder gelöscht";
  }
  return name + ": " + ErrnoText(err);
}

// The device is not there (yet): a USB adapter that comes a few seconds
// after the receiver at boot, or a path that names nothing.
bool DeviceMissing(const std::string& path) {
  if (IsNetworkPortPath(path)) return false;  // connects later by itself
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

// --- Settings -------------------------------------------------------------------------

ReceiverSettings ReadReceiverSettings(const std::string& dat_path) {
  ReceiverSettings s;
  std::ifstream in(dat_path, std::ios::binary);
  if (!in) {
    s.problem = dat_path + " nicht lesbar: Voreinstellungen (9600 Baud, Firmware 1)";
    return s;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.empty()) {
    s.problem = dat_path + " ist leer: Voreinstellungen (9600 Baud, Firmware 1)";
    return s;
  }
  const size_t n = std::min(bytes.size(), config::Config::kEncodedLength);
  bytes.resize(config::Config::kEncodedLength, 0);
  // Only a file of full length is checked: its bytes must add up to 0. A shorter one is padded
  // with zeros, skips the check and is brought up to date by UpgradeShortRecord, which gets the
  // original length n.
  if (n == config::Config::kEncodedLength &&
      config::ByteSum(bytes.data(), config::Config::kEncodedLength) != 0) {
    s.problem = "Prüfsumme in " + dat_path + " falsch: Voreinstellungen (9600 Baud, Firmware 1)";
    return s;
  }
  config::Config cfg;
  cfg.DecodeFrom(bytes.data());
  if (n < config::Config::kEncodedLength) config::UpgradeShortRecord(cfg, n);
  s.com_port = cfg.ComPort;
  // Only 2400 and 4800 are taken over; any other value becomes 9600. The firmware is limited in
  // the same way to 1 or 2, while com_port is passed on unchecked and limited in Start.
  s.baud = cfg.BaudRate == 2400 || cfg.BaudRate == 4800 ? cfg.BaudRate : 9600;
  s.firmware = cfg.FirmwareVersion == 2 ? 2 : 1;
  return s;
}

// --- Lines ------------------------------------------------------------------------------

LineOutcome LineHandler::Handle(std::string line, int firmware) {
  LineOutcome out;
  if (firmware == 2 && line == "\xE6") {
    out.kind = Kind::kLeft;
    out.what = "Meldung: PC am Konfigurationsport";
    return out;
  }
  size_t nul = 0;
  while (nul < line.size() && line[nul] == '\0') ++nul;
  line.erase(0, nul);
  if (line.empty()) {
    out.kind = Kind::kLeft;
    out.what = "leere Zeile";
    return out;
  }
  // The head of an over-long line, as the journal keeps it: a line that
  // ended it was taken by the reader and has a journal line of its own.
  if (line.size() >= kMaxLineBytes) {
    out.what = "über 255 Bytes ohne Zeilenende";
    return out;
  }
  const size_t noise = NoiseBeforeLine(line, dump_mode_);
  out.noise = line.substr(0, noise);
  line.erase(0, noise);
  const LineClass cls = ClassifyLine(&line, dump_mode_, &out.repaired);
  switch (cls) {
    case LineClass::kOutgoing:
    case LineClass::kIncoming:
    case LineClass::kTransferred: {
      CallTexts texts;
      out.faulty = !ParseCallLine(cls, line, &out.record, &texts);
      out.kind = Kind::kRecord;
      out.what = "Anruf";
      return out;
    }
    case LineClass::kExtensionSum:
      out.what = "Teilnehmersumme";
      dump_mode_ = false;
      break;
    case LineClass::kSystemSum:
      out.what = "Anlagensumme";
      dump_mode_ = false;
      break;
    case LineClass::kNotice:
      out.what = "Hinweis";
      dump_mode_ = false;
      break;
    case LineClass::kIgnored:
      out.what = "Statuszeile";
      dump_mode_ = false;
      break;
    case LineClass::kFormFeed:
      out.what = "Seitenvorschub";
      break;
    case LineClass::kDumpHeader:
      out.what = "Speicherauszug (Kopf)";
      dump_mode_ = true;
      break;
    case LineClass::kDumpRecord:
      out.what = "Speicherauszug";
      break;
    case LineClass::kUnknown:
      out.kind = Kind::kRejected;
      out.what = "nicht verstanden";
      return out;
  }
  out.kind = Kind::kLeft;
  return out;
}

// --- Journal ------------------------------------------------------------------------------

std::string IsoLocalTime(time_t t) {
  tm local {};
  localtime_r(&t, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  const long off = local.tm_gmtoff;
  const long a = off < 0 ? -off : off;
  char zone[40];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return std::string(buf) + zone;
}

// Turns a line from the reader back into the bytes sent on the wire, the form in which
// ReplayJournal can split and decode it again. For example, a decoded E5 inside a line becomes E0
// 05, since E5 & 1F is 05. Firmware 1 has no escapes and its lines stay as they are.
std::string JournalBytes(std::string_view line, int firmware) {
  std::string out(line);
  if (firmware != 2) return out;
  // Only the first E0 of a line is an escape, and a line ends at its first
  // byte E1..E8: so the first E0..E8 inside the line (an E0 also at its end,
  // where E1..E8 is the line's end byte) is the byte the escape made.
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(out[i]);
    const bool last = i + 1 == out.size();
    if (b == 0xE0 || (!last && b >= 0xE1 && b <= 0xE8)) {
      out[i] = static_cast<char>(b & 0x1F);
      out.insert(i, 1, '\xE0');
      // At most one escape is put back; later bytes of this range came over the wire unescaped.
      break;
    }
  }
  return out;
}

// One journal entry: time, tab, bytes, newline. Control bytes and the backslash are written as
// \xNN, so the first tab separates the time from the data and a newline ends the entry. A tab in
// the data becomes \x09. Bytes from 80 up are written raw, so the journal is not UTF-8.
std::string JournalLine(time_t t, std::string_view bytes) {
  std::string out = IsoLocalTime(t);
  out.push_back('\t');
  for (const char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F || b == '\\') out += Hex2(b);
    else out.push_back(c);
  }
  out.push_back('\n');
  return out;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "YYYY-MM-DD" and optionally "[T ]HH:MM[:SS]" at the start of "s"; the
// length read in "*used".
bool ParseDateTime(std::string_view s, tm* out, size_t* used, bool* has_time) {
  auto digits = [&](size_t at, size_t n) {
    return at + n <= s.size() && IsDigits(s.substr(at, n));
  };
  if (!digits(0, 4) || s.size() < 10 || s[4] != '-' || !digits(5, 2) || s[7] != '-' ||
      !digits(8, 2)) {
    return false;
  }
  tm t {};
  t.tm_year = Number(s.substr(0, 4)) - 1900;
  t.tm_mon = Number(s.substr(5, 2)) - 1;
  t.tm_mday = Number(s.substr(8, 2));
  size_t pos = 10;
  *has_time = false;
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == ' ') && digits(pos + 1, 2) &&
      pos + 3 < s.size() && s[pos + 3] == ':' && digits(pos + 4, 2)) {
    t.tm_hour = Number(s.substr(pos + 1, 2));
    t.tm_min = Number(s.substr(pos + 4, 2));
    pos += 6;
    *has_time = true;
    if (pos < s.size() && s[pos] == ':' && digits(pos + 1, 2)) {
      t.tm_sec = Number(s.substr(pos + 1, 2));
      pos += 3;
    }
  }
  if (t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
      t.tm_sec > 60) {
    return false;
  }
  *out = t;
  *used = pos;
  return true;
}

}  // namespace

// Reverses JournalLine. Returns false for an entry without a tab, a full time stamp and a zone, or
// with a broken escape; "*t" and "*bytes" may already have been changed by then.
bool ParseJournalLine(std::string_view text, time_t* t, std::string* bytes) {
  const size_t tab = text.find('\t');
  if (tab == std::string_view::npos) return false;
  tm when {};
  size_t used = 0;
  bool has_time = false;
  const std::string_view stamp = text.substr(0, tab);
  if (!ParseDateTime(stamp, &when, &used, &has_time) || !has_time) return false;
  // The zone: "+HH:MM", "-HH:MM" or "Z".
  long offset = 0;
  const std::string_view zone = stamp.substr(used);
  if (zone == "Z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && IsDigits(zone.substr(1, 2)) &&
             zone[3] == ':' && IsDigits(zone.substr(4, 2))) {
    offset = (Number(zone.substr(1, 2)) * 3600L + Number(zone.substr(4, 2)) * 60L) *
             (zone[0] == '-' ? -1 : 1);
  } else {
    return false;
  }
  *t = timegm(&when) - offset;
  bytes->clear();
  const std::string_view body = text.substr(tab + 1);
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' && i + 3 < body.size() + 0 && body[i + 1] == 'x' &&
        HexValue(body[i + 2]) >= 0 && HexValue(body[i + 3]) >= 0) {
      bytes->push_back(static_cast<char>(HexValue(body[i + 2]) * 16 + HexValue(body[i + 3])));
      // Skips the x and both digits; the loop's own increment steps over the backslash.
      i += 3;
    } else if (body[i] == '\\') {
      return false;  // a backslash is always written escaped
    } else {
      bytes->push_back(body[i]);
    }
  }
  return true;
}

// Reads a limit of the replay range as local time. Text after the date or time makes it fail. A
// date alone means 00:00:00, or 23:59:59 with end_of_day, so that an upper limit includes its
// whole day; a time that is given stays as it is.
bool ParseTimeArgument(std::string_view text, bool end_of_day, time_t* t) {
  tm when {};
  size_t used = 0;
  bool has_time = false;
  if (!ParseDateTime(text, &when, &used, &has_time) || used != text.size()) return false;
  if (!has_time && end_of_day) {
    when.tm_hour = 23;
    when.tm_min = 59;
    when.tm_sec = 59;
  }
  // Lets mktime find out whether summer time applies on that date; the zero left by the parser
  // would mean standard time.
  when.tm_isdst = -1;
  *t = mktime(&when);
  return *t != static_cast<time_t>(-1);
}

// For messages only: the bytes are taken as code page 437 and come out as UTF-8, so the result
// cannot be turned back by ParseJournalLine, which expects the raw bytes.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F || b == '\\') out += Hex2(b);
    else out += ui::Cp437ToUtf8(std::string_view(&c, 1));
  }
  return out;
}

// --- Replay ---------------------------------------------------------------------------------

ReplayResult ReplayJournal(const std::string& journal, time_t from, time_t to, int firmware,
                           const std::string& dir) {
  ReplayResult r;
  std::ifstream in(journal, std::ios::binary);
  if (!in) {
    r.error = journal + ": " + ErrnoText(errno);
    return r;
  }
  // One handler for the whole run, because a dump header changes how the lines after it are
  // classified.
  LineHandler handler;
  std::string records;
  std::string text;
  while (std::getline(in, text)) {
    time_t t = 0;
    std::string bytes;
    if (!ParseJournalLine(text, &t, &bytes)) {
      ++r.rejected;
      continue;
    }
    // A limit of 0 means no limit; both limits belong to the range.
    if ((from != 0 && t < from) || (to != 0 && t > to)) continue;
    // Lines of a PBX of firmware 2 received as firmware 1 still hold the
    // control bytes that end a line there, and the escapes: they are split
    // and decoded the way the line reader does it.
    std::vector<std::string> lines;
    if (firmware == 2) {
      std::string piece;
      for (const char c : bytes) {
        piece.push_back(c);
        const uint8_t b = static_cast<uint8_t>(c);
        if (b >= 0xE1 && b <= 0xE8) {
          lines.push_back(piece);
          piece.clear();
        }
      }
      if (!piece.empty() || lines.empty()) lines.push_back(piece);
      // Decoding has to follow the split. An escape such as E0 05 becomes E5, which the split
      // would otherwise take for the end of a line.
      for (std::string& l : lines) DecodeEscape(&l);
    } else {
      lines.push_back(bytes);
    }
    for (std::string& l : lines) {
      if (l.empty()) continue;
      const LineOutcome o = handler.Handle(l, firmware);
      if (o.kind == Kind::kRecord) {
        uint8_t buf[records::ChargeRecord::kEncodedLength];
        o.record.EncodeTo(buf);
        records.append(reinterpret_cast<const char*>(buf), sizeof buf);
        ++r.taken;
      } else if (o.kind == Kind::kRejected) {
        ++r.rejected;
      } else {
        ++r.left;
      }
    }
  }
  r.ok = true;
  if (r.taken == 0) return r;
  // Written whole under a temporary name, then given a free log name: the
  // import never sees a part of it.
  for (int n = 1; n <= 99; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "REPLAY%02d.LOG", n);
    const std::string path = (dir.empty() || dir == ".") ? std::string(name) : dir + "/" + name;
    struct stat st {};
    // lstat also finds a symbolic link whose target is gone, so such a name counts as taken too.
    if (::lstat(path.c_str(), &st) == 0) continue;
    std::string temp;
    const int fd = ui::CreateTempFileFor(path, &temp);
    if (fd < 0) break;
    // The data is synced before the rename, so the final name does not appear ahead of its
    // contents. The directory is synced afterwards to make the name itself last.
    bool ok = ::write(fd, records.data(), records.size()) == static_cast<ssize_t>(records.size()) &&
              ::fsync(fd) == 0;
    // The lstat above is only a shortcut. RENAME_NOREPLACE makes the decision: if another process
    // took the name in between, the rename fails with EEXIST and the loop tries the next number.
    ok = ok && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
    // Kept at once, because unlink and close may change errno.
    const int err = errno;
    if (!ok) ::unlink(temp.c_str());
    ::close(fd);
    if (ok) {
      ui::SyncDirectoryOf(path);
      r.log_file = path;
      return r;
    }
    if (err != EEXIST) {
      r.ok = false;
      r.error = path + ": " + ErrnoText(err);
      return r;
    }
  }
  if (r.error.empty()) {
    r.ok = false;
    r.error = "kein freier Name REPLAYnn.LOG";
  }
  return r;
}

// --- The running receiver -----------------------------------------------------------------

namespace {

class Receiver {
 public:
  Receiver(const ReceiverOptions& options, volatile sig_atomic_t* stop, int wake_fd)
      : options_(options), stop_(stop), wake_fd_(wake_fd) {}

  int Run() {
    if (!Start()) return 1;
    if (*stop_ && !PortIsOpen()) {
      Say("Ende: Empfang beendet");
      return 0;
    }
    bool was_lost = false;
    while (!*stop_) {
      TakeLines();
      const bool lost = PortLost();
      if (lost != was_lost) {
        Say(lost ? "Verbindung verloren: " + port_name_ + " wird erneut versucht"
                 : "Verbindung wieder da: " + port_name_);
        was_lost = lost;
      }
      // TakeLines stops only at an empty ring: bytes there now came in
      // while it stored the last records (the reader's wake-up for them is
      // in the pipe, read at the next wait), so they are taken at once.
      if (!DataWaiting()) Wait();
    }
    TakeLines();
    ClosePort();
    Say("Ende: Empfang beendet");
    return 0;
  }

 private:
  bool Start() {
    const ReceiverSettings s = ReadReceiverSettings("DIREZAR.DAT");
    if (!s.problem.empty()) Say("Hinweis: " + s.problem);
    baud_ = options_.baud != 0 ? options_.baud : s.baud;
    firmware_ = options_.firmware != 0 ? options_.firmware : s.firmware;
    std::string port = options_.port;
    if (port.empty()) port = "COM" + std::to_string(s.com_port >= 1 && s.com_port <= 4 ? s.com_port : 1);
    std::string path = port;
    if (port.size() == 4 && port.compare(0, 3, "COM") == 0 && port[3] >= '1' && port[3] <= '4') {
      path = ComDevicePath(port[3] - '0');
      port_name_ = port + " (" + path + ")";
    } else {
      port_name_ = path;
    }
    char cwd[PATH_MAX];
    Say("Start: Verzeichnis " + std::string(::getcwd(cwd, sizeof cwd) ? cwd : ".") + ", Anschluss " +
        port_name_ + ", " + std::to_string(baud_) + " Baud, Firmware " + std::to_string(firmware_));

    writer_lock_ = records::HoldWriterLock(kReceiverLog);
    if (writer_lock_ < 0) {
      Say(errno == EWOULDBLOCK
              ? "Abbruch: ein anderer Empfänger schreibt schon " + kReceiverLog + " in diesem Verzeichnis"
              : "Abbruch: " + FileErrorText(records::WriterLockNameOf(kReceiverLog), errno));
      return false;
    }
    const long cut = records::TrimPartialTail(kReceiverLog);
    if (cut > 0) {
      Say("Unvollständiger Datensatz am Ende von " + kReceiverLog + " entfernt (" +
          std::to_string(cut) + " Bytes)");
    } else if (cut < 0) {
      Say("Abbruch: " + FileErrorText(kReceiverLog, errno));
      return false;
    }
    // 0666 less the umask: the journal is read by the group too.
    journal_ = ::open(kReceiverJournal.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (journal_ < 0) {
      Say("Abbruch: " + FileErrorText(kReceiverJournal, errno));
      return false;
    }

    std::string reason;
    auto device = OpenTtyDevice(path, &reason);
    // A device that is not there yet is waited for, as one that went away
    // is: at boot a USB adapter may come a few seconds after the receiver.
    // Once it is there, a refusal for a moment (udev may set the device's
    // group just after it appears) is waited out the same way; each new
    // reason is said once.
    if (!device && DeviceMissing(path)) {
      Say("Warte auf Anschluss " + port_name_ + ": " + reason + "; neuer Versuch jede Sekunde");
      std::string said = reason;
      while (!device && !*stop_) {
        pollfd p{wake_fd_, POLLIN, 0};
        ::poll(&p, 1, kIdleWakeMs);
        if (*stop_) break;
        device = OpenTtyDevice(path, &reason);
        if (!device && reason != said) {
          Say("Warte auf Anschluss " + port_name_ + ": " + reason);
          said = reason;
        }
      }
      if (*stop_) return true;  // Run ends it as after any stop
    }
    if (!device) {
      std::string text = "Abbruch: Anschluss " + port_name_ + " nicht zu öffnen: " + reason;
      if (!IsNetworkPortPath(path)) {
        const std::string holders = HoldersOf(path);
        if (!holders.empty()) text += ", belegt von " + holders;
      }
      Say(text);
      return false;
    }
    OpenPortOn(1, std::move(device));
    SetLine(1, baud_, 8, 1, 'N');
    ResetLineReader();
    SetRts(1, true);  // ready: the PBX may send
    Say("Anschluss geöffnet: " + port_name_ +
        (CtsActive(1) ? "" : " (kein CTS: ist die TK-Anlage angeschlossen?)"));
    return true;
  }

  void Journal(std::string_view bytes) {
    const std::string line = JournalLine(::time(nullptr), bytes);
    // One write: a journal line is whole or not there.
    if (::write(journal_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) &&
        !journal_error_shown_) {
      journal_error_shown_ = true;
      Say("Fehler: " + kReceiverJournal + " nicht geschrieben: " + ErrnoText(errno));
    }
  }

  // Lines that came in together share one sync: the records wait here
  // until StorePending has them written and synced, and only then are they
  // reported; none of them is in the log for the import before its sync.
  struct Pending {
    LineOutcome outcome;
    std::string line;
  };

  void StorePending() {
    if (pending_.empty()) return;
    batch_.clear();
    for (const Pending& p : pending_) batch_.push_back(p.outcome.record);
    for (int attempt = 0;; ++attempt) {
      bool in_file = false;
      const int err = log_.Append(batch_.data(), batch_.size(), &in_file);
      if (err == 0) break;
      if (in_file) {  // written but not known to be synced: never written twice
        Say("Fehler: " + FileErrorText(kReceiverLog, err) + "; Datensatz steht in der Datei");
        break;
      }
      if (attempt == 0) Say("Fehler: " + FileErrorText(kReceiverLog, err) + "; neuer Versuch");
      // The records stay here until they are written; the PBX waits
      // meanwhile (RTS stays as it is, the ring fills and throttles it).
      for (int i = 0; i < 10 && !*stop_; ++i) ::usleep(100 * 1000);
      if (*stop_) {
        for (const Pending& p : pending_) Say("Verloren beim Beenden: " + Printable(p.line));
        pending_.clear();
        return;
      }
    }
    for (const Pending& p : pending_) {
      std::string text = "Anruf gespeichert: " + DescribeRecord(p.outcome.record);
      if (p.outcome.repaired) text += " (Zeile repariert)";
      if (p.outcome.faulty) text += " (Datensatz fehlerhaft: Felder mit 0)";
      Say(text);
    }
    pending_.clear();
  }

  void TakeLines() {
    for (;;) {
      std::string line;
      uint8_t status = 0;
      const ReadEvent ev = TakeLine(firmware_, &line, &status);
      if (ev == ReadEvent::kNone) break;
      if (ev == ReadEvent::kLine) {
        Journal(JournalBytes(line, firmware_));
        LineOutcome o = handler_.Handle(line, firmware_);
        if (!o.noise.empty()) {
          // The noise came after the lines still waiting for their sync.
          StorePending();
          Say("Störung vor der Zeile verworfen: >" + Printable(o.noise.substr(0, 60)) + "<");
        }
        if (o.kind == Kind::kRecord) {
          pending_.push_back(Pending{std::move(o), std::move(line)});
          if (pending_.size() >= kMostPerSync) StorePending();
          continue;
        }
        // Messages keep the order of the lines.
        StorePending();
        if (o.kind == Kind::kRejected) {
          Say("Zeile verworfen (" + o.what + "): >" + Printable(line.substr(0, 60)) + "<");
        } else {
          Say("Übergangen (" + o.what + "): >" + Printable(line.substr(0, 60)) + "<");
        }
        continue;
      }
      StorePending();
      switch (ev) {
        case ReadEvent::kOverLong:
          Journal(line);
          Say("Zeile verworfen (über 255 Bytes ohne Zeilenende): >" + Printable(line.substr(0, 60)) + "<");
          break;
        case ReadEvent::kTimeOut:
          Say("Zeile verworfen (unvollständig, Zeitüberschreitung)");
          break;
        case ReadEvent::kLineError:
          if (status & kLsrDeviceLost) break;  // reported as the connection's state
          Say("Übertragungsfehler: " + ui::Cp437ToUtf8(LineStatusText(status)));
          break;
        case ReadEvent::kLine:
        case ReadEvent::kNone:
          break;
      }
    }
    StorePending();
  }

  void Wait() {
    int timeout = kIdleWakeMs;
    // A line that has begun but not ended has a time limit; a negative value means that there is
    // none pending. With 300 ms left, poll waits 300 ms instead of 1000; a limit already passed
    // gives 0, and the next TakeLines can report the time-out without delay.
    const int64_t deadline = HalfLineDeadline();
    if (deadline >= 0) {
      const int64_t left = deadline - LinkNowMs();
      timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left, timeout)));
    }
    pollfd fds[2] = {{WakeFd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, timeout) > 0) {
      char drain[256];
      if (fds[0].revents & POLLIN) {
        // The bytes only serve to wake the loop and their values do not matter. They must be read,
        // or poll would return at once every time.
        ssize_t n = ::read(fds[0].fd, drain, sizeof drain);
        (void)n;
      }
    }
  }

  ReceiverOptions options_;
  volatile sig_atomic_t* stop_;
  int wake_fd_;
  int baud_ = 9600, firmware_ = 1;
  std::string port_name_;
  int writer_lock_ = -1;
  int journal_ = -1;
  bool journal_error_shown_ = false;
  LineHandler handler_;
  std::vector<Pending> pending_;
  std::vector<records::ChargeRecord> batch_;
  // The log stays open between records; each append makes sure it is still
  // the file under its name before it writes.
  records::LogAppender log_{kReceiverLog};
  // Records taken from the ring before they are synced, at most.
  static constexpr size_t kMostPerSync = 64;
};

}  // namespace

int RunReceiver(const ReceiverOptions& options, volatile sig_atomic_t* stop, int wake_fd) {
  Receiver r(options, stop, wake_fd);
  return r.Run();
}

}  // namespace pbx
