// The exports of the number directory, each named by DirectoryBaseName:
//
//   .TXT  one line per entry: code, name text, number, joined by ";" or TAB
//         (values holding the separator, a double quote, CR or LF quoted);
//   .TLB  the phone book of the PBX maker's software, version 2.0:
//           [Telefonbuch]
//           name;;;number;code;        (code k + 99 for part 1, 0 for part 2)
//           [Ende Telefonbuch]
//         a ";" inside a name or number becomes ",", control bytes blanks;
//   .DBF  dBase III with KWZ C4, RUFNUMMER C25, TEILNEHMER C30.
//
// Lines end in CR LF; the text and .TLB files are CP437 or, as the charge
// text export, UTF-8 (ExportTextEncoding). Only entries with a number are exported, in index
// order: entries 1-200 when LoadedParts is 1, 1-400 when it is 3, 201-400
// when it is 2. The code of entry k is "#" and k + 99 in part 1, "i" and
// k + 99 in part 2.
#pragma once

#include <string>
#include <vector>

namespace reports {

// The entries exported, in order.
std::vector<int> ExportedEntries();
// "#100" ... "#299", "i300" ... "i499".
std::string EntryCodeText(int k);

// The lines of the files, without line ends (CP437).
std::string DirectoryTextLine(int k, char separator);
std::string DirectoryTlbLine(int k);

// The exports with their windows ("Kurzwahlexport in Text", "... nach *.TLB",
// "... nach dBase"). True when the export ran to its end (an error while
// writing has then been reported); false when the file could not be created
// or no memory was left, so the menu stays.
bool ExportDirectoryText(char separator);
bool ExportDirectoryTlb();
bool ExportDirectoryDbase();

}  // namespace reports
