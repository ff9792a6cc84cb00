#include "ui/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ui {
namespace {

constexpr std::string_view kMarker = ".direzar-tmp-";
constexpr size_t kRandomLength = 6;  // as the XXXXXX of mkostemp
// Room for the dot, the marker and the random part in a name of NAME_MAX.
constexpr size_t kMaxBaseLength = 255 - 1 - kMarker.size() - kRandomLength;

bool IsRandomChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory prefix to put before a name in "dir" ("" for ".").
std::string Prefix(const std::string& dir) {
  if (dir == ".") return "";
  if (dir == "/") return "/";
  return dir + "/";
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncDirectoryOf(const std::string& path) {
  const int dfd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

int CreateTempFileFor(const std::string& path, std::string* temp) {
  std::string base = BaseOf(path);
  if (base.size() > kMaxBaseLength) base.resize(kMaxBaseLength);
  static constexpr char kChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0;; ++attempt) {
    // Made like mkostemp's name, but created with 0666 so that the umask
    // (and a default ACL of the directory) decide the mode, as for any new
    // file: the temporary file becomes the file it replaces.
    uint8_t random[kRandomLength];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      for (uint8_t& b : random) b = static_cast<uint8_t>(std::rand());
    }
    std::string name = Prefix(DirectoryOf(path)) + "." + base + std::string(kMarker);
    for (const uint8_t b : random) name.push_back(kChars[b % (sizeof kChars - 1)]);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      return -1;
    }
    if (::flock(fd, LOCK_EX) != 0) {
      const int err = errno;
      ::unlink(name.c_str());
      ::close(fd);
      errno = err;
      return -1;
    }
    // Between the create and flock a clean-up of another program may have
    // taken the file for a stale one and removed it: then make another.
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      *temp = std::move(name);
      return fd;
    }
    ::close(fd);
  }
}

bool IsOwnTempName(std::string_view name) {
  // "." + at least one character of the replaced name + marker + random part.
  if (name.size() < 2 + kMarker.size() + kRandomLength || name[0] != '.') return false;
  const size_t marker_at = name.size() - kRandomLength - kMarker.size();
  if (name.substr(marker_at, kMarker.size()) != kMarker) return false;
  for (size_t i = name.size() - kRandomLength; i < name.size(); ++i) {
    if (!IsRandomChar(name[i])) return false;
  }
  return true;
}

int RemoveStaleTempFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> candidates;
  while (const dirent* e = ::readdir(d)) {
    if (IsOwnTempName(e->d_name)) candidates.push_back(Prefix(dir) + e->d_name);
  }
  ::closedir(d);
  int removed = 0;
  for (const std::string& path : candidates) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // A file that a running writer holds is still being written.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && ::unlink(path.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  if (removed > 0) SyncDirectoryOf(Prefix(dir) + "x");
  return removed;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace ui
