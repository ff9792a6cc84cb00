// The text of the caller list's lines, shared by the caller list view and its
// printout. CP437.
#pragma once

#include <string>

#include "directory/caller_list.h"

namespace reports {

// The caller column, 20 characters: with number assignment the directory's
// name for the number (as shown in a 23-column field), else the number, both
// right-aligned; " Rufnummer unbekannt" for a caller without number when
// assignment is on, 20 blanks when it is off.
std::string CallerText(const directory::CallerEntry& entry);

// Line of entry i: its number in "number_width" columns (2 on screen, 4 on
// paper), the subscriber's name in 6, the date as D.MM.YYYY with the day in
// 2 columns, the time, and the caller column.
std::string CallerLine(int i, const directory::CallerEntry& entry, int number_width);

// The column header and the rule below it (two blanks and 52 characters ─).
extern const char* const kCallerHeaderUtf8;
std::string CallerRule();

}  // namespace reports
