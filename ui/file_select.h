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

// The list holds at most this many files; further matches are left out.
constexpr int kMaxFileEntries = 350;

// Lists the regular files matching "pattern" (a DOS wildcard with "*" and "?",
// matched without regard to case; a "C:" drive is dropped; it may name a
// directory, separated by "/" or "\") in the window "File-Auswahl", in name
// order, and lets the user choose one. Files without the owner's write bit
// (read-only) are listed only when "attributes" holds kAttrReadOnly; hidden
// files (a leading ".") and directories never. One match is taken without a
// window. Returns the chosen name, prefixed with the pattern's directory in
// the user's spelling ("\" given as "/"); "" when none matched;
// kSelectCancelled on Esc.
std::string SelectFile(std::string_view pattern, uint8_t attributes);
// The DOS search result of the last SelectFile (18 after a search that found
// nothing, 0 after Esc).
int LastSearchResult();

// Cuts a file name to its base name: the part after the last directory
// separator ("/" or "\") and after a drive "C:", up to its first "."; false
// and hint 305 when the base name is longer than 8 characters (the name is
// cut either way).
bool CheckBaseName(std::string& name);

// Upper-cases ASCII letters and the CP437 umlauts ä ö ü.
std::string UpperCaseGerman(std::string_view text);

}  // namespace ui
