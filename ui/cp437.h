// Code page 437: the one table between the program's CP437 bytes and Unicode.
// All text inside the program and in its files is CP437; literals in the source
// are UTF-8 and become CP437 through Cp(); the terminal gets UTF-8 glyphs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// The glyph of a CP437 byte as a Unicode code point. Control bytes 01h-1Fh and
// 7Fh are the PC's graphic symbols (01h ☺, 1Eh ▲, 7Fh ⌂); 00h is a blank.
char32_t Cp437Glyph(uint8_t byte);

// The CP437 byte for a code point, or 0 when the code point has none.
// Printable ASCII maps to itself; control code points have no byte here.
uint8_t Cp437FromCodePoint(char32_t cp);

// UTF-8 text to CP437 bytes; characters without a CP437 byte become '?'.
std::string Cp(std::string_view utf8);

// CP437 bytes to UTF-8 glyphs (never a control character).
std::string Cp437ToUtf8(std::string_view cp437);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace ui
