// umsetzer: converts the data file of the older charge program KOSTLIST into
// a record log file of 46-byte ChargeRecords that direzar imports.
//
// Old charge file (input), byte-oriented, little-endian:
//   OFFSET  SIZE    CONTENT
//        0  h + 1   header text ending in one 0 byte; begins with "Dudirizudoduvi"
//    h + 1  2       record count n
//    h + 3  n * 23  the records
//
// Old record (23 bytes):
//   OFFSET SIZE CONTENT
//        0    3 charge amount in hundredths, 24-bit
//        3    1 unused
//        4    2 call duration in seconds
//        6    1 extension, packed BCD (two digits)
//        7    1 month       8 1 day       9 1 hour      10 1 minute  (binary)
//       11   12 dialled number, packed BCD, high nibble first; the first
//               nibble above 9 ends it
// The year is not stored; it comes from the clock (see RecordFromOld).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/charge_record.h"

namespace converter {

constexpr size_t kOldRecordLength = 23;
constexpr size_t kMaxHeaderLength = 200;
inline constexpr std::string_view kHeaderMagic = "Dudirizudoduvi";

// Exit codes of the program.
constexpr int kExitConverted = 0;
constexpr int kExitUsage = 1;
constexpr int kExitError = 2;

// The program's own error codes beside the DOS result codes.
constexpr int kErrorWrongType = 200;
constexpr int kErrorNoData = 201;

// Where the program's lines go: the terminal, or a recorder in tests. All
// text is CP437. This is the platform boundary of the converter. The lines of
// a run and the usage text are the program's output; the error report is
// written apart from them (standard error), so a pipe or a file of the output
// never hides a failure.
class ConverterOutput {
 public:
  virtual ~ConverterOutput() = default;
  // Writes text at the cursor; "bright" adds the intensity bit.
  virtual void Write(std::string_view cp437, bool bright) = 0;
  // Ends the current line.
  virtual void NewLine() = 0;
  virtual void ClearScreen() = 0;
  // The low error beep.
  virtual void Beep() = 0;
  // The text of the error report on a line of its own, after an empty line
  // (or, while a line of the output is still open, after its end).
  virtual void ErrorLine(std::string_view cp437) = 0;
  // Waits for one key where there is a keyboard to read it from.
  virtual void WaitKey() = 0;
};

// The date of the run: four-digit year and month 1-12.
struct RunDate {
  int year = 2000;
  int month = 1;
};
RunDate Today();

// Whether the first parameter asks for the usage text: it contains "/?",
// "-?" or "-H" (after upper-casing), or it is a switch "/H..." (a "/H" at its
// start with no further "/"; elsewhere "/" separates directories).
bool IsHelpRequest(std::string_view first_parameter);

// The two file names of a run. The shown names are CP437 and upper-cased
// for the messages; the paths are what the file system gets: the user's own
// spelling (UTF-8) with "\" as a separator too and a drive "C:" dropped; the
// target's file name itself is upper-cased, as files this system creates are.
struct ConverterNames {
  std::string source_shown, target_shown;
  std::string source_path, target_path;
};
// A source without an extension gets ".GEB"; a target without one gets
// ".LOG"; without a target, the target is the source up to its first "."
// followed by ".LOG". The dots of "." and ".." path components do not count.
// "target" empty means none was given.
ConverterNames DeriveNames(std::string_view source, std::string_view target);

// The path to open for "path": itself when it exists, else a file of its
// directory whose name equals its file name without regard to case (ASCII
// letters and the umlauts ä ö ü), else "path" unchanged.
std::string FindFileIgnoringCase(const std::string& path);

// One old record as a ChargeRecord of kind 'M'. The year is that of "date",
// or the one before when the record's month lies after the month of "date".
records::ChargeRecord RecordFromOld(const uint8_t* old, RunDate date);

// The text of the error report for a non-zero code (CP437). Every text names
// the file concerned; the program's own codes and the write protection carry
// it after their fixed text.
std::string ErrorText(int code, std::string_view name);

// Writes the usage text and waits for a key.
void ShowUsage(ConverterOutput& out);

// The whole program: "parameters" are the command-line arguments after the
// program name. Writes its lines to "out" and returns the exit code.
int RunConverter(const std::vector<std::string>& parameters, RunDate date, ConverterOutput& out);

}  // namespace converter
