// What the export files have in common: the file written front to back with
// its first error kept, the names of the files created, the quoting of text
// fields, and the window every export shows its progress in.
#pragma once

#include <string>
#include <string_view>

#include "reports/replacing_file.h"

namespace reports {

// The encoding of the text exports: CP437, the program's own, unless the
// environment variable DIREZAR_EXPORT_ENCODING says "utf8" (or "utf-8", in
// any case) for today's spreadsheets. dBase tables are always CP437.
enum class TextEncoding { kCp437, kUtf8 };
TextEncoding ExportTextEncoding();

// A text export file: it replaces the file of its name whole when it is
// closed without error, and leaves it as it was otherwise (see
// replacing_file.h). Lines are given in CP437 and written in "encoding";
// in UTF-8 control bytes (TAB, CR, LF) stay as they are. The first failure
// of creating, writing, syncing or renaming is kept as a DOS code
// (ui/dos_error.h); later writes are dropped. Not copyable; the destructor
// gives up a file not closed.
class ExportFile {
 public:
  ExportFile() = default;
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // Starts the file that replaces "path". Returns the DOS result, 0 when the
  // export can be written.
  int Create(const std::string& path, TextEncoding encoding = TextEncoding::kCp437);
  void Write(std::string_view cp437);
  // Puts the file in place; returns the first error of the file's life (0:
  // "path" holds every byte). Safe to call when Create failed.
  int Close();

 private:
  ReplacingFile file_;
  TextEncoding encoding_ = TextEncoding::kCp437;
  std::string converted_;
};

// The name of a file an export creates from "source" (a charge file name or
// the directory's base name): the directories as given, then the last path
// component up to its first "." in capitals (ASCII letters only, so a name
// in any encoding keeps its bytes), then "extension" (".TXT", ".DBF", ".TLB").
// "/" and "\" both separate directories.
std::string ExportTargetName(std::string_view source, std::string_view extension);

// A field of a delimited text line: as it is, or, when it holds the
// separator, a double quote, CR or LF, enclosed in double quotes with every
// double quote doubled, so no value can shift a column or break a line.
std::string QuoteField(std::string_view value, char separator);

// The window of an export. Open: pointer hidden, screen saved, the window
// (16,3)-(65,22) black on light grey with "title" (UTF-8), an empty line and
// "Erzeuge: " with "shown_name" (CP437). Finish: "C" and, with "line_ends",
// two line ends; then the DOS error box for "code" with "shown_name"; without
// error a high beep when the sound is on and "done_text" (UTF-8); then a key
// or 15 seconds. Close puts the screen back.
void OpenExportWindow(const char* title_utf8, std::string_view shown_name);
void FinishExportWindow(int code, std::string_view shown_name, bool line_ends,
                        const char* done_text_utf8);
void CloseExportWindow();

// Texts shown when an export ends well.
inline constexpr const char* kExportDone = "Export abgeschlossen.";
inline constexpr const char* kConversionDone = "Konvertierung abgeschlossen.";

}  // namespace reports
