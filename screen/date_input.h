// Dates and times as the user types them into the filter and split menus:
// "DD.MM.JJ" and "HH:MM", each part a whole decimal number checked against its
// range. Pure text parsing; nothing is shown.
#pragma once

#include <cstdint>
#include <string_view>

namespace screen {

// Reads "text" as a whole decimal number: leading blanks are skipped, one sign
// is allowed, then at least one digit and nothing else. False for anything
// else and for values beyond ±999999999, so no input can overflow.
bool ParseWholeNumber(std::string_view text, int32_t* value);

struct TypedDate {
  uint8_t day = 0, month = 0, year = 0;  // year: two digits, 0-99
};
// "DD.MM.JJ": the day before the first ".", 1-31; the month before the next
// ".", 1-12; the year from the next two characters only, 0-99. A year of
// exactly four digits (trailing blanks aside) is that year: 1980-2079 give
// their last two digits (5.3.1997 gives 97), any other fails. A missing "."
// leaves an empty part, which fails. False on any fault.
bool ParseDate(std::string_view text, TypedDate* date);

struct TypedTime {
  uint8_t hour = 0, minute = 0;
};
// "HH:MM": the hour before the first ":", 0-23; the minute from the next two
// characters, 0-59. False on any fault.
bool ParseTime(std::string_view text, TypedTime* time);

}  // namespace screen
