// The resident receiver direzar-empfang: it owns the PBX port around the
// clock and stores every call line as a record in EMPFANG.LOG of its working
// directory, which direzar (port setting "TSR") imports. Lines are read and
// parsed with the driver, the line reader and the line parser of the live
// reception; records are appended with the lock protocol of
// records/log_append.h, so receiver and import never lose or double one.
//
// Every line received, good or bad, also goes to the raw journal EMPFANG.JNL
// before anything else happens to it: one text line per received line, its
// local time in ISO 8601 ("2026-12-24T08:15:02+01:00"), a tab, and the line's
// bytes with control bytes and backslashes written as \xNN. A journal can be
// turned back into records (ReplayJournal), for example after the speed or
// the firmware version was set wrong.
//
// Sums, notices and memory dumps are journalled and left to the interactive
// program. Messages go to standard error, one line per event; bytes of the
// line appear in them only as printable glyphs.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "records/charge_record.h"

namespace pbx {

inline const std::string kReceiverLog = "EMPFANG.LOG";
inline const std::string kReceiverJournal = "EMPFANG.JNL";

// The settings the receiver takes from DIREZAR.DAT.
struct ReceiverSettings {
  int com_port = 0;   // ComPort: 1-4 a COM port, else none
  int baud = 9600;    // 2400, 4800 or 9600
  int firmware = 1;   // 1 or 2
  std::string problem;  // why the file could not be used (UTF-8); empty when it could
};
// Reads the file; a missing one gives the defaults and a problem text, one
// with a wrong checksum the defaults and its own text.
ReceiverSettings ReadReceiverSettings(const std::string& dat_path);

// What one received line becomes.
struct LineOutcome {
  enum class Kind : uint8_t {
    kRecord,    // a call: "record" is to be stored
    kLeft,      // a sum, notice, dump or a status line: for the interactive program
    kRejected,  // not understood
  };
  Kind kind = Kind::kRejected;
  records::ChargeRecord record;
  bool repaired = false;  // a misplaced separator was mended
  bool faulty = false;    // a field did not convert; stored with 0 there
  std::string noise;      // bytes in front of the line that were no part of it
  std::string what;       // UTF-8: what it was ("Summe", "Hinweis", ...)
};

// Classifies and parses received lines (without their line end) the way the
// live reception does; keeps the memory-dump state between lines.
class LineHandler {
 public:
  LineOutcome Handle(std::string line, int firmware);

 private:
  bool dump_mode_ = false;
};

// --- Journal ---------------------------------------------------------------------
// "2026-12-24T08:15:02+01:00" of a moment, in local time.
std::string IsoLocalTime(time_t t);
// The bytes a line read with "firmware" is journalled with: as they came
// over the wire, so that a replay with firmware 2 splits and decodes them
// once. A firmware-2 line is given back its escape: the line reader has
// decoded it already (pbx/line_reader.h).
std::string JournalBytes(std::string_view line, int firmware);
// One journal line (with its LF).
std::string JournalLine(time_t t, std::string_view bytes);
// The moment and the bytes of a journal line (without LF); false when it is
// not one.
bool ParseJournalLine(std::string_view text, time_t* t, std::string* bytes);
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" or with "T", local time. A date
// alone is its first second, or with "end_of_day" its last.
bool ParseTimeArgument(std::string_view text, bool end_of_day, time_t* t);

// CP437 bytes as UTF-8 glyphs for a message; control bytes and backslashes
// as \xNN, so nothing of the line drives a terminal.
std::string Printable(std::string_view bytes);

struct ReplayResult {
  bool ok = false;
  std::string error;       // UTF-8, when not ok
  int taken = 0;           // lines that became records
  int rejected = 0;        // lines not understood, and journal lines that do not read
  int left = 0;            // sums, notices, dumps, status lines
  std::string log_file;    // the new log (empty when nothing was taken)
};
// Turns the journal lines from "from" to "to" (both included; 0 for no
// bound) back into records, read with "firmware", and writes them to a new
// log file "REPLAYnn.LOG" in "dir", complete before it gets its name.
ReplayResult ReplayJournal(const std::string& journal, time_t from, time_t to, int firmware,
                           const std::string& dir);

// --- The running receiver ---------------------------------------------------------
struct ReceiverOptions {
  std::string port;  // device path, COM1-COM4, tcp:// or rfc2217://; empty: from the settings
  int baud = 0;      // 0: from the settings
  int firmware = 0;  // 0: from the settings
};

// Runs in the working directory until "*stop" is set (the signal handler
// sets it and writes to "wake_fd"'s pipe). Returns the exit code: 0 after a
// stop, 1 when it could not start.
int RunReceiver(const ReceiverOptions& options, volatile sig_atomic_t* stop, int wake_fd);

}  // namespace pbx
