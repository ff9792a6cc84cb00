// The DOS error box, which explains a DOS, file or printer result code, the
// mapping of Linux errno values to those codes, and hexadecimal formatting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// Code 0: nothing shown, true. Any other code: the box "DOS - Fehler" with the
// message for the code and the name (CP437), waits for a key, false.
bool DosErrorBox(int code, std::string_view name);

// The DOS code of an errno value; "writing" tells read EIO (100) from write
// EIO (101).
int DosCodeFromErrno(int err, bool writing = false);

std::string HexByte(unsigned value);
std::string HexWord(unsigned value);

}  // namespace ui
