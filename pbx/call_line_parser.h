// The lines of the PBX's printer port: their classes and the parsers of call
// lines, memory-dump lines and extension sums. Pure functions over the line's
// CP437 bytes; the reception (pbx/reception.h) shows what they find.
//
// Columns count from 1. A column beyond the end of a line reads as a blank,
// so a short line never makes a parser read past its end.
//
// Call line (the type letter in column 2 once a leading blank is ensured):
//   2 type G/K/V   4-6 extension or "AVA"   8 "|"   10-11 day  13-14 month
//   16-17 year   20-21 hour  23-24 minute   28-42 number (blanks skipped)
//   46-50 units   55-58 "," 60-61 amount    (units and amount: G lines only)
// Memory-dump record:
//   2-3 extension  7-8 day  10-11 month  13-14 year  17-18 hour  20-21 minute
//   25-26 28-29 31-32 duration h m s   45-59 number   63-67 units
//   72-75 "," 77-78 amount
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/charge_record.h"

namespace pbx {

enum class LineClass : uint8_t {
  kUnknown,
  kOutgoing,     // G
  kIncoming,     // K
  kTransferred,  // V
  kExtensionSum, // "Tln nn ..." the answer to #81nn
  kSystemSum,    // "Anlagen ..." the answer to #83
  kFormFeed,
  kIgnored,      // status lines: "  Tln ", "a/b=", "Landeske", "RWS-Zeit"
  kNotice,       // "Achtung !"
  kDumpHeader,   // " Dauer " from column 2 on
  kDumpRecord,   // after a dump header, a line beginning with a blank
};

// The character at column "col" (from 1), a blank beyond the end.
char Column(std::string_view line, size_t col);
// Columns from..to (from 1, both included), blanks beyond the end.
std::string Columns(std::string_view line, size_t from, size_t to);

// Decimal conversion of a field: leading blanks skipped, an optional sign,
// then digits to the end. Blanks only, an empty field or any other character
// fails (false, *value 0).
bool ConvertNumber(std::string_view field, long* value);

// Classifies the line; with "dump_mode" a line beginning with a blank is a
// dump record. A type letter G, K or V counts only where it stands alone
// (a blank follows it) in column 1 or 2: in "AVA" or "VALUE" it is part of a
// word. A call line whose first "|" is out of place is repaired in "*line"
// (blanks put in front, or its first character deleted) and "*repaired" set.
// A call line is left with column 1 blank and its type letter in column 2.
LineClass ClassifyLine(std::string* line, bool dump_mode, bool* repaired);

// The type letter of a call class (G, K, V); 0 for any other class.
char KindOf(LineClass cls);

// The texts of a call line for the reception log (CP437).
struct CallTexts {
  char type = 'G';
  int extension = 0;          // 0 for "AVA"
  bool ava = false;
  std::string time_text;      // columns 20-24
  std::string date_text;      // columns 10-17
  std::string number_text;    // the number's characters, or "[-- privat --]"
  std::string units_text = "0";
  std::string amount_text = "0,00";
  long units_value = 0;
  double amount_value = 0;
};

// Parses a call line of the class "cls" (Outgoing, Incoming or Transferred)
// as ClassifyLine leaves it, its type letter in column 2. The record's kind
// is the class's letter, never another character of the line. Returns false
// when column 2 does not hold that letter or a field failed to convert or
// lies outside its range (minute 0-59, hour 0-23, day 1-31, month 1-12,
// extension 10-99 or "AVA", units up to 65535); such fields are 0 in the
// record, which is complete otherwise.
bool ParseCallLine(LineClass cls, std::string_view line, records::ChargeRecord* record,
                   CallTexts* texts);

// Where a whole known line starts in "text": the longest suffix, beginning at
// "from" or later, that is one line of a known class as the PBX prints it,
// with nothing missing and nothing in front. Whole are, in this order of
// preference: a call line with its type letter after a blank, its separator
// in column 8, every field readable and only blanks after column 61; with
// "dump_mode" a dump record whose every field reads and only blanks after
// column 78; an extension sum whose extension and values read; the system
// sum, notice and status lines by their beginnings. Failing those,
// text holding " Dauer " is a dump header from the blank before it. npos when
// there is none.
//
// Noise before a line (a wrong speed, a line end lost) runs into it, so the
// line's own bytes are the end of what was received; an earlier start would
// have to hold noise that happens to read as the fields of a line. A text
// line is known by its beginning only: one whose end was lost would take in
// a call behind it, so lines whose fields are checked come first.
size_t KnownLineStart(std::string_view text, bool dump_mode, size_t from);

// The length of the noise in front of a known line: when "line" is not
// understood as it stands (no known class, or a call line, dump record or
// extension sum whose fields do not read) and a shorter whole known line
// ends it, the number of
// bytes before that; otherwise 0, and the line is handled as it is.
size_t NoiseBeforeLine(std::string_view line, bool dump_mode);

// Parses a memory-dump record (kind 'M'); "FF" in column 2 is dropped first.
// Failed fields give 0; duration minutes of 60 and more are brought below 60.
records::ChargeRecord ParseDumpLine(std::string line);

// An extension-sum line: the extension from columns 5-6 (two blanks give 0),
// the PBX's units (columns 14-20) and amount in hundredths (columns 29-36
// once the line's first comma is deleted).
struct SumLine {
  bool extension_ok = false;
  int extension = 0;
  bool values_ok = false;
  long units = 0;
  long amount = 0;
};
SumLine ParseSumLine(std::string_view line);

// The balancing entry that brings the program's sums up to the PBX's: kind
// 'A', the clock's date and time, a number of 15 blanks (so it is not shown
// as private). A difference that is not positive gives 0 in its field: only
// the short side is balanced. Sums are 32-bit.
records::ChargeRecord BalancingEntry(int extension, long pbx_units, long pc_units, long pbx_amount,
                                     long pc_amount, int year_since_1900, int month, int day,
                                     int hour, int minute);

}  // namespace pbx
