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

int Sync(int fd) {
  if (g_sync_faults > 0) {
    --g_sync_faults;
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

// Opens the log under its name and locks it; the file held is linked under
// that name when this returns. -1 with errno on failure; ELOOP when a
// symbolic link stands in its place: in a directory shared by a group that
// would let one member write into another's files, so it is never followed.
// A new log gets 0666 less the umask, for the importing group.
int OpenLocked(const std::string& log, bool create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(log.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (!create) return -1;
      fd = ::open(log.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // created meanwhile by another writer
    }
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX) != 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      return -1;
    }
    // The import may have claimed (renamed) or deleted the file between the
    // open and the lock: then the name belongs to another file, or to none.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(log.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      return fd;
    }
    ::close(fd);
  }
  errno = EBUSY;
  return -1;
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
  const int fd = OpenLocked(log, true);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  const off_t end = st.st_size - st.st_size % kRecordSize;
  std::vector<uint8_t> bytes(n * ChargeRecord::kEncodedLength);
  for (size_t i = 0; i < n; ++i) records[i].EncodeTo(&bytes[i * ChargeRecord::kEncodedLength]);
  const off_t size = static_cast<off_t>(bytes.size());
  int err = 0;
  const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), end);
  const bool whole = put == static_cast<ssize_t>(bytes.size());
  if (!whole) {
    err = put < 0 ? errno : ENOSPC;
  } else if (st.st_size > end + size && ::ftruncate(fd, end + size) != 0) {
    err = errno;
  } else if (Sync(fd) != 0) {
    err = errno;
  }
  // Nothing of failed records stays behind, as far as the file lets us.
  bool stays = whole;
  if (err != 0 && ::ftruncate(fd, end) == 0) {
    (void)::fsync(fd);
    stays = false;
  }
  ::close(fd);  // unlocks, after the sync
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
