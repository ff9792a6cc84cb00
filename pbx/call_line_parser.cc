/*
 * Turns text lines with fixed columns, counted from 1, into charge records. ClassifyLine decides
 * what a line is and may shift a damaged call line back into place in the caller's string, so it
 * has to run before ParseCallLine, which relies on those columns. Columns cuts out the fields and
 * pads them with blanks, and ConvertNumber converts them, so a short line gives failed fields
 * instead of a read past its end. ParseCallLine reports such failures, ParseSumLine flags them and
 * ParseDumpLine turns them into 0. Nothing is kept between calls.
 */
#include "pbx/call_line_parser.h"

#include <algorithm>

namespace pbx {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The first occurrence of c is at column 1 or 2.
bool FirstAtColumn1or2(std::string_view line, char c) {
  // Without any c, find gives npos, which is neither 0 nor 1. A later c does not count: only the
  // first one is looked at.
  const size_t p = line.find(c);
  return p == 0 || p == 1;
}

// The number of a call or dump line: every character but blanks, in order.
std::string NumberOf(std::string_view field) {
  std::string out;
  for (char c : field) {
    if (c != ' ') out.push_back(c);
  }
  // Longer numbers are cut at the end, after the blanks are gone, so blanks use up none of the
  // room.
  if (out.size() > records::ChargeRecord::kNumberMax) out.resize(records::ChargeRecord::kNumberMax);
  return out;
}

// A converted field within [lo, hi]; otherwise *ok is cleared and 0 results.
long Field(std::string_view line, size_t from, size_t to, long lo, long hi, bool* ok) {
  // *ok is cleared but never set, so one flag can collect the result of many fields; the caller
  // has to start it as true.
  long v = 0;
  if (!ConvertNumber(Columns(line, from, to), &v) || v < lo || v > hi) {
    *ok = false;
    return 0;
  }
  return v;
}

// A dump field: 0 when it fails.
long DumpField(std::string_view line, size_t from, size_t to) {
  long v = 0;
  if (!ConvertNumber(Columns(line, from, to), &v) || v < 0) return 0;
  return v;
}

}  // namespace

char Column(std::string_view line, size_t col) {
  return col >= 1 && col <= line.size() ? line[col - 1] : ' ';
}

// The result has to - from + 1 characters even when the line ends earlier, so callers can join
// fields or compare them with fixed texts.
std::string Columns(std::string_view line, size_t from, size_t to) {
  std::string out;
  for (size_t c = from; c <= to; ++c) out.push_back(Column(line, c));
  return out;
}

// Takes leading blanks, one sign and then digits up to the very end: "  42" gives 42, but "42 ",
// "-" and a blank field fail. *value is 0 after a failure.
bool ConvertNumber(std::string_view field, long* value) {
  *value = 0;
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  if (i >= field.size()) return false;
  long v = 0;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Tested after each digit, this keeps v * 10 within a long of 32 bits too.
    if (v > 99999999) return false;
  }
  *value = negative ? -v : v;
  return true;
}

