// The DOS error box, which explains a DOS, file or printer result code, the
// mapping of Linux errno values to those codes, and hexadecimal formatting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// Code 0: nothing shown, true. Any other code: BeepLow (always), the box
// "DOS - Fehler" with the message for the code and the name (CP437: a file
// name, or "Printer" for the printer states 501-550), "Weiter mit beliebiger
// Taste...", and a wait for a key or mouse button without time limit (15 s
// under UnattendedBoxes); false.
// The name stands in black on a line of its own above the message, so every
// box about a file names it; the printer's messages hold it in their text.
// The screen is restored before it returns. Codes 2-31 are DOS error codes,
// 100-159 the I/O run time's disk and file-mode codes, 501-550 printer states;
// a code missing from the table is shown with its number.
bool DosErrorBox(int code, std::string_view name);

// While one of these lives, a DOS box closes by itself after 15 seconds, as an
// error hint does: the box comes from the log poll or the reception, not from
// something the user just did, and a program left alone must go on receiving.
class UnattendedBoxes {
 public:
  UnattendedBoxes();
  ~UnattendedBoxes();
  UnattendedBoxes(const UnattendedBoxes&) = delete;
  UnattendedBoxes& operator=(const UnattendedBoxes&) = delete;
};

// The codes of the message table, ascending.
std::vector<int> DosErrorCodes();

// The DOS code of an errno value; "writing" tells read EIO (100) from write
// EIO (101). 0 gives 0.
//   ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3 (path not found); EMFILE, ENFILE 4;
//   EACCES, EPERM, EISDIR, EEXIST, ENOTEMPTY, ETXTBSY 5; ENOMEM 8;
//   ENXIO, ENODEV 21 (drive not ready); EXDEV 17 (not the same device);
//   EAGAIN/EWOULDBLOCK, EBUSY 32 (sharing violation, another program holds a
//   lock); EBADF 103 (file not open); EROFS 150; ENOSPC, EDQUOT, EFBIG 101;
//   EIO 100 reading, 101 writing; anything else 30 reading, 29 writing.
int DosCodeFromErrno(int err, bool writing = false);
// As above, and ENOENT for "path" becomes 3 when the directory part of the
// path does not exist (DOS tells a missing directory from a missing file).
int DosCodeFromErrno(int err, bool writing, std::string_view path);

// Two hexadecimal digits of the low 8 bits; four digits, high byte first.
std::string HexByte(unsigned value);
std::string HexWord(unsigned value);

// Codes of every box shown since the last call, oldest first (for tests).
std::vector<int> TakeShownDosErrors();

}  // namespace ui
