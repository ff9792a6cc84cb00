/*
 * Reads typed numbers in two steps: an index walks the text against a strict grammar, then the
 * checked characters go to strtol or strtod for the value and the range test. *value is written
 * only on success, so a caller can preset it and a failed attempt leaves it as it was.
 */
#include "config/value_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace config {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The largest magnitude of a Real48: (2 - 2^-39) x 2^126.
double Real48Max() { return std::ldexp(2.0 - std::ldexp(1.0, -39), 126); }

// Skips spaces only; a tab stays and makes the number wrong.
size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

}  // namespace

bool ReadWholeNumber(std::string_view text, long* value) {
  size_t i = SkipBlanks(text, 0);
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  // The first test rejects an empty text or a lone sign, the second anything behind the digits,
  // even a blank ("12 ").
  if (i == digits || i != text.size()) return false;
  const std::string number(text.substr(start));
  // strtol leaves errno alone on success, so an old ERANGE would reject a good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(number.c_str(), &end, 10);
  if (errno == ERANGE || end == nullptr || *end != '\0') return false;
  *value = v;
  return true;
}

bool ReadRealNumber(std::string_view text, double* value) {
  size_t i = SkipBlanks(text, 0);
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t mantissa_digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++mantissa_digits;
  }
  // Digits on both sides of the point count together: "5." and ".5" pass, "." and "-" fail.
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exponent = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == exponent) return false;
  }
  const size_t end_of_number = i;
  if (SkipBlanks(text, i) != text.size()) return false;
  // Only the checked characters reach strtod, so it never sees a form of
  // its own (hexadecimal, infinity, nan).
  const std::string number(text.substr(start, end_of_number - start));
  const double v = std::strtod(number.c_str(), nullptr);
  // "1e999" becomes infinity and fails here; "2e38" is finite but above the limit.
  if (!std::isfinite(v) || std::fabs(v) > Real48Max()) return false;
  *value = v;
  return true;
}

bool ReadRealNumberOrComma(std::string_view text, double* value) {
  if (ReadRealNumber(text, value)) return true;
  std::string with_point(text);
  const size_t comma = with_point.find(',');
  if (comma == std::string::npos) return false;
  // "1.234,5" turns into "1.234.5" and still fails.
  with_point[comma] = '.';
  return ReadRealNumber(with_point, value);
}

}  // namespace config
