// File selection "File-Auswahl" over the files of a directory matching a
// wildcard pattern, and the small file-name helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// DOS search attributes the callers pass.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrArchive = 0x20;

// The text SelectFile returns when the user cancels: one ESC character.
inline const std::string kSelectCancelled = "\x1b";

// Lists the regular files matching "pattern" (a DOS wildcard, matched without
// regard to case; it may name a directory) and lets the user choose one.
// Returns the chosen name, "" when none matched, kSelectCancelled on Esc.
std::string SelectFile(std::string_view pattern, uint8_t attributes);
// The DOS search result of the last SelectFile (18 after a search that found
// nothing, 0 after Esc).
int LastSearchResult();

// Cuts a file name to its base name (before the first ".", after the last
// directory separator "/" or "\", after a drive "C:"); false and hint 305 when
// the base name is longer than 8 characters.
bool CheckBaseName(std::string& name);

// Upper-cases ASCII letters and the CP437 umlauts ä ö ü.
std::string UpperCaseGerman(std::string_view text);

}  // namespace ui
