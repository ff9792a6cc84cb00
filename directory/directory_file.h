// The directory files: part 1 in a .KWZ file (the file format of the PBX's
// configuration software), part 2 in a .KW2 file beside it, and the loading
// and saving of both with their texts and questions.
//
// .KWZ file, byte-oriented, no record structure (h = header length):
//   OFFSET      SIZE      DESCRIPTION
//   0           h + 1     header text, then one zero byte
//   h + 1       200 x 25  number fields of entries 1-200
//   h + 5001    200 x 39  name fields of entries 1-200
//   h + 12801   240       LocalBarredBlock
// .KW2 file: 200 number fields of entries 201-400, then their 200 name fields
// (12,800 bytes; no header, no block).
//
// Number field (25 bytes): the digits, one zero byte, 0FFh up to and including
// byte 24, a zero byte as byte 25. Read back: blanks dropped, the bytes before
// the first zero byte (at most 16); no zero byte at all gives an empty number.
// Name field (39 bytes): the stored name (text and its zero byte), then 0FFh.
// Read back: the bytes up to and including the first zero byte; no zero byte
// gives an empty name. Both files carry the read-only attribute (the owner's
// write bit cleared) after they have been read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "directory/directory.h"

namespace directory {

constexpr size_t kNumberFieldSize = 25;
constexpr size_t kNameFieldSize = 39;
constexpr size_t kPartEntries = 200;
constexpr size_t kKw2Size = kPartEntries * (kNumberFieldSize + kNameFieldSize);  // 12,800
// Size of a .KWZ file with a header of h characters.
constexpr size_t KwzSize(size_t h) { return h + 1 + kKw2Size + kLocalBarredSize; }

// The .KWZ header this system writes for a PBX type (0-3); type 0 for others.
std::string KwzHeaderFor(int pbx_type);

// --- Field codec ---------------------------------------------------------------
// REQUIRES: "out" has room for the field. The number is cut to 16 characters,
// a name text to 29; a non-empty stored name always gets its zero byte.
void EncodeNumberField(std::string_view number, uint8_t* out);
void EncodeNameField(std::string_view stored_name, uint8_t* out);
std::string DecodeNumberField(const uint8_t* field);
std::string DecodeNameField(const uint8_t* field);

// --- Whole files ---------------------------------------------------------------
// The bytes of the .KWZ file of "dir": its KwzHeader (cut to 30), entries
// 1-200 and LocalBarredBlock, or the 40 blank groups instead of the block when
// "with_block" is false (part 1 was never read from a file).
std::string EncodeKwz(const Directory& dir, bool with_block);
// The bytes of the .KW2 file of "dir": entries 201-400.
std::string EncodeKw2(const Directory& dir);
// The 240-byte block of a .KWZ file written while part 1 was not loaded:
// 40 groups of five blanks and one zero byte.
std::string BlankLocalBarredBlock();

// Fills entries 201-206 with the built-in part 2 and empties 207-400.
void SetBuiltInPart2(Directory& dir);

// --- Loading and saving --------------------------------------------------------
// The configuration values the directory files follow; the caller takes them
// from the configuration.
struct DirectorySettings {
  int PbxType = 0;     // the PBX type, whose header a new .KWZ file gets
  bool Sound = false;  // questions and the end of a save beep
};

// At start-up, after the configuration: takes the directory's heap block
// (error hint 100 and no usable part when the heap cannot give it), lets the
// user pick the .KWZ file (file selection over "*.KWZ", read-only files
// included), then reads both parts as LoadDirectoryFiles does. Progress goes
// to the current window.
void LoadDirectory(const DirectorySettings& settings);
// Reads the directory for the name the file selection gave: "" (no file) or
// the ESC text (cancelled) start part 1 empty under the base name "DIREZAR"
// with error hint 6. A file that cannot be read completely is reported in the
// DOS error box; its part is then not marked usable and its entries stay
// empty. No .KW2 file gives the built-in part 2 without a message. Clears
// Dir() first; LoadedParts tells which parts came through.
void LoadDirectoryFiles(std::string_view chosen, const DirectorySettings& settings);

// Writes the changed parts after the user's confirmation, in the window
// "Kurzwahl/Telefonbuch speichern". A part that was written has its change
// flag cleared; a part that could not be written keeps it and the old file
// stays as it was.
void SaveDirectory(const DirectorySettings& settings);

}  // namespace directory
