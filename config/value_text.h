// Numbers typed by the user into the settings screens and editors. A text is
// read the way the numbers of DIREZAR.DAT were always entered: decimal, with
// leading blanks and a sign allowed; anything else in the text makes it wrong
// input. No hexadecimal forms, no "inf" or "nan": every accepted real fits a
// Real48, so what is stored is what the user sees.
#pragma once

#include <string_view>

namespace config {

// A whole decimal number: blanks, an optional sign, digits, nothing behind
// them. False (and *value untouched) for anything else, also for a value
// outside the range of long.
bool ReadWholeNumber(std::string_view text, long* value);

// A real number: blanks, an optional sign, digits with an optional point and
// fraction, an optional exponent (E or e, a sign, digits); trailing blanks
// are allowed. False for any other text and for a value that a Real48 cannot
// hold (beyond about 1.7e38); values too small for a Real48 read as 0.
bool ReadRealNumber(std::string_view text, double* value);

// ReadRealNumber, and when that fails the same text with its first comma
// replaced by a point (so "0,15" reads as 0.15, while "1,2,3" stays wrong).
bool ReadRealNumberOrComma(std::string_view text, double* value);

}  // namespace config
