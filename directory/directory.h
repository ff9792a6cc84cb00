// The number directory: 400 entries that name telephone numbers, and the
// lookup of a number in it. Entries 1-200 (part 1) are the PBX's speed-dial
// memory, kept in a .KWZ file; entries 201-400 (part 2) are this system's own
// extension, kept in a .KW2 file beside it (file formats: directory_file.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace directory {

constexpr int kEntryCount = 400;
constexpr int kPart1First = 1, kPart1Last = 200;
constexpr int kPart2First = 201, kPart2Last = 400;
constexpr size_t kNumberCapacity = 16;  // Number is a string[16]
constexpr size_t kNameCapacity = 30;    // Name is a string[30]: text and its zero byte
constexpr size_t kNameTextMax = 29;     // longest name text
constexpr size_t kHeaderMax = 30;       // longest KwzHeader
constexpr size_t kBaseNameMax = 40;     // DirectoryBaseName is a string[40]
constexpr size_t kLocalBarredSize = 240;

// One entry. Both strings are CP437.
struct DirectoryEntry {
  // Digits of the telephone number; in part 2 the letter x stands for any
  // digit. Empty: the entry is free. At most 16 characters.
  std::string Number;
  // The stored name: the name text followed by one zero byte, which belongs
  // to the stored string and is never shown. "" and "\0" both mean no name
  // (they differ only in how the name field is written to the file).
  std::string Name;
};

// The text of a stored name: the bytes before its first zero byte.
std::string_view NameText(const DirectoryEntry& entry);
// Stores the first 29 characters of "text" followed by the zero byte.
void SetNameText(DirectoryEntry& entry, std::string_view text);
// True when the entry has no number and no name text.
bool IsEmptyEntry(const DirectoryEntry& entry);

// Which parts are usable (LoadedParts).
enum LoadedPartsValue : int { kNoPart = 0, kPart1 = 1, kPart2 = 2, kBothParts = 3 };

struct Directory {
  // Entries 1-400; index 0 is unused so that entry k is entries[k].
  std::array<DirectoryEntry, kEntryCount + 1> entries;
  int LoadedParts = kNoPart;        // bit 0: part 1 usable, bit 1: part 2 usable
  std::string DirectoryBaseName;    // file name without extension, as named on disk
  std::string KwzHeader;            // header text of the .KWZ file (at most 30)
  // The PBX's local-area and barred numbers, carried unchanged from the .KWZ
  // file read to the next .KWZ file written.
  std::array<uint8_t, kLocalBarredSize> LocalBarredBlock{};
  bool Part1Changed = false;        // entries 1-200 edited since the last save
  bool Part2Changed = false;        // entries 201-400 edited since the last save

  // REQUIRES: 1 <= k <= 400.
  DirectoryEntry& Entry(int k);
  const DirectoryEntry& Entry(int k) const;
};

// The one directory of the program.
Directory& Dir();
// Puts the directory back to its start state: all entries empty, no part
// loaded, no base name, header and block cleared, no change flags, its heap
// block given back (tests).
void ResetDirectory();

// The directory occupies one block of program heap, 400 entries of 48 bytes.
constexpr size_t kDirectoryBlockBytes = 400 * 48;
// Takes that block through the heap-error handler (which shows hint 270 when
// the heap cannot give it); false then. True at once when it is held already.
bool AllocateDirectory();
// Gives the block back and resets the directory (program end).
void ReleaseDirectory();

// True for entries 1-200, whose code is shown as "#" and entry + 99.
inline bool InPart1(int k) { return k >= kPart1First && k <= kPart1Last; }
// The code under which entry k is shown: 100-299 for part 1 (with "#"),
// 300-499 for part 2 (without).
inline int EntryCode(int k) { return k + 99; }
// The entries usable for a LoadedParts value: 1 -> 1..200, 2 -> 201..400,
// 3 -> 1..400. False (and first > last) when no part is usable.
bool UsableRange(int loaded_parts, int* first, int* last);
// Marks the part of entry k as changed (Part1Changed or Part2Changed).
void MarkChanged(int k);

// The result of LookupNumber.
struct Lookup {
  bool found = false;
  int index = 1;          // the matching entry; 1 when nothing matched (ignore it then)
  std::string wildcards;  // input characters matched by x, in input order (at most 16)
};

// Finds the entry of a telephone number among the usable entries of Dir().
// Only the first 16 characters of "number" count. Leading "0" (and, in the
// input, blanks) are ignored while more than one character is left; an entry
// matches every input that ends with its digits, an x matching any character.
// Entries are tried in ascending order and the first match wins.
Lookup LookupNumber(std::string_view number);
// The same over an explicit directory (tests, and callers holding a copy).
Lookup LookupNumber(const Directory& dir, std::string_view number);

// The text shown for a matched number in a column of "width" (23 in the
// caller list, 20 in the record list): the name text cut to
// width - 3 - n characters (n = number of wildcard digits), followed by "-"
// and the wildcard digits when there are any.
std::string DisplayName(int index, std::string_view wildcards, int width);
std::string DisplayName(const Directory& dir, int index, std::string_view wildcards, int width);

}  // namespace directory
