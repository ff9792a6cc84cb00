#include "records/log_import.h"

#include <fcntl.h>
#include <sys/file.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <array>
#include <vector>

#include "records/charge_file.h"
#include "records/charge_record.h"
#include "records/log_append.h"
#include "ui/dos_error.h"
#include "ui/temp_file.h"

namespace records {
namespace {

using Outcome = ImportResult::Outcome;

constexpr size_t kRecordSize = ChargeRecord::kEncodedLength;
constexpr size_t kBlockRecords = 1024;  // records per read and write
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidData = 13;
constexpr const char* kIntentMagic = "DIREZAR-IMPORT 1";

int g_quiet_ms = 2000;
int g_stale_tail_ms = 60000;
int g_write_fault = 0;
int g_crash_step = 0;
bool g_crash_in_recovery = false;

bool CrashHere(int step, bool recovery) {
  return g_crash_step == step && g_crash_in_recovery == recovery;
}

// What the intent file holds. Paths are hex-coded in the file, so that any
// byte of a name survives the line format.
struct Intent {
  std::string charge;    // the charge file, as the import opened it
  uint64_t device = 0;   // its st_dev and st_ino: a charge file replaced since
  uint64_t inode = 0;    // (rewritten whole) is another file
  int64_t start = 0;     // where the log's first record goes
  std::string log;       // the log's own name
  std::string claim;     // the name it has while it is imported
};

std::string Hex(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool Unhex(const std::string& hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char c = hex[k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else return false;
    }
    out->push_back(static_cast<char>(v));
  }
  return true;
}

std::string EncodeIntent(const Intent& in) {
  return std::string(kIntentMagic) + "\ncharge " + Hex(in.charge) + "\ndevice " +
         std::to_string(in.device) + "\ninode " + std::to_string(in.inode) + "\nstart " +
         std::to_string(in.start) + "\nlog " + Hex(in.log) + "\nclaim " + Hex(in.claim) +
         "\nend\n";
}

// The value of the line "key value" at "*pos"; false when the line differs.
bool TakeLine(const std::string& text, size_t* pos, const std::string& key, std::string* value) {
  const size_t eol = text.find('\n', *pos);
  if (eol == std::string::npos) return false;
  const std::string line = text.substr(*pos, eol - *pos);
  *pos = eol + 1;
  if (key.empty()) return line == kIntentMagic || line == "end";
  if (line.compare(0, key.size() + 1, key + " ") != 0) return false;
  *value = line.substr(key.size() + 1);
  return true;
}

bool TakeNumber(const std::string& text, size_t* pos, const std::string& key, uint64_t* out) {
  std::string v;
  if (!TakeLine(text, pos, key, &v) || v.empty() || v.size() > 20) return false;
  uint64_t n = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = n;
  return true;
}

bool DecodeIntent(const std::string& text, Intent* in) {
  size_t pos = 0;
  std::string v;
  uint64_t start = 0;
  if (!TakeLine(text, &pos, "", &v)) return false;
  if (!TakeLine(text, &pos, "charge", &v) || !Unhex(v, &in->charge) || in->charge.empty()) return false;
  if (!TakeNumber(text, &pos, "device", &in->device)) return false;
  if (!TakeNumber(text, &pos, "inode", &in->inode)) return false;
  if (!TakeNumber(text, &pos, "start", &start) || start % kRecordSize != 0) return false;
  in->start = static_cast<int64_t>(start);
  if (!TakeLine(text, &pos, "log", &v) || !Unhex(v, &in->log) || in->log.empty()) return false;
  if (!TakeLine(text, &pos, "claim", &v) || !Unhex(v, &in->claim) || in->claim.empty()) return false;
  return TakeLine(text, &pos, "", &v) && pos == text.size();
}

std::string IntentPathFor(const std::string& log) {
  const std::string dir = ui::DirectoryOf(log);
  return dir == "." ? kImportIntentName : dir + "/" + kImportIntentName;
}

int Code(bool writing) { return ui::DosCodeFromErrno(errno, writing); }

// Renames without replacing an existing "to" (errno EEXIST then).
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: look first (a race is left only there).
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// Gives a claimed log a log name again: its own, or when a new log of that
// name has come meanwhile, the first free "<stem>-<n><ext>".
bool Unclaim(const std::string& claim, const std::string& log) {
  if (RenameNoReplace(claim, log) == 0) return true;
  if (errno != EEXIST) return false;
  const size_t slash = log.rfind('/');
  size_t dot = log.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = log.size();
  for (int n = 1; n < 1000; ++n) {
    const std::string name = log.substr(0, dot) + "-" + std::to_string(n) + log.substr(dot);
    if (RenameNoReplace(claim, name) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Takes the exclusive lock of a log, waiting at most half a second for a
// writer that holds it (a resident receiver holds it for one record); a log
// held longer is left for the next round.
bool LockLog(int fd) {
  for (int i = 0; i < 50; ++i) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

// Puts the intent in place: written to a temporary file, synced, renamed to
// its name only where none exists, and the directory synced. The returned
// descriptor holds the intent's lock. -1 with errno (EEXIST: another import
// is under way or waits for its recovery).
int PlaceIntent(const std::string& path, const Intent& in) {
  std::string temp;
  const int fd = ui::CreateTempFileFor(path, &temp);
  if (fd < 0) return -1;
  const std::string text = EncodeIntent(in);
  if (!ui::WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size()) ||
      ::fsync(fd) != 0 || RenameNoReplace(temp, path) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    ::close(fd);
    errno = err;
    return -1;
  }
  ui::SyncDirectoryOf(path);
  return fd;
}

// The removal is not synced: an intent is removed only once its claimed log
// is gone for good (deleted or renamed back, the directory synced), and an
// intent that a crash brings back with its claimed log gone is settled by
// removing it again, the charge file left as it is. The next intent's sync
// makes the removal durable anyway.
void RemoveIntent(const std::string& path, int fd) {
  ::unlink(path.c_str());
  if (fd >= 0) ::close(fd);
}

// Appends the whole records of "log_fd" (from its start) to "fd" at "start".
// Returns 0 or the DOS code; "*log_failed" tells that reading the log failed.
int AppendRecords(int log_fd, int fd, off_t start, bool recovery, int32_t* count, bool* log_failed) {
  *count = 0;
  *log_failed = false;
  struct stat st;
  const int64_t total = ::fstat(log_fd, &st) == 0 ? st.st_size / static_cast<off_t>(kRecordSize) : 0;
  if (::lseek(fd, start, SEEK_SET) < 0) return Code(true);
  std::vector<uint8_t> buf(kRecordSize * kBlockRecords);
  size_t have = 0;  // bytes in buf, less than one record after each write
  off_t read_at = 0;
  for (;;) {
    const ssize_t n = ::pread(log_fd, buf.data() + have, buf.size() - have, read_at);
    if (n < 0) {
      if (errno == EINTR) continue;
      *log_failed = true;
      return Code(false);
    }
    if (n == 0) return 0;  // the bytes of an incomplete last record stay unread
    read_at += n;
    have += static_cast<size_t>(n);
    size_t records = have / kRecordSize;
    bool fault = false;
    if (g_write_fault > 0 && *count + static_cast<int64_t>(records) >= g_write_fault) {
      records = static_cast<size_t>(g_write_fault - 1 - *count);
      fault = true;
    }
    // Half the log written, then a crash (test hook).
    if (CrashHere(3, recovery) && *count + static_cast<int64_t>(records) >= total / 2) {
      records = static_cast<size_t>(total / 2 - *count);
      if (ui::WriteAll(fd, buf.data(), records * kRecordSize)) *count += static_cast<int32_t>(records);
      return -1;
    }
    if (!ui::WriteAll(fd, buf.data(), records * kRecordSize)) return Code(true);
    *count += static_cast<int32_t>(records);
    if (fault) {
      errno = ENOSPC;
      return Code(true);
    }
    const size_t used = records * kRecordSize;
    std::memmove(buf.data(), buf.data() + used, have - used);
    have -= used;
  }
}

int64_t MsOf(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool SameContents(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether the log may be taken now (see the header). "st" is the locked
// file's state.
bool LooksComplete(const std::string& log, const struct stat& st) {
  const size_t slash = log.rfind('/');
  const std::string base = slash == std::string::npos ? log : log.substr(slash + 1);
  if (base == LiveLogFile || WriterLockHeld(log)) return true;
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The change time also moves when a file is moved in or written with its
  // old times put back.
  const int64_t changed = std::max(MsOf(st.st_mtim), MsOf(st.st_ctim));
  const int64_t age = MsOf(now) - changed;
  if (st.st_size % static_cast<off_t>(kRecordSize) != 0 && age < g_stale_tail_ms) return false;
  return age >= g_quiet_ms;
}

ImportResult Failed(int code, const std::string& concerned) {
  ImportResult r;
  r.outcome = Outcome::kFailed;
  r.code = code;
  r.concerned = concerned;
  return r;
}

ImportResult Just(Outcome outcome) {
  ImportResult r;
  r.outcome = outcome;
  return r;
}

// The files as a crash at this point leaves them (test hook).
ImportResult Dead(std::initializer_list<int> fds) {
  for (const int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  return Failed(-1, "");
}

bool EndsWithNoCase(const std::string& name, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return name.size() > n && ::strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The intent lies in a directory that other programs may write to, so its
// names are taken only as an import of ours writes them: the log is a *.LOG
// file beside the intent, the claim is that log's claim name and the charge
// file is a *.GEB file. The name that does not fit, or empty.
std::string MisfitName(const Intent& in) {
  if (in.log.find('/') != std::string::npos || !EndsWithNoCase(in.log, ".LOG") ||
      in.log[0] == '.') {
    return in.log;
  }
  if (in.claim != ClaimNameOf(in.log)) return in.claim;
  if (!EndsWithNoCase(BaseNameOf(in.charge), ".GEB")) return in.charge;
  return "";
}

// Whether the bytes of the charge file behind "start" can be what an
// interrupted import of the claimed log left there: a beginning of the log's
// whole records (the import writes nothing else), or less than one record,
// the incomplete last record the import writes over, perhaps in part
// written over already.
bool TailFitsLog(int fd, off_t size, off_t start, int log_fd) {
  const off_t tail = size - start;
  if (tail < static_cast<off_t>(kRecordSize)) return true;
  struct stat st;
  if (::fstat(log_fd, &st) != 0) return false;
  const off_t whole = st.st_size / static_cast<off_t>(kRecordSize) * static_cast<off_t>(kRecordSize);
  if (tail > whole) return false;
  std::vector<uint8_t> a(kRecordSize * kBlockRecords), b(a.size());
  for (off_t at = 0; at < tail;) {
    const size_t n = static_cast<size_t>(std::min<off_t>(tail - at, static_cast<off_t>(a.size())));
    if (::pread(fd, a.data(), n, start + at) != static_cast<ssize_t>(n) ||
        ::pread(log_fd, b.data(), n, at) != static_cast<ssize_t>(n) ||
        std::memcmp(a.data(), b.data(), n) != 0) {
      return false;
    }
    at += static_cast<off_t>(n);
  }
  return true;
}

// Intents already reported in this run (device, inode and change time): one
// that does not fit is shown once; it stays, and keeps further imports back,
// until it is removed by hand.
std::vector<std::array<int64_t, 4>> g_reported;

// The result for an intent that does not fit: nothing is touched, the intent
// stays, and the report names it and the file concerned.
ImportResult Misfit(const struct stat& intent, const std::string& file) {
  const std::array<int64_t, 4> id{static_cast<int64_t>(intent.st_dev),
                                  static_cast<int64_t>(intent.st_ino), intent.st_ctim.tv_sec,
                                  intent.st_ctim.tv_nsec};
  const bool shown = std::find(g_reported.begin(), g_reported.end(), id) != g_reported.end();
  if (!shown) g_reported.push_back(id);
  return Failed(shown ? 0 : kDosInvalidData, kImportIntentName + ": " + file);
}

}  // namespace

void SetLogQuietRules(int quiet_ms, int stale_tail_ms) {
  g_quiet_ms = quiet_ms;
  g_stale_tail_ms = stale_tail_ms;
}

bool LogMayBeTaken(const std::string& log) {
  struct stat st {};
  return ::lstat(log.c_str(), &st) == 0 && S_ISREG(st.st_mode) && LooksComplete(log, st);
}

void SetImportWriteFault(int fail_at_record) { g_write_fault = fail_at_record; }

void SetImportCrashPoint(int step, bool in_recovery) {
  g_crash_step = step;
  g_crash_in_recovery = in_recovery;
}

std::string ClaimNameOf(const std::string& log) {
  const size_t slash = log.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : log.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? log : log.substr(slash + 1);
  return dir + "." + base + ".direzar-importing";
}

std::string ImportIntentText(const std::string& charge, uint64_t device, uint64_t inode,
                             int64_t start, const std::string& log, const std::string& claim) {
  Intent in;
  in.charge = charge;
  in.device = device;
  in.inode = inode;
  in.start = start;
  in.log = log;
  in.claim = claim;
  return EncodeIntent(in);
}

ImportResult ImportLogInto(const std::string& log, const std::string& charge) {
  // The log: held under its lock from before the first read until deleted.
  // A symbolic link in a log's place is refused, not followed: in a shared
  // directory it would make another member's file into call records and
  // have it deleted.
  const int log_fd = ::open(log.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (log_fd < 0 && errno == ELOOP) return Failed(kDosAccessDenied, log);
  if (log_fd < 0) return errno == ENOENT ? Just(Outcome::kGone) : Failed(Code(false), log);
  if (!LockLog(log_fd)) {
    ::close(log_fd);
    return Just(Outcome::kBusy);
  }
  struct stat held, named;
  if (::fstat(log_fd, &held) != 0 || held.st_nlink == 0 || ::lstat(log.c_str(), &named) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    ::close(log_fd);
    return Just(Outcome::kGone);
  }
  if (!LooksComplete(log, held)) {
    ::close(log_fd);
    return Just(Outcome::kBusy);
  }

  // The charge file, opened behind its last whole record. The bytes of an
  // incomplete last record are overwritten, as a record-wise seek would, and
  // kept aside so that a failure can put them back.
  struct stat st;
  const bool existed = ::stat(charge.c_str(), &st) == 0;
  if (existed && (st.st_mode & S_IWUSR) == 0) {
    ::close(log_fd);
    return Failed(kDosAccessDenied, charge);
  }
  const int fd = ::open(charge.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const ImportResult r = Failed(Code(true), charge);
    if (fd >= 0) ::close(fd);
    ::close(log_fd);
    return r;
  }
  if (!existed) ui::SyncDirectoryOf(charge);
  const off_t old_size = st.st_size;
  const off_t whole = old_size / static_cast<off_t>(kRecordSize) * static_cast<off_t>(kRecordSize);
  std::vector<uint8_t> partial(static_cast<size_t>(old_size - whole));
  if (!partial.empty() &&
      ::pread(fd, partial.data(), partial.size(), whole) != static_cast<ssize_t>(partial.size())) {
    const ImportResult r = Failed(Code(false), charge);
    ::close(fd);
    ::close(log_fd);
    return r;
  }

  Intent in;
  in.charge = charge;
  in.device = st.st_dev;
  in.inode = st.st_ino;
  in.start = whole;
  in.log = log;
  in.claim = ClaimNameOf(log);
  const std::string intent_path = IntentPathFor(log);
  const int intent_fd = PlaceIntent(intent_path, in);
  if (intent_fd < 0) {
    const ImportResult r = errno == EEXIST ? Just(Outcome::kBusy) : Failed(Code(true), log);
    ::close(fd);
    ::close(log_fd);
    return r;
  }
  if (CrashHere(1, false)) return Dead({fd, log_fd, intent_fd});

  if (::rename(log.c_str(), in.claim.c_str()) != 0) {
    const ImportResult r = Failed(Code(true), log);
    RemoveIntent(intent_path, intent_fd);
    ::close(fd);
    ::close(log_fd);
    return r;
  }
  // The claim must be durable before the charge file grows: else a power
  // loss could bring back the log beside records already appended from it.
  ui::SyncDirectoryOf(log);
  if (CrashHere(2, false)) return Dead({fd, log_fd, intent_fd});

  ImportResult r;
  r.charge = charge;
  bool log_failed = false;
  int code = AppendRecords(log_fd, fd, whole, false, &r.records, &log_failed);
  if (code < 0 || CrashHere(4, false)) return Dead({fd, log_fd, intent_fd});
  std::string concerned = log_failed ? log : charge;
  // A writer that does not lock wrote to the log while it was read: it is
  // not deleted, and the records go in with the next round.
  struct stat after;
  const bool changed = code == 0 && ::fstat(log_fd, &after) == 0 && !SameContents(after, held);
  if (changed) code = kDosAccessDenied;
  if (code == 0 && ::fsync(fd) != 0) code = Code(true);
  if (CrashHere(5, false)) return Dead({fd, log_fd, intent_fd});
  if (code == 0 && ::unlink(in.claim.c_str()) != 0) {
    code = Code(true);
    concerned = log;
  }
  if (code == 0) {
    ui::SyncDirectoryOf(log);
    if (CrashHere(6, false)) return Dead({fd, log_fd, intent_fd});
    // The records are synced and the log is gone: they stay, whatever
    // closing reports.
    ::close(log_fd);
    ::close(fd);
    RemoveIntent(intent_path, intent_fd);
    r.outcome = Outcome::kDone;
    return r;
  }

  // Undo: the charge file as it was, the log under a log name again.
  bool undone = ::ftruncate(fd, old_size) == 0;
  if (undone && !partial.empty()) {
    undone = ::pwrite(fd, partial.data(), partial.size(), whole) ==
             static_cast<ssize_t>(partial.size());
  }
  undone = ::fsync(fd) == 0 && undone;
  ::close(fd);
  ::close(log_fd);
  if (undone && Unclaim(in.claim, log)) {
    ui::SyncDirectoryOf(log);
    RemoveIntent(intent_path, intent_fd);
  } else {
    // The intent stays: the next import or start finishes the claimed log.
    ::close(intent_fd);
  }
  if (changed) return Just(Outcome::kBusy);
  return Failed(code, concerned);
}

ImportResult RecoverInterruptedImport() {
  const std::string path = kImportIntentName;
  const int intent_fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (intent_fd < 0) {
    return errno == ENOENT ? Just(Outcome::kNothing) : Failed(Code(false), path);
  }
  if (::flock(intent_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(intent_fd);
    return Just(Outcome::kBusy);  // its import is running
  }
  struct stat held, named;
  if (::fstat(intent_fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 ||
      held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
    ::close(intent_fd);  // finished and removed meanwhile
    return Just(Outcome::kNothing);
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(intent_fd, buf, sizeof buf)) > 0 && text.size() < 65536) {
    text.append(buf, static_cast<size_t>(n));
  }
  Intent in;
  if (n < 0) {
    const ImportResult r = Failed(Code(false), path);
    ::close(intent_fd);
    return r;
  }
  // The intent is put in place whole by a rename, so it cannot be torn; one
  // that does not read is none of ours to act on.
  if (!DecodeIntent(text, &in)) {
    RemoveIntent(path, intent_fd);
    return Just(Outcome::kNothing);
  }

  const std::string misfit = MisfitName(in);
  if (!misfit.empty()) {
    const ImportResult r = Misfit(held, misfit);
    ::close(intent_fd);
    return r;
  }

  struct stat st;
  if (::lstat(in.claim.c_str(), &st) != 0) {
    // Claimed log gone: nothing was appended, or all of it was and the log
    // was deleted. The charge file is right either way.
    RemoveIntent(path, intent_fd);
    return Just(Outcome::kNothing);
  }
  if (!S_ISREG(st.st_mode)) {
    const ImportResult r = Misfit(held, in.claim);
    ::close(intent_fd);
    return r;
  }

  const int log_fd = ::open(in.claim.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (log_fd < 0) {
    const ImportResult r = Failed(Code(false), in.log);
    ::close(intent_fd);
    return r;
  }
  if (!LockLog(log_fd)) {
    ::close(log_fd);
    ::close(intent_fd);
    return Just(Outcome::kBusy);
  }
  const int fd = ::open(in.charge.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    // There, but not to be written now (made read-only, say): it may hold
    // part of the log, so the intent stays until it can be finished.
    const ImportResult r = Failed(Code(true), in.charge);
    ::close(log_fd);
    ::close(intent_fd);
    return r;
  }
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != in.device || st.st_ino != in.inode ||
      st.st_size < in.start) {
    // The charge file is not the one the import went to (replaced whole,
    // cut, or gone): the log's records are not in it. The log becomes a log
    // again and is imported like any other.
    if (fd >= 0) ::close(fd);
    ::close(log_fd);
    if (!Unclaim(in.claim, in.log)) {
      const ImportResult r = Failed(Code(true), in.log);
      ::close(intent_fd);
      return r;
    }
    ui::SyncDirectoryOf(in.log);
    RemoveIntent(path, intent_fd);
    return Just(Outcome::kNothing);
  }

  // Behind the offset an interrupted import leaves a beginning of the log's
  // records and nothing else; anything more is not ours to cut.
  if (!S_ISREG(st.st_mode) || !TailFitsLog(fd, st.st_size, in.start, log_fd)) {
    ::close(fd);
    ::close(log_fd);
    const ImportResult r = Misfit(held, in.charge);
    ::close(intent_fd);
    return r;
  }

  // Cut back to where the log's records begin and append them again.
  ImportResult r;
  r.charge = in.charge;
  bool log_failed = false;
  int code = ::ftruncate(fd, in.start) == 0 ? 0 : Code(true);
  if (code == 0) code = AppendRecords(log_fd, fd, in.start, true, &r.records, &log_failed);
  if (code < 0 || CrashHere(4, true)) return Dead({fd, log_fd, intent_fd});
  std::string concerned = log_failed ? in.log : in.charge;
  if (code == 0 && ::fsync(fd) != 0) code = Code(true);
  if (CrashHere(5, true)) return Dead({fd, log_fd, intent_fd});
  if (code == 0 && ::unlink(in.claim.c_str()) != 0) {
    code = Code(true);
    concerned = in.log;
  }
  if (code != 0) {
    // Left cut back; the intent stays for the next attempt.
    if (::ftruncate(fd, in.start) == 0) ::fsync(fd);
    ::close(fd);
    ::close(log_fd);
    ::close(intent_fd);
    return Failed(code, concerned);
  }
  ui::SyncDirectoryOf(in.log);
  if (CrashHere(6, true)) return Dead({fd, log_fd, intent_fd});
  ::close(log_fd);
  ::close(fd);
  RemoveIntent(path, intent_fd);
  r.outcome = Outcome::kDone;
  return r;
}

}  // namespace records
