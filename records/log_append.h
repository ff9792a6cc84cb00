// Appending to a record log file that the log import may take at any moment.
//
// A writer that locks appends each record under an exclusive flock of the
// log, the lock the import holds from before its first read until it has
// deleted the file. After locking it checks that the file it holds is still
// linked under its name (the import may just have claimed or deleted it) and
// otherwise opens the name again; it writes the record behind the last whole
// record (a tail left by a crash in the middle of a write is cut off), syncs,
// and only then unlocks. So a record is either whole in the log or not there,
// and never lands in a file the import has already read.
//
// A symbolic link in the place of the log or of its writer lock is never
// followed (the calls fail with ELOOP): in a directory shared by a group, a
// link planted by one member would have another member's writer cut and
// write the file it points to.
//
// Such a writer also holds, for as long as it runs, the writer lock beside
// the log (".<name>.writer"): the import sees from it that the log's writer
// locks, and need not wait for the log to stay unchanged before taking it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/charge_record.h"

namespace records {

// ".<name>.writer" in the log's directory.
std::string WriterLockNameOf(const std::string& log);

// Takes the writer lock of "log" for the caller's run: the descriptor that
// holds it, or -1 with errno (EWOULDBLOCK: another writer holds it).
int HoldWriterLock(const std::string& log);

// Whether a running writer holds the writer lock of "log".
bool WriterLockHeld(const std::string& log);

// Appends one record as described above. Returns 0 or the errno of the
// failure. A failed record is taken out of the file again; only when even
// that fails (the record was written but its sync failed, and the file
// cannot be cut back) does it stay. "*in_file", when given, is set to
// whether the record is in the file: the caller must not write it a second
// time then, or the call would be charged twice.
int AppendRecordLocked(const std::string& log, const ChargeRecord& record,
                       bool* in_file = nullptr);

// Appends "n" records one behind the other under one lock and one sync;
// as AppendRecordLocked otherwise: all of them are in the file when it
// returns 0, and on a failure "*in_file" tells whether they stay (all or
// none).
int AppendRecordsLocked(const std::string& log, const ChargeRecord* records, size_t n,
                        bool* in_file = nullptr);

// A writer's log kept open between records, for a writer that appends all
// the time (the resident receiver): each append locks the file it holds and
// opens the name again only when that file is no longer the one under it
// (the import claimed or deleted it, or another file took the name). The
// lock is let go after every append, and the sync is an fdatasync: an
// append changes the file's size, which fdatasync writes out with the data.
class LogAppender {
 public:
  explicit LogAppender(std::string log) : log_(std::move(log)) {}
  ~LogAppender();
  LogAppender(const LogAppender&) = delete;
  LogAppender& operator=(const LogAppender&) = delete;

  // As AppendRecordsLocked.
  int Append(const ChargeRecord* records, size_t n, bool* in_file = nullptr);

 private:
  std::string log_;
  int fd_ = -1;
  std::vector<uint8_t> bytes_;
};

// Test hook: the next "count" syncs of an append fail with EIO.
void SetAppendSyncFault(int count);

// Cuts a tail shorter than a record off the end of "log" under its lock (a
// crash in the middle of a write). Returns the bytes cut, -1 on an error;
// 0 when the file is whole or missing.
long TrimPartialTail(const std::string& log);

}  // namespace records
