/*
 * Turns typed dates, times and whole numbers into small numeric values. The date and time parsers
 * cut the text at its separators and hand the pieces, apart from a four-digit year, to a range
 * check that relies on the number parser. Results are collected in a local record and copied out
 * only after the last part has passed, so a failed call leaves the caller's value untouched.
 */
#include "screen/date_input.h"

namespace screen {
namespace {

constexpr int32_t kLargest = 999999999;

// A range-checked part: the number must be valid and lie in [lo, hi].
bool Part(std::string_view text, int lo, int hi, uint8_t* out) {
  int32_t v = 0;
  if (!ParseWholeNumber(text, &v) || v < lo || v > hi) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

bool ParseWholeNumber(std::string_view text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  int32_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    // Checked before multiplying, so v never passes kLargest. With v = 99999999 the digit 9 still
    // fits, since (999999999 - 9) / 10 is 99999999; with v = 100000000 even a 0 is refused.
    if (v > (kLargest - (c - '0')) / 10) return false;
    v = v * 10 + (c - '0');
  }
  *value = negative ? -v : v;
  return true;
}

bool ParseDate(std::string_view text, TypedDate* date) {
  const size_t dot1 = text.find('.');
  if (dot1 == std::string_view::npos) return false;
  TypedDate d;
  if (!Part(text.substr(0, dot1), 1, 31, &d.day)) return false;
  text.remove_prefix(dot1 + 1);
  const size_t dot2 = text.find('.');
  if (dot2 == std::string_view::npos) return false;
  if (!Part(text.substr(0, dot2), 1, 12, &d.month)) return false;
  text.remove_prefix(dot2 + 1);
  // A year of four digits names the year itself; the record keeps two, which
  // read as 1980-2079, so only those years can be typed that way.
  std::string_view year = text;
  while (!year.empty() && year.back() == ' ') year.remove_suffix(1);
  int32_t full = 0;
  if (year.size() == 4 && year.find_first_not_of("0123456789") == std::string_view::npos) {
    if (!ParseWholeNumber(year, &full) || full < 1980 || full > 2079) return false;
    d.year = static_cast<uint8_t>(full % 100);
  } else if (!Part(text.substr(0, 2), 0, 99, &d.year)) {
    return false;
  }
  *date = d;
  return true;
}

bool ParseTime(std::string_view text, TypedTime* time) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  TypedTime t;
  if (!Part(text.substr(0, colon), 0, 23, &t.hour)) return false;
  text.remove_prefix(colon + 1);
  // Text behind these two characters is ignored: "12:30:45" gives minute 30. After a final ":" the
  // part is empty and fails.
  if (!Part(text.substr(0, 2), 0, 59, &t.minute)) return false;
  *time = t;
  return true;
}

}  // namespace screen
