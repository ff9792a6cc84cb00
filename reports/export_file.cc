/*
 * Supplies the steps the exports share: choosing an encoding, naming the target, quoting fields,
 * writing through a replacing file and framing the run with a window. Create fixes the encoding
 * that later Writes consult, and Close commits the file, so the calls belong in that order. The
 * window functions likewise run as open, finish, close, with the code from Close handed to the
 * finish.
 */
#include "reports/export_file.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>

#include "config/config.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace reports {

TextEncoding ExportTextEncoding() {
  const char* value = std::getenv("DIREZAR_EXPORT_ENCODING");
  // An unset variable comes back as null, which strcasecmp must not receive, so the null test
  // stands first.
  if (value != nullptr && (::strcasecmp(value, "utf8") == 0 || ::strcasecmp(value, "utf-8") == 0)) {
    return TextEncoding::kUtf8;
  }
  return TextEncoding::kCp437;
}

int ExportFile::Create(const std::string& path, TextEncoding encoding) {
  encoding_ = encoding;
  return file_.Create(path);
}

void ExportFile::Write(std::string_view cp437) {
  if (encoding_ == TextEncoding::kCp437) {
    file_.Write(cp437);
    return;
  }
  // The glyph table gives symbols for the control bytes; in a text file
  // they are the separators and line ends.
  converted_.clear();
  for (char ch : cp437) {
    // Where char is signed, 81h would be negative and pass the ASCII test below without this cast.
    const uint8_t b = static_cast<uint8_t>(ch);
    if (b < 0x80) converted_.push_back(ch);
    else ui::AppendUtf8(converted_, ui::Cp437Glyph(b));
  }
  file_.Write(converted_);
}

int ExportFile::Close() { return file_.Commit(); }

// With "data/mai.old.geb" and ".TXT", sep is 4 and base 5; "mai.old.geb" is cut at its first dot,
// giving "data/MAI.TXT". The directory part keeps its case.
std::string ExportTargetName(std::string_view source, std::string_view extension) {
  const size_t sep = source.find_last_of("/\\");
  const size_t base = sep == std::string_view::npos ? 0 : sep + 1;
  std::string name(source.substr(0, base));
  std::string_view last = source.substr(base);
  last = last.substr(0, last.find('.'));
  for (char c : last) name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  name.append(extension);
  return name;
}

std::string QuoteField(std::string_view value, char separator) {
  if (value.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string_view::npos) {
    return std::string(value);
  }
  // With ";" as separator, a"b becomes "a""b", while a plain ab has already been returned
  // unquoted.
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

void OpenExportWindow(const char* title_utf8, std::string_view shown_name) {
  ui::MouseHide();
  ui::SaveScreen();
  ui::MouseShow();
  ui::OpenWindow(0, 15, 16, 3, 65, 22, ui::WindowStyle::kPlain, ui::Cp(title_utf8));
  ui::SetCursorVisible(false);
  ui::NewLine();
  ui::Write(ui::Cp("Erzeuge: "));
  ui::Write(shown_name);
  ui::NewLine();
}

void FinishExportWindow(int code, std::string_view shown_name, bool line_ends,
                        const char* done_text_utf8) {
  ui::Write("C");
  if (line_ends) {
    ui::NewLine();
    ui::NewLine();
  }
  if (ui::DosErrorBox(code, shown_name)) {
    if (config::Cfg().Sound) ui::BeepHigh();
    ui::Write(ui::Cp(done_text_utf8));
  }
  ui::WaitKeyOrTimeout(15);
}

void CloseExportWindow() {
  ui::CloseModalWindow();
}

}  // namespace reports
