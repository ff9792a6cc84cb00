// The dBase III writer (format: dbf_writer.h).
#include "reports/dbf_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "records/coding.h"
#include "ui/dos_error.h"
#include "ui/temp_file.h"

namespace reports {

namespace {

constexpr uint8_t kVersion = 0x03;
constexpr uint8_t kHeaderEnd = 0x0D;
constexpr uint8_t kFileEnd = 0x1A;
constexpr size_t kCodePageAt = 29;
constexpr uint8_t kCodePage437 = 0x01;  // the language driver of DOS code page 437
constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;

// Changes bytes 1 to 3 only, so it can be used on a new header as well as on one read back from
// the file.
void StampToday(uint8_t* header) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  header[1] = static_cast<uint8_t>(tm.tm_year);  // years since 1900 (126 in 2026)
  header[2] = static_cast<uint8_t>(tm.tm_mon + 1);
  header[3] = static_cast<uint8_t>(tm.tm_mday);
}

// Reads at an absolute position and repeats after short or interrupted reads. Reaching the end of
// the file before n bytes counts as failure.
bool ReadFully(int fd, uint64_t pos, uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, buf + done, n - done, static_cast<off_t>(pos + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

std::string DbfFileName(std::string_view file_name) {
  std::string name(file_name);
  size_t slash = name.rfind('/');
  // Only the last path component is searched for a dot: "a.b/list" becomes "a.b/list.DBF", while
  // "list.txt" stays as it is.
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (name.find('.', base) == std::string::npos) name += ".DBF";
  return name;
}

DbfWriter::~DbfWriter() {
  // Has to come before CloseQuietly, which drops a pending row without writing it.
  if (fd_ >= 0) FlushRow();
  CloseQuietly();
}

void DbfWriter::CloseQuietly() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  replacing_.Abandon();
  row_pending_ = false;
}

bool DbfWriter::FlushRow() {
  if (!row_pending_) return true;
  row_pending_ = false;
  if (replacing_.IsOpen()) {
    // The table grows front to back: the row goes behind the ones before
    // it, its 0x1A only after the last.
    replacing_.Write(std::string_view(row_).substr(0, record_length_));
    if (replacing_.Error() == 0) return true;
    --record_count_;
    current_record_ = 0;
    return Fail(replacing_.Error());
  }
  uint64_t pos = header_length_ + static_cast<uint64_t>(record_count_ - 1) * record_length_;
  if (WriteAt(pos, row_.data(), row_.size())) return true;
  // A row that did not reach the file whole is not counted: the header then
  // names only rows a reader finds complete. What of it did reach the file
  // is cut back and the end mark put behind the last whole row again; the
  // mark's byte was there before, so that write needs no room.
  --record_count_;
  current_record_ = 0;
  const int error = error_;
  struct stat st {};
  if (fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) > pos + 1) {
    (void)ftruncate(fd_, static_cast<off_t>(pos + 1));
  }
  const uint8_t end = kFileEnd;
  (void)pwrite(fd_, &end, 1, static_cast<off_t>(pos));
  error_ = error;
  return false;
}

// Keeps two errors: error_ is replaced by each failure and cleared by Succeed, while row_error_
// holds the first one until the next append, create or open. Returns false so that callers can
// return its result directly.
bool DbfWriter::Fail(int code) {
  error_ = code;
  if (row_error_ == 0) row_error_ = code;
  return false;
}

bool DbfWriter::Succeed() {
  error_ = 0;
  return true;
}

bool DbfWriter::WriteAt(uint64_t pos, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t w = pwrite(fd_, p + done, n - done, static_cast<off_t>(pos + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return Fail(ui::DosCodeFromErrno(errno, true));
    // A write that accepts no bytes is reported as a full disk; repeating it could loop forever.
    if (w == 0) return Fail(ui::DosCodeFromErrno(ENOSPC, true));
    done += static_cast<size_t>(w);
  }
  return true;
}

bool DbfWriter::DbfCreate(std::string_view file_name) { return Start(file_name, false); }

bool DbfWriter::DbfReplace(std::string_view file_name) { return Start(file_name, true); }

bool DbfWriter::Start(std::string_view file_name, bool replace) {
  CloseQuietly();
  error_ = row_error_ = 0;
  changed_ = false;
  record_count_ = 0;
  current_record_ = 1;
  const std::string name = DbfFileName(file_name);
  if (Fields.empty() || Fields.size() > static_cast<size_t>(kDbfMaxFields)) return Fail(kDbfBadFile);
  // A table this writer could not open again is not created.
  for (const DbfField& f : Fields) {
    bool fixed = f.Type == 'D' || f.Type == 'L';
    if (f.Name.empty() || (!fixed && f.Length == 0) ||
        (f.Type != 'C' && f.Type != 'N' && f.Type != 'F' && !fixed))
      return Fail(kDbfBadFile);
  }
  std::string temp;
  if (replace) {
    if (const int code = replacing_.Create(name); code != 0) return Fail(code);
  } else {
    // A regular file (or none) is replaced through a temporary file that gets
    // the whole header and a sync before it is renamed into place: a table
    // appears only whole, and a create that finds no room leaves the old file
    // as it was. Anything else (a device) is written in place.
    // The temporary file has a new file's mode; a table it replaces keeps
    // its own.
    struct stat old {};
    const bool exists = lstat(name.c_str(), &old) == 0;
    if (!exists || S_ISREG(old.st_mode)) {
      if (exists && (old.st_mode & S_IWUSR) == 0) return Fail(ui::DosCodeFromErrno(EACCES));
      fd_ = ui::CreateTempFileFor(name, &temp);
      if (fd_ >= 0 && exists && fchmod(fd_, old.st_mode & 07777) != 0) {
        const int err = errno;
        DiscardTemp(temp);
        return Fail(ui::DosCodeFromErrno(err, true));
      }
    } else {
      fd_ = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) return Fail(ui::DosCodeFromErrno(errno, true, name));
  }

  size_t count = Fields.size();
  header_length_ = static_cast<uint16_t>(kDescriptorSize * count + kHeaderSize + 1);
  unsigned length = 1;
  for (DbfField& f : Fields) {
    // A name holds ten characters; the descriptor and every lookup use those.
    if (f.Name.size() > 10) f.Name.resize(10);
    if (f.Type == 'D') f.Length = 8;
    if (f.Type == 'L') f.Length = 1;
    f.Offset = static_cast<uint16_t>(length - 1);
    length += f.Length;
  }
  record_length_ = static_cast<uint16_t>(length);

  std::vector<uint8_t> header(header_length_ + 1u, 0);
  header[0] = kVersion;
  StampToday(header.data());
  records::EncodeFixed32(&header[4], 0);
  records::EncodeFixed16(&header[8], header_length_);
  records::EncodeFixed16(&header[10], record_length_);
  // Readers take the code page of the texts from here; without it they
  // guess, or refuse the umlauts.
  header[kCodePageAt] = kCodePage437;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* d = &header[kHeaderSize + kDescriptorSize * i];
    const DbfField& f = Fields[i];
    std::memcpy(d, f.Name.data(), f.Name.size() < 10 ? f.Name.size() : 10);
    d[11] = static_cast<uint8_t>(f.Type);
    d[16] = f.Length;
    d[17] = f.Type == 'N' ? f.Decimals : 0;
  }
  header[header_length_ - 1u] = kHeaderEnd;
  header[header_length_] = kFileEnd;
  if (replace) {
    // The closing 0x1A follows the last row at the close.
    replacing_.Write(std::string_view(reinterpret_cast<const char*>(header.data()), header_length_));
    if (replacing_.Error() != 0) return Fail(replacing_.Error());
    return Succeed();
  }
  if (!WriteAt(0, header.data(), header.size()) || !PutInPlace(temp, name)) {
    DiscardTemp(temp);
    return false;
  }
  return Succeed();
}

bool DbfWriter::PutInPlace(const std::string& temp, const std::string& name) {
  if (temp.empty()) return true;
  if (fsync(fd_) != 0 || rename(temp.c_str(), name.c_str()) != 0) return Fail(ui::DosCodeFromErrno(errno, true));
  ui::SyncDirectoryOf(name);
  // The temporary file's lock kept a clean-up of another program off it
  // until the rename; the table itself is not locked.
  flock(fd_, LOCK_UN);
  return true;
}

void DbfWriter::DiscardTemp(const std::string& temp) {
  if (!temp.empty()) unlink(temp.c_str());
  CloseQuietly();
}

bool DbfWriter::DbfOpen(std::string_view file_name) {
  CloseQuietly();
  Fields.clear();
  error_ = row_error_ = 0;
  changed_ = false;
  record_count_ = 0;
  // In a table that already has rows, the current row is the first one until DbfAppendBlank is
  // called; setting a field before that changes row 1.
  current_record_ = 1;
  header_length_ = record_length_ = 0;
  const std::string name = DbfFileName(file_name);
  fd_ = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return Fail(ui::DosCodeFromErrno(errno, false, name));

  struct stat st{};
  if (fstat(fd_, &st) != 0) {
    // The code is taken before the close, which may change errno.
    int code = ui::DosCodeFromErrno(errno, false);
    CloseQuietly();
    return Fail(code);
  }
  if (!S_ISREG(st.st_mode)) {
    CloseQuietly();
    return Fail(kDbfBadFile);
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint8_t head[kHeaderSize];
  // Every check below refuses the file before anything is written into it.
  const char* bad = nullptr;
  std::vector<uint8_t> descriptors;
  uint32_t count = 0;
  uint16_t hl = 0, rl = 0;
  if (size < kHeaderSize + 1 || !ReadFully(fd_, 0, head, kHeaderSize)) {
    bad = "shorter than a header";
  } else if (head[0] != kVersion) {
    bad = "not dBase III without memo";
  } else {
    count = records::DecodeFixed32(&head[4]);
    hl = records::DecodeFixed16(&head[8]);
    rl = records::DecodeFixed16(&head[10]);
    // Guarantees at least one byte after the fixed 32, so the subtraction below cannot wrap and
    // the descriptors lie inside the file.
    if (hl < kHeaderSize + 1 || hl > size) bad = "header length beyond the file";
  }
  if (!bad) {
    descriptors.resize(hl - kHeaderSize);
    if (!ReadFully(fd_, kHeaderSize, descriptors.data(), descriptors.size())) bad = "unreadable header";
  }
  if (!bad) {
    unsigned length = 1;
    size_t pos = 0;
    while (pos < descriptors.size() && descriptors[pos] != kHeaderEnd) {
      // A descriptor is read only if all its 32 bytes are in the buffer. A table with more than 50
      // fields is refused here too.
      if (pos + kDescriptorSize > descriptors.size() || Fields.size() == static_cast<size_t>(kDbfMaxFields)) {
        bad = "descriptors do not end inside the header";
        break;
      }
      const uint8_t* d = &descriptors[pos];
      DbfField f;
      size_t n = 0;
      while (n < 10 && d[n] != 0) ++n;
      f.Name.assign(reinterpret_cast<const char*>(d), n);
      f.Type = static_cast<char>(d[11]);
      f.Length = d[16];
      f.Decimals = d[17];
      f.Offset = static_cast<uint16_t>(length - 1);
      if (n == 0 || f.Length == 0 ||
          (f.Type != 'C' && f.Type != 'N' && f.Type != 'F' && f.Type != 'L' && f.Type != 'D')) {
        bad = "field descriptor";
        break;
      }
      length += f.Length;
      Fields.push_back(f);
      pos += kDescriptorSize;
    }
    // Running off the end of the buffer means that no 0x0D was found.
    if (!bad && (pos >= descriptors.size() || Fields.empty())) bad = "no field table";
    if (!bad && length != rl) bad = "record length";
    // Calculated in 64 bits so that a large count cannot wrap. A header of 129 and 3 rows of 20
    // need 189 bytes; the end mark is not required.
    if (!bad && hl + static_cast<uint64_t>(count) * rl > size) bad = "rows beyond the file";
  }
  if (bad) {
    Fields.clear();
    CloseQuietly();
    return Fail(kDbfBadFile);
  }
  header_length_ = hl;
  record_length_ = rl;
  record_count_ = count;
  return Succeed();
}

bool DbfWriter::DbfAppendBlank() {
  row_error_ = 0;
  if (!IsOpen()) return Fail(ui::DosCodeFromErrno(EBADF));
  if (!FlushRow()) return false;
  row_.assign(record_length_ + 1u, ' ');
  row_[record_length_] = static_cast<char>(kFileEnd);
  row_pending_ = true;
  changed_ = true;
  ++record_count_;
  current_record_ = record_count_;
  return Succeed();
}

int DbfWriter::DbfFindField(std::string_view name) const {
  // Cut like the names in the table, so "CUSTOMERNAME" finds the field "CUSTOMERNA".
  if (name.size() > 10) name = name.substr(0, 10);
  for (size_t i = 0; i < Fields.size(); ++i)
    if (Fields[i].Name == name) return static_cast<int>(i);
  return -1;
}

bool DbfWriter::DbfPutText(std::string_view name, std::string_view text) {
  if (current_record_ == 0 || current_record_ > record_count_) return Fail(kDbfNoRow);
  int i = DbfFindField(name);
  if (i < 0) return Fail(kDbfNoField);
  return PutCell(static_cast<size_t>(i), text);
}

bool DbfWriter::PutCell(size_t field, std::string_view text) {
  if (current_record_ == 0 || current_record_ > record_count_) return Fail(kDbfNoRow);
  if (!IsOpen()) return Fail(ui::DosCodeFromErrno(EBADF));
  const DbfField& f = Fields[field];
  if (text.size() > f.Length) text = text.substr(0, f.Length);
  changed_ = true;
  if (row_pending_ && current_record_ == record_count_) {
    char* cell = row_.data() + 1 + f.Offset;
    std::memcpy(cell, text.data(), text.size());
    std::memset(cell + text.size(), ' ', f.Length - text.size());
    return Succeed();
  }
  // A replacing table holds no row but the last in reach.
  if (fd_ < 0) return Fail(kDbfNoRow);
  std::string cell(text);
  cell.resize(f.Length, ' ');
  uint64_t pos = header_length_ + static_cast<uint64_t>(current_record_ - 1) * record_length_ + 1 + f.Offset;
  if (!WriteAt(pos, cell.data(), cell.size())) return false;
  return Succeed();
}

bool DbfWriter::DbfSetField(std::string_view name, std::string_view text) {
  int i = DbfFindField(name);
  if (i < 0) return Fail(kDbfNoField);
  const DbfField& f = Fields[static_cast<size_t>(i)];
  if (f.Type == 'D') {
    // dd.mm.yyyy -> yyyymmdd
    std::string s(text);
    s.resize(10, ' ');
    return PutCell(static_cast<size_t>(i), s.substr(6, 4) + s.substr(3, 2) + s.substr(0, 2));
  }
  return PutCell(static_cast<size_t>(i), text);
}

bool DbfWriter::DbfSetField(std::string_view name, records::Real48 value) {
  int i = DbfFindField(name);
  if (i < 0) return Fail(kDbfNoField);
  const DbfField& f = Fields[static_cast<size_t>(i)];
  std::string s = value.Format(f.Length, f.Decimals);
  // A number wider than its field would read back as another number.
  if (s.size() > f.Length) s.assign(f.Length, '*');
  return PutCell(static_cast<size_t>(i), s);
}

bool DbfWriter::DbfSetField(std::string_view name, bool value) {
  int i = DbfFindField(name);
  if (i < 0) return Fail(kDbfNoField);
  return PutCell(static_cast<size_t>(i), value ? "T" : "F");
}

bool DbfWriter::CloseReplacing() {
  bool ok = FlushRow();
  const char end = static_cast<char>(kFileEnd);
  replacing_.Write(std::string_view(&end, 1));
  uint8_t stamp[8];
  StampToday(stamp);
  records::EncodeFixed32(&stamp[4], record_count_);
  replacing_.WriteAt(1, std::string_view(reinterpret_cast<const char*>(stamp + 1), 7));
  const int code = ok ? replacing_.Commit() : replacing_.Error();
  replacing_.Abandon();
  changed_ = false;
  if (code != 0) return Fail(code);
  return ok ? Succeed() : false;
}

bool DbfWriter::DbfClose() {
  if (replacing_.IsOpen()) return CloseReplacing();
  if (fd_ < 0) return Fail(ui::DosCodeFromErrno(EBADF));
  bool ok = FlushRow();
  // The header is brought up to date even after a failed last row, so it
  // counts every row that reached the file whole; the first error stays.
  if (changed_) {
    const int first_error = error_;
    uint8_t head[kHeaderSize];
    bool head_ok = ReadFully(fd_, 0, head, kHeaderSize);
    if (!head_ok) {
      Fail(ui::DosCodeFromErrno(errno ? errno : EIO));
    } else {
      StampToday(head);
      records::EncodeFixed32(&head[4], record_count_);
      head_ok = WriteAt(0, head, kHeaderSize);
    }
    if (!ok && first_error != 0) error_ = first_error;
    ok = ok && head_ok;
  }
  if (ok && changed_ && fsync(fd_) != 0) ok = Fail(ui::DosCodeFromErrno(errno, true));
  if (close(fd_) != 0 && ok) ok = Fail(ui::DosCodeFromErrno(errno, true));
  fd_ = -1;
  changed_ = false;
  if (ok) Succeed();
  return ok;
}

}  // namespace reports