LineClass ClassifyLine(std::string* line_ptr, bool dump_mode, bool* repaired) {
  std::string& line = *line_ptr;
  *repaired = false;
  LineClass cls = LineClass::kUnknown;
  // Every test runs; a later hit replaces an earlier one.
  struct Prefix {
    std::string_view text;
    LineClass cls;
  };
  // With "KG" at the front both the first and the second test hit, and the line counts as incoming
  // because K is tested later.
  if (FirstAtColumn1or2(line, 'G')) cls = LineClass::kOutgoing;
  if (FirstAtColumn1or2(line, 'K')) cls = LineClass::kIncoming;
  if (FirstAtColumn1or2(line, 'V')) cls = LineClass::kTransferred;
  static constexpr Prefix kPrefixes[] = {
      {"Tln ", LineClass::kExtensionSum}, {"Anlagen ", LineClass::kSystemSum},
      {"\x0C", LineClass::kFormFeed},     {"  Tln ", LineClass::kIgnored},
      {"a/b=", LineClass::kIgnored},      {"Landeske", LineClass::kIgnored},
      {"RWS-Zeit", LineClass::kIgnored},  {"Achtung !", LineClass::kNotice},
  };
  for (const Prefix& p : kPrefixes) {
    if (StartsWith(line, p.text)) cls = p.cls;
  }
  const size_t dauer = line.find(" Dauer ");
  if (dauer != std::string::npos && dauer >= 1) cls = LineClass::kDumpHeader;
  // A leading blank says little by itself, so this applies only in dump mode and only when no
  // other test has hit.
  if (cls == LineClass::kUnknown && dump_mode && !line.empty() && line[0] == ' ') {
    cls = LineClass::kDumpRecord;
  }
  if (cls != LineClass::kUnknown) return cls;

  // A call line whose separator stands out of place lost or gained
  // characters at its front on the way.
  const size_t bar = line.find('|');
  if (bar == std::string::npos) return cls;
  // p is the column of the separator, counted from 1. It belongs in column 8, where nothing needs
  // moving.
  const size_t p = bar + 1;
  if (p >= 3 && p <= 7) {
    // Blanks fill up what is missing in front: with the separator in column 6, two blanks bring it
    // to column 8 and every later field into its place.
    line.insert(0, 8 - p, ' ');
    *repaired = true;
    const char type = Column(line, 2);
    if (type == 'G') return LineClass::kOutgoing;
    if (type == 'K') return LineClass::kIncoming;
    if (type == 'V') return LineClass::kTransferred;
    // The type letter is lost, so the length decides. Only outgoing calls have units and an
    // amount, which ParseCallLine reads from column 46 on.
    if (line.size() > 48) {
      line[1] = 'G';
      return LineClass::kOutgoing;
    }
    // An A in column 6 is taken as the end of "AVA". Its other letters in columns 4 and 5 are put
    // back, so that ParseCallLine recognises it.
    if (Column(line, 6) == 'A') {
      line[1] = 'K';
      line[3] = 'A';
      line[4] = 'V';
      return LineClass::kIncoming;
    }
    line[1] = 'V';
    return LineClass::kTransferred;
  }
  if (p == 9) {
    // One character too many stands in front. Without it the separator moves from column 9 to 8
    // and the type letter from column 3 to 2.
    line.erase(0, 1);
    *repaired = true;
    const char type = Column(line, 2);
    if (type == 'G') return LineClass::kOutgoing;
    if (type == 'K') return LineClass::kIncoming;
    if (type == 'V') return LineClass::kTransferred;
  }
  return cls;
}

// Fills the record and the texts even when it returns false; a number that failed is then 0. A
// null texts is allowed when only the record is wanted.
bool ParseCallLine(std::string_view line, records::ChargeRecord* rec, CallTexts* texts) {
  *rec = records::ChargeRecord{};
  rec->marker = 'A';
  const char type = Column(line, 2);
  rec->kind = static_cast<uint8_t>(type);
  CallTexts t;
  t.type = type;
  bool ok = true;
  const std::string ext = Columns(line, 4, 6);
  if (ext == "AVA") {
    t.ava = true;
    // 255 marks AVA in the record. It cannot clash with an extension, as those are limited to 10
    // to 99 below.
    rec->subscriber = 255;
  } else {
    t.extension = static_cast<int>(Field(line, 4, 6, 10, 99, &ok));
    rec->subscriber = static_cast<uint8_t>(t.extension);
  }
  rec->day = static_cast<uint8_t>(Field(line, 10, 11, 1, 31, &ok));
  rec->month = static_cast<uint8_t>(Field(line, 13, 14, 1, 12, &ok));
  rec->year = static_cast<uint8_t>(Field(line, 16, 17, 0, 99, &ok));
  rec->hour = static_cast<uint8_t>(Field(line, 20, 21, 0, 23, &ok));
  rec->minute = static_cast<uint8_t>(Field(line, 23, 24, 0, 59, &ok));
  rec->number = NumberOf(Columns(line, 28, 42));
  t.time_text = Columns(line, 20, 24);
  t.date_text = Columns(line, 10, 17);
  // An empty number is no error: the record keeps it empty, and only the text shown gets the
  // placeholder.
  t.number_text = rec->number.empty() ? std::string("[-- privat --]") : rec->number;
  if (type == 'G') {
    bool units_ok = true;
    // The lower limit of -1 lets a field of -1 pass as valid; it is then stored as 0 units.
    long units = Field(line, 46, 50, -1, 65535, &units_ok);
    if (!units_ok) ok = false;
    if (units < 0) units = 0;
    rec->units = static_cast<uint16_t>(units);
    t.units_text = Columns(line, 46, 50);
    t.units_value = units;
    long amount = 0;
    // Column 59 with the decimal separator is skipped, so the amount is counted in hundredths: "
    // 12" and "34" give 1234, shown as 12.34. Blank decimals make the conversion fail.
    const std::string digits = Columns(line, 55, 58) + Columns(line, 60, 61);
    if (!ConvertNumber(digits, &amount) || amount < 0 || amount > 0xFFFFFF) {
      ok = false;
      amount = 0;
    }
    rec->amount = static_cast<uint32_t>(amount);
    t.amount_text = Columns(line, 55, 58) + "," + Columns(line, 60, 61);
    t.amount_value = static_cast<double>(amount) / 100.0;
  }
  if (texts != nullptr) *texts = t;
  return ok;
}

