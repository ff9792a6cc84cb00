// A file that an export writes whole: its bytes go to one of the program's
// temporary files beside the target (ui/temp_file.h), which is synced and
// renamed over the target only when every byte is in it. A full disk, an
// I/O error or a stop half-way through so never leaves a partial file under
// the target's name, and an earlier file of that name stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reports {

// Written front to back through a buffer of large blocks; bytes already
// written may be overwritten in place (a header completed at the end). The
// first failure is kept as a DOS code (ui/dos_error.h); later writes are
// dropped. Not copyable; the destructor removes a temporary file that was
// not committed, leaving the target alone.
class ReplacingFile {
 public:
  // Bytes collected before they are written: a full charge store's export
  // goes out in a few writes.
  static constexpr size_t kBlockSize = 64 * 1024;

  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Starts the replacement of "path". Refused with 5 (access denied) when
  // "path" exists and is not a regular file (a directory, a device, a link
  // to one) or is read-only (the owner's write bit is the read-only
  // attribute), as a DOS program may not overwrite it; 3 when its directory
  // is missing. Returns the DOS result, 0 when the temporary file is open.
  int Create(const std::string& path);
  void Write(std::string_view bytes);
  // Overwrites bytes already written at "pos" (pos + size within what was
  // written so far).
  void WriteAt(uint64_t pos, std::string_view bytes);
  // Writes what is left, syncs, renames the temporary file over the target
  // and syncs the directory. Returns the first error of the file's life, 0
  // when the target now holds every byte; after an error the temporary file
  // is gone and the target untouched. Safe to call when Create failed.
  int Commit();
  // Removes the temporary file without touching the target.
  void Abandon();

  bool IsOpen() const { return fd_ >= 0; }
  int Error() const { return error_; }
  uint64_t Size() const { return flushed_ + buffer_.size(); }

 private:
  void Flush();
  void Fail(int err);

  int fd_ = -1;
  int error_ = 0;
  std::string path_;
  std::string temp_;
  std::string buffer_;  // the bytes after the first "flushed_" of the file
  uint64_t flushed_ = 0;
};

}  // namespace reports
