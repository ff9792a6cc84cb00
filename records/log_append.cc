#include "records/log_append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace records {
namespace {

constexpr off_t kRecordSize = static_cast<off_t>(ChargeRecord::kEncodedLength);

int g_sync_faults = 0;  // test hook: syncs still to fail

int Sync(int fd, bool data_only) {
  if (g_sync_faults > 0) {
    --g_sync_faults;
    errno = EIO;
    return -1;
  }
  return data_only ? ::fdatasync(fd) : ::fsync(fd);
}

// Locks the log under its name: "*fd" is a descriptor of it kept from
// before, or -1, and is the locked one when this returns 0, with the file's
// state in "*held". The file held is linked under that name then. An errno
// on failure, with "*fd" closed; ELOOP when a symbolic link stands in its
// place: in a directory shared by a group that would let one member write
// into another's files, so it is never followed. A new log gets 0666 less
// the umask, for the importing group.
int LockNamed(const std::string& log, bool create, int* fd, struct stat* held) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (*fd < 0) {
      *fd = ::open(log.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (*fd < 0 && errno == ENOENT) {
        if (!create) return ENOENT;
        *fd = ::open(log.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (*fd < 0 && errno == EEXIST) continue;  // created meanwhile by another writer
      }
      if (*fd < 0) return errno;
    }
    if (::flock(*fd, LOCK_EX) != 0) {
      const int err = errno;
      ::close(*fd);
      *fd = -1;
      return err;
    }
    // The import may have claimed (renamed) or deleted the file before the
    // lock was had: then the name belongs to another file, or to none.
    struct stat named {};
    if (::fstat(*fd, held) == 0 && held->st_nlink > 0 && ::lstat(log.c_str(), &named) == 0 &&
        named.st_dev == held->st_dev && named.st_ino == held->st_ino) {
      return 0;
    }
    ::close(*fd);  // unlocks
    *fd = -1;
  }
  return EBUSY;
}

// Opens the log under its name and locks it (LockNamed); -1 with errno on
// failure.
int OpenLocked(const std::string& log, bool create) {
  int fd = -1;
  struct stat held {};
  const int err = LockNamed(log, create, &fd, &held);
  if (err == 0) return fd;
  errno = err;
  return -1;
}

// Writes the records in "bytes" to the locked log "fd" of state "st",
// behind its last whole record, and syncs; on a failure takes them out
// again as far as the file lets it. "*stays": whether they are in the file.
int AppendHeld(int fd, const struct stat& st, const std::vector<uint8_t>& bytes, bool data_only,
               bool* stays) {
  const off_t end = st.st_size - st.st_size % kRecordSize;
  const off_t size = static_cast<off_t>(bytes.size());
  int err = 0;
  const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), end);
  const bool whole = put == static_cast<ssize_t>(bytes.size());
  if (!whole) {
    err = put < 0 ? errno : ENOSPC;
  } else if (st.st_size > end + size && ::ftruncate(fd, end + size) != 0) {
    err = errno;
  } else if (Sync(fd, data_only) != 0) {
    err = errno;
  }
  // Nothing of failed records stays behind, as far as the file lets us.
  *stays = whole;
  if (err != 0 && ::ftruncate(fd, end) == 0) {
    (void)(data_only ? ::fdatasync(fd) : ::fsync(fd));
    *stays = false;
  }
  return err;
}

void Encode(const ChargeRecord* records, size_t n, std::vector<uint8_t>* bytes) {
  bytes->resize(n * ChargeRecord::kEncodedLength);
  for (size_t i = 0; i < n; ++i) records[i].EncodeTo(&(*bytes)[i * ChargeRecord::kEncodedLength]);
}

}  // namespace

std::string WriterLockNameOf(const std::string& log) {
  const size_t slash = log.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : log.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? log : log.substr(slash + 1);
  return dir + "." + base + ".writer";
}

int HoldWriterLock(const std::string& log) {
  const std::string path = WriterLockNameOf(log);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // The import looks at the lock now and then with a shared lock of an
  // instant; a few tries get past that.
  for (int i = 0; i < 20; ++i) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK) break;
    ::usleep(5000);
  }
  const int err = errno;
  ::close(fd);
  errno = err;
  return -1;
}

bool WriterLockHeld(const std::string& log) {
  const int fd = ::open(WriterLockNameOf(log).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

int AppendRecordLocked(const std::string& log, const ChargeRecord& record, bool* in_file) {
  return AppendRecordsLocked(log, &record, 1, in_file);
}

int AppendRecordsLocked(const std::string& log, const ChargeRecord* records, size_t n,
                        bool* in_file) {
  if (in_file != nullptr) *in_file = false;
  int fd = -1;
  struct stat st {};
  const int locked = LockNamed(log, true, &fd, &st);
  if (locked != 0) return locked;
  std::vector<uint8_t> bytes;
  Encode(records, n, &bytes);
  bool stays = false;
  const int err = AppendHeld(fd, st, bytes, false, &stays);
  ::close(fd);  // unlocks, after the sync
  if (in_file != nullptr) *in_file = stays;
  return err;
}

LogAppender::~LogAppender() {
  if (fd_ >= 0) ::close(fd_);
}

int LogAppender::Append(const ChargeRecord* records, size_t n, bool* in_file) {
  if (in_file != nullptr) *in_file = false;
  struct stat st {};
  const int locked = LockNamed(log_, true, &fd_, &st);
  if (locked != 0) return locked;
  Encode(records, n, &bytes_);
  bool stays = false;
  const int err = AppendHeld(fd_, st, bytes_, true, &stays);
  // Unlocked only after the sync; a lock that cannot be let go is let go
  // with the descriptor, or the import would wait for it for ever.
  if (::flock(fd_, LOCK_UN) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (in_file != nullptr) *in_file = stays;
  return err;
}

void SetAppendSyncFault(int count) { g_sync_faults = count; }

long TrimPartialTail(const std::string& log) {
  const int fd = OpenLocked(log, false);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  struct stat st {};
  long cut = -1;
  if (::fstat(fd, &st) == 0) {
    const off_t tail = st.st_size % kRecordSize;
    cut = tail == 0 || (::ftruncate(fd, st.st_size - tail) == 0 && ::fsync(fd) == 0)
              ? static_cast<long>(tail)
              : -1;
  }
  ::close(fd);
  return cut;
}

}  // namespace records