// Has no way to report a failure: a field that cannot be read becomes 0. The line is taken by
// value because it may be shortened here.
records::ChargeRecord ParseDumpLine(std::string line) {
  // Everything behind the "FF" moves two columns to the left, so the columns below hold for both
  // forms of the line.
  if (Columns(line, 2, 3) == "FF") line.erase(1, 2);
  records::ChargeRecord rec;
  rec.marker = 'A';
  rec.kind = 'M';
  rec.subscriber = static_cast<uint8_t>(std::min<long>(DumpField(line, 2, 3), 255));
  rec.day = static_cast<uint8_t>(std::min<long>(DumpField(line, 7, 8), 255));
  rec.month = static_cast<uint8_t>(std::min<long>(DumpField(line, 10, 11), 255));
  rec.year = static_cast<uint8_t>(std::min<long>(DumpField(line, 13, 14), 255));
  rec.hour = static_cast<uint8_t>(std::min<long>(DumpField(line, 17, 18), 255));
  rec.minute = static_cast<uint8_t>(std::min<long>(DumpField(line, 20, 21), 255));
  rec.duration_hours = static_cast<uint8_t>(std::min<long>(DumpField(line, 25, 26), 255));
  // Minutes are brought below 60 without a carry into the hours: 75 is stored as 15.
  long minutes = DumpField(line, 28, 29);
  while (minutes >= 60) minutes -= 60;
  rec.duration_minutes = static_cast<uint8_t>(minutes);
  rec.duration_seconds = static_cast<uint8_t>(std::min<long>(DumpField(line, 31, 32), 255));
  rec.number = NumberOf(Columns(line, 45, 59));
  // Five digits can exceed 16 bits, so 99999 is stored as 65535 instead of wrapping round.
  rec.units = static_cast<uint16_t>(std::min<long>(DumpField(line, 63, 67), 65535));
  long amount = 0;
  if (!ConvertNumber(Columns(line, 72, 75) + Columns(line, 77, 78), &amount) || amount < 0 ||
      amount > 0xFFFFFF) {
    amount = 0;
  }
  rec.amount = static_cast<uint32_t>(amount);
  return rec;
}

// The extension and the values are judged separately, so one can be used when the other failed.
SumLine ParseSumLine(std::string_view line) {
  SumLine s;
  const std::string ext = Columns(line, 5, 6);
  long v = 0;
  if (ConvertNumber(ext, &v) && v >= 0 && v <= 99) {
    s.extension_ok = true;
    s.extension = static_cast<int>(v);
  } else if (ext == "  ") {
    // Two blanks fail as a number but are accepted here as extension 0.
    s.extension_ok = true;
    s.extension = 0;
  }
  std::string shortened(line);
  const size_t comma = shortened.find(',');
  // Taking out the comma joins both parts of the amount into hundredths: "12,34" reads as 1234.
  // What follows moves one column to the left, while the units are read from the unchanged line.
  if (comma != std::string::npos) shortened.erase(comma, 1);
  s.values_ok = ConvertNumber(Columns(line, 14, 20), &s.units) && s.units >= 0 &&
                ConvertNumber(Columns(shortened, 29, 36), &s.amount) && s.amount >= 0;
  // If either value fails, both are set to 0, so no half-read sum gets out.
  if (!s.values_ok) s.units = s.amount = 0;
  return s;
}

records::ChargeRecord BalancingEntry(int extension, long pbx_units, long pc_units, long pbx_amount,
                                     long pc_amount, int year_since_1900, int month, int day,
                                     int hour, int minute) {
  records::ChargeRecord rec;
  rec.marker = 'A';
  rec.kind = 'A';
  rec.subscriber = static_cast<uint8_t>(extension);
  rec.minute = static_cast<uint8_t>(minute);
  rec.hour = static_cast<uint8_t>(hour);
  rec.day = static_cast<uint8_t>(day);
  rec.month = static_cast<uint8_t>(month);
  rec.year = static_cast<uint8_t>(year_since_1900);
  // The number is 15 blanks, not empty, unlike the numbers from NumberOf, which contain no blanks.
  rec.number = std::string(15, ' ');
  const long units = pbx_units - pc_units;
  const long amount = pbx_amount - pc_amount;
  // Only a surplus on the pbx side is entered: 120 against 100 gives 20 units, 100 against 120
  // gives 0. Units and amount are limited separately.
  rec.units = static_cast<uint16_t>(std::clamp<long>(units, 0, 0xFFFF));
  rec.amount = static_cast<uint32_t>(std::clamp<long>(amount, 0, 0xFFFFFF));
  return rec;
}

}  // namespace pbx
