#include "pbx/call_line_parser.h"

#include <algorithm>
#include <cassert>

namespace pbx {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The first occurrence of the type letter c is at column 1 or 2 and stands
// alone there: a blank follows it, as in every call line (" G  23 |",
// " K AVA |"). Returns its index, or npos.
size_t TypeLetterAt(std::string_view line, char c) {
  const size_t p = line.find(c);
  if (p > 1 || p + 1 >= line.size() || line[p + 1] != ' ') return std::string_view::npos;
  return p;
}

bool IsTypeLetter(char c) { return c == 'G' || c == 'K' || c == 'V'; }

LineClass ClassOfLetter(char c) {
  return c == 'G'   ? LineClass::kOutgoing
         : c == 'K' ? LineClass::kIncoming
                    : LineClass::kTransferred;
}

// The last column of a call line: the amount's decimals of an outgoing one.
constexpr size_t kCallLineEnd = 61;
// The last column of a dump record: the amount's decimals.
constexpr size_t kDumpLineEnd = 78;

// Only blanks after column "last".
bool BlankAfter(std::string_view line, size_t last) {
  return line.size() <= last || line.find_first_not_of(' ', last) == std::string_view::npos;
}

// Every numeric field of a dump record converts.
bool DumpLineReads(std::string_view line) {
  static constexpr size_t kFields[][2] = {{2, 3},   {7, 8},   {10, 11}, {13, 14}, {17, 18},
                                          {20, 21}, {25, 26}, {28, 29}, {31, 32}, {63, 67}};
  long v = 0;
  for (const auto& f : kFields) {
    if (!ConvertNumber(Columns(line, f[0], f[1]), &v) || v < 0) return false;
  }
  return ConvertNumber(Columns(line, 72, 75) + Columns(line, 77, 78), &v) && v >= 0;
}

// Lines known by their beginning alone, whatever follows.
constexpr std::string_view kTextLines[] = {
    "Anlagen ", "  Tln ", "a/b=", "Landeske", "RWS-Zeit", "Achtung !"};

// How much of a whole line is checked, the most first: every field and the
// line's end (call lines, then dump records), the values (extension sums),
// the beginning (the other text lines). 0: "t" is no whole line. Noise in
// front of a line cannot make a longer call line of it, as nothing but
// blanks may follow column 61; a dump record, 78 columns wide, has room for
// a call's fields, so a call comes first.
enum WholeRank : int {
  kNotWhole = 0,
  kByBeginning = 1,
  kByValues = 2,
  kDumpByEveryField = 3,
  kCallByEveryField = 4,
};

// "t" is one whole line of a known class as the PBX prints it (see
// KnownLineStart); no repair is tried.
WholeRank WholeLine(std::string_view t, bool dump_mode) {
  std::string call;
  if (t.size() >= 3 && t[0] == ' ' && IsTypeLetter(t[1]) && t[2] == ' ') {
    call = t;
  } else if (t.size() >= 2 && IsTypeLetter(t[0]) && t[1] == ' ') {
    call = " " + std::string(t);  // the leading blank lost: still whole
  }
  if (!call.empty()) {
    records::ChargeRecord r;
    return Column(call, 8) == '|' && BlankAfter(call, kCallLineEnd) &&
                   ParseCallLine(ClassOfLetter(call[1]), call, &r, nullptr)
               ? kCallByEveryField
               : kNotWhole;
  }
  if (StartsWith(t, "Tln ")) {
    const SumLine sum = ParseSumLine(t);
    return sum.extension_ok && sum.values_ok ? kByValues : kNotWhole;
  }
  for (std::string_view prefix : kTextLines) {
    if (StartsWith(t, prefix)) return kByBeginning;
  }
  return dump_mode && !t.empty() && t[0] == ' ' && BlankAfter(t, kDumpLineEnd) && DumpLineReads(t)
             ? kDumpByEveryField
             : kNotWhole;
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
  size_t letter = std::string::npos;  // where the type letter stands
  for (char c : {'G', 'K', 'V'}) {
    const size_t p = TypeLetterAt(line, c);
    if (p != std::string::npos) {
      cls = ClassOfLetter(c);
      letter = p;
    }
  }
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
  if (cls == LineClass::kUnknown && dump_mode && !line.empty() && line[0] == ' ') {
    cls = LineClass::kDumpRecord;
  }
  if (KindOf(cls) != 0) {
    // The type letter goes to column 2, after a blank: in front of a letter
    // in column 1 one is put, a character in front of one in column 2 is
    // blanked.
    if (letter == 0) {
      line.insert(0, " ");
    } else {
      line[0] = ' ';
    }
  }
  if (cls != LineClass::kUnknown) return cls;

  // A call line whose separator stands out of place lost or gained
  // characters at its front on the way. Whatever column 1 then holds, it is
  // blanked: the type letter is in column 2.
  const size_t bar = line.find('|');
  if (bar == std::string::npos) return cls;
  const size_t p = bar + 1;
  if (p >= 3 && p <= 7) {
    line.insert(0, 8 - p, ' ');
    *repaired = true;
    const char type = Column(line, 2);
    if (IsTypeLetter(type)) return ClassOfLetter(type);
    if (line.size() > 48) {
      line[1] = 'G';
      return LineClass::kOutgoing;
    }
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
    line.erase(0, 1);
    *repaired = true;
    const char type = Column(line, 2);
    if (IsTypeLetter(type)) {
      line[0] = ' ';
      return ClassOfLetter(type);
    }
  }
  return cls;
}

char KindOf(LineClass cls) {
  switch (cls) {
    case LineClass::kOutgoing:
      return 'G';
    case LineClass::kIncoming:
      return 'K';
    case LineClass::kTransferred:
      return 'V';
    default:
      return 0;
  }
}

size_t KnownLineStart(std::string_view text, bool dump_mode, size_t from) {
  // The longest of the best checked: a notice or a sum whose end was lost
  // may run into a call behind it, never a call into what follows it.
  size_t best[kCallByEveryField + 1];
  std::fill(std::begin(best), std::end(best), std::string_view::npos);
  for (size_t s = from; s < text.size(); ++s) {
    const WholeRank rank = WholeLine(text.substr(s), dump_mode);
    if (best[rank] == std::string_view::npos) best[rank] = s;
  }
  for (int rank = kCallByEveryField; rank > kNotWhole; --rank) {
    if (best[rank] != std::string_view::npos) return best[rank];
  }
  // A dump header is known only by " Dauer " from its column 2 on; where it
  // began is lost with the noise, and nothing of it but its class is used.
  const size_t dauer = text.find(" Dauer ", from + 1);
  return dauer == std::string_view::npos ? std::string_view::npos : dauer - 1;
}

size_t NoiseBeforeLine(std::string_view line, bool dump_mode) {
  std::string copy(line);
  bool repaired = false;
  const LineClass cls = ClassifyLine(&copy, dump_mode, &repaired);
  bool understood = cls != LineClass::kUnknown;
  if (KindOf(cls) != 0) {
    records::ChargeRecord r;
    understood = ParseCallLine(cls, copy, &r, nullptr);
  } else if (cls == LineClass::kDumpRecord) {
    understood = DumpLineReads(copy);
  } else if (cls == LineClass::kExtensionSum) {
    const SumLine sum = ParseSumLine(copy);
    understood = sum.extension_ok && sum.values_ok;
  }
  if (understood) return 0;
  const size_t start = KnownLineStart(line, dump_mode, 1);
  return start == std::string_view::npos ? 0 : start;
}

bool ParseCallLine(LineClass cls, std::string_view line, records::ChargeRecord* rec,
                   CallTexts* texts) {
  *rec = records::ChargeRecord{};
  rec->marker = 'A';
  const char type = KindOf(cls);
  assert(type != 0 && "ParseCallLine takes call lines only");
  rec->kind = static_cast<uint8_t>(type);
  CallTexts t;
  t.type = type;
  bool ok = Column(line, 2) == type;
  const std::string ext = Columns(line, 4, 6);
  if (ext == "AVA") {
    t.ava = true;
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
  t.number_text = rec->number.empty() ? std::string("[-- privat --]") : rec->number;
  if (type == 'G') {
    bool units_ok = true;
    long units = Field(line, 46, 50, -1, 65535, &units_ok);
    if (!units_ok) ok = false;
    if (units < 0) units = 0;
    rec->units = static_cast<uint16_t>(units);
    t.units_text = Columns(line, 46, 50);
    t.units_value = units;
    long amount = 0;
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
