/*
 * Collects the bytes of an export in memory, passes them in blocks to a temporary file and gives
 * that file the target's name at Commit. The calls go Create, Write and WriteAt, then Commit or
 * Abandon. They share error_: once it is set, writes return at once and Commit deletes the
 * temporary file instead of renaming it.
 */
#include "reports/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>

#include "ui/dos_error.h"
#include "ui/temp_file.h"

namespace reports {
namespace {

constexpr int kDosAccessDenied = 5;

}  // namespace

ReplacingFile::~ReplacingFile() { Abandon(); }

void ReplacingFile::Fail(int err) {
  if (error_ == 0) error_ = ui::DosCodeFromErrno(err, true, path_);
}

int ReplacingFile::Create(const std::string& path) {
  Abandon();
  path_ = path;
  error_ = 0;
  flushed_ = 0;
  buffer_.clear();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) {
    error_ = kDosAccessDenied;
    return error_;
  }
  fd_ = ui::CreateTempFileFor(path, &temp_);
  if (fd_ < 0) Fail(errno);
  return error_;
}

void ReplacingFile::Write(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return;
  buffer_.append(bytes);
  if (buffer_.size() >= kBlockSize) Flush();
}

void ReplacingFile::WriteAt(uint64_t pos, std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return;
  assert(pos + bytes.size() <= Size());
  // Bytes still in the buffer are patched there: with flushed_ 65536, pos 65540 is buffer offset
  // 4.
  if (pos >= flushed_) {
    buffer_.replace(static_cast<size_t>(pos - flushed_), bytes.size(), bytes);
    return;
  }
  // The range may run on from the file into the buffer, so the buffer goes out first. pwrite
  // leaves the file offset alone, so later blocks still land at the end.
  Flush();
  size_t done = 0;
  while (error_ == 0 && done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(pos + done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      Fail(n < 0 ? errno : ENOSPC);
    }
  }
}

void ReplacingFile::Flush() {
  if (error_ == 0 && !ui::WriteAll(fd_, buffer_.data(), buffer_.size())) Fail(errno);
  flushed_ += buffer_.size();
  buffer_.clear();
}

int ReplacingFile::Commit() {
  if (fd_ < 0) return error_ != 0 ? error_ : ui::DosCodeFromErrno(EBADF);
  if (error_ == 0) Flush();
  // Synced before the rename, or a crash could leave the target's name on a file whose data never
  // reached the disk.
  if (error_ == 0 && ::fsync(fd_) != 0) Fail(errno);
  // The lock on the temporary file lasts until it is renamed: a clean-up of
  // another program would take it for a stale one once it is let go.
  const int lock = ::dup(fd_);
  if (::close(fd_) != 0) Fail(errno);
  fd_ = -1;
  if (error_ == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) Fail(errno);
  if (error_ != 0) ::unlink(temp_.c_str());
  if (lock >= 0) ::close(lock);
  temp_.clear();
  buffer_.clear();
  // Make the rename (or the removal) itself durable.
  ui::SyncDirectoryOf(path_);
  return error_;
}

void ReplacingFile::Abandon() {
  if (fd_ < 0) return;
  ::unlink(temp_.c_str());
  ::close(fd_);
  fd_ = -1;
  temp_.clear();
  buffer_.clear();
}

}  // namespace reports
