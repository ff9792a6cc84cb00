// The file side of the log import: a record log file is appended to a charge
// file and deleted exactly once, whatever moment a crash, a kill or a power
// loss interrupts it. The screen side (choosing the files, the progress lines
// and the error boxes) is ImportLogFiles in records/charge_file.h.
//
// How: before the charge file changes, an intent file ".direzar-import" is
// written, synced and put in place in the log's directory. It names the charge
// file (path, device and inode), the offset at which the log's records go
// (behind its last whole record), the log's name and the name the log is
// claimed under. Then the log is renamed to that claim name
// (".<log name>.direzar-importing"; the file selection never shows names
// that start with a dot) and the directory is synced; only then are the
// records appended, the charge file synced, the claimed log deleted, the
// directory synced and at last the intent removed.
//
// The intent therefore tells, at the next start, exactly what happened:
//  - claimed log still there: the appending may be incomplete. The charge
//    file is cut back to the offset and the claimed log appended again, then
//    deleted (the import is finished into the file it was going to);
//  - claimed log gone: either the claim never happened (nothing was
//    appended; the log is still under its own name) or the log was deleted
//    after every record had been synced into the charge file. Either way the
//    charge file is right as it is; only the intent is removed.
// Renaming the log instead of remembering its inode matters: a resident
// receiver creates a new log of the same name at once, and the file system
// may give it the inode number the deleted one had.
//
// The intent also keeps two imports apart (two programs in one directory):
// it is created only where none exists, and its writer holds a flock on it
// while the import runs. The log itself is held under an exclusive flock from
// before its first record is read until it is deleted, the lock a resident
// receiver takes for each record it appends.
//
// A log whose writer does not lock (another receiver, a copy still running)
// is taken only once it looks complete: a size that is not a whole number of
// records, or a change within the last two seconds, leaves it for the next
// round. A log whose writer locks (it holds the writer lock beside the log,
// records/log_append.h, or it is DIREZAR.LOG of the live reception) is taken
// at once. And a log that changes while it is being read is not deleted: the
// import is undone and tried again in the next round.
#pragma once

#include <cstdint>
#include <string>

namespace records {

// The intent file of imports into the working directory's logs.
inline const std::string kImportIntentName = ".direzar-import";

// The name a log is renamed to while it is being imported.
std::string ClaimNameOf(const std::string& log);

// The text of an intent file naming these fields, as an import writes it
// (tests and tools lay out crash states with it).
std::string ImportIntentText(const std::string& charge, uint64_t device, uint64_t inode,
                             int64_t start, const std::string& log, const std::string& claim);

struct ImportResult {
  enum class Outcome : uint8_t {
    kNothing,  // no interrupted import to finish (recovery only)
    kDone,     // the records are in the charge file and the log is deleted
    kFailed,   // "code" is the DOS result, "concerned" the file it concerns;
               // the charge file is as it was and the log is kept
    kBusy,     // another import holds the log or the intent: try later
    kGone,     // the log vanished before it could be taken (imported by another program)
  };
  Outcome outcome = Outcome::kNothing;
  int code = 0;
  std::string concerned;
  int32_t records = 0;  // records appended
  std::string charge;   // the charge file they went to
};

// Appends the records of "log" (whole 46-byte records only) to the charge
// file "charge" (created when missing) behind its last whole record, and
// deletes the log, by the steps above. A read-only charge file is refused
// (code 5). On a failure the charge file is cut back to its length before,
// with the bytes of an incomplete last record put back, and the log is given
// its name back. A symbolic link in the log's place is refused (code 5, the
// link named in "concerned") and neither read nor renamed nor deleted.
ImportResult ImportLogInto(const std::string& log, const std::string& charge);

// Finishes or clears an import that a crash interrupted (an intent file in the
// working directory, see above). kNothing when there was none or nothing had
// to be appended, kDone with the records appended again, kBusy when a running
// program holds the intent, kFailed (the intent stays for the next attempt).
// Runs at start-up before anything else touches the files, and before every
// import.
ImportResult RecoverInterruptedImport();

// How long a log of a writer that does not lock must have stayed unchanged
// before it is taken (2000 ms), and how long one with an incomplete last
// record (a writer that died in the middle of a record: its whole records are
// taken, the tail is dropped; 60000 ms). Tests switch the rules off with 0.
void SetLogQuietRules(int quiet_ms, int stale_tail_ms);

// Whether "log" would be taken now by the rules above (a look without its
// lock: the import itself decides again under the lock). A symbolic link
// never is.
bool LogMayBeTaken(const std::string& log);

// Test hook: the write of record number n (1-based) of the next imports fails
// as a full disk would; 0 switches the fault off.
void SetImportWriteFault(int fail_at_record);

// Test hook: the next import stops dead at this step, leaving the files as a
// crash there would; 0 switches it off. The steps count: 1 intent in place,
// 2 log claimed, 3 half the records appended, 4 all appended (not synced),
// 5 charge file synced, 6 claimed log deleted (intent not yet removed).
// Recovery stops at the same steps (from 3 on) when "in_recovery" is set.
// The result of a stop is kFailed with code -1.
void SetImportCrashPoint(int step, bool in_recovery = false);

}  // namespace records
