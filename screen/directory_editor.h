// The window "Kurzwahlverzeichnis": the directory around the entry that
// matches a telephone number, in which the number is assigned to an entry and
// entries are named, moved, widened to wildcards and given projects.
#pragma once

#include <string_view>

namespace screen {

// Opens the editor for a number (CP437 text, at most 25 characters count),
// as the caller list does. A number of fewer than two characters gives hint
// [15] and opens nothing; without a usable directory part nothing opens.
// On return every record's directory index has been renewed and the records
// priced again.
void EditDirectory(std::string_view number);

// The same for visible record k of the list: the number given is the leading
// run of digits of the record's number.
void EditDirectoryForRecord(int k);

}  // namespace screen
