/*
 * Provides the buffered output file, the naming and quoting rules and the progress window that the
 * exports are built on. ExportFile collects bytes in memory and remembers its first error, so
 * callers check Create, write without checking and take the final result from Close. The window
 * functions belong in the order open, finish, close; after a failed create the callers skip finish
 * but still close.
 */
#include "reports/export_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "config/config.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace reports {
namespace {

constexpr size_t kFlushAt = 64 * 1024;

}  // namespace

ExportFile::~ExportFile() {
  if (fd_ >= 0) ::close(fd_);
}

int ExportFile::Create(const std::string& path) {
  // Reusing the object closes the earlier file and discards what is still in its buffer; only
  // Close flushes the rest.
  if (fd_ >= 0) ::close(fd_);
  path_ = path;
  buffer_.clear();
  error_ = 0;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) error_ = ui::DosCodeFromErrno(errno, true, path);
  return error_;
}

void ExportFile::Write(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) return;
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushAt) Flush();
}

void ExportFile::Flush() {
  size_t done = 0;
  while (error_ == 0 && done < buffer_.size()) {
    // The system may take fewer bytes than offered, so the loop goes on from "done" until the
    // buffer is written or an error is set.
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that takes nothing is a full medium.
      error_ = n < 0 ? ui::DosCodeFromErrno(errno, true) : 101;
    }
  }
  // Emptied after a failure as well: the error is kept, and the unwritten bytes are not tried
  // again.
  buffer_.clear();
}

int ExportFile::Close() {
  // Without an open file the error of Create is returned, or 103 if there was none, which includes
  // a second Close after a successful one.
  if (fd_ < 0) return error_ != 0 ? error_ : 103;
  if (error_ == 0) Flush();
  if (::close(fd_) != 0 && error_ == 0) error_ = ui::DosCodeFromErrno(errno, true);
  fd_ = -1;
  return error_;
}

std::string ExportTargetName(std::string_view source, std::string_view extension) {
  const size_t sep = source.find_last_of("/\\");
  const size_t base = sep == std::string_view::npos ? 0 : sep + 1;
  std::string name(source.substr(0, base));
  std::string_view last = source.substr(base);
  // Cuts at the first dot, not the last: "data/juli.alt.geb" with ".TXT" becomes "data/JULI.TXT".
  // A name without a dot is kept whole.
  last = last.substr(0, last.find('.'));
  for (char c : last) name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  name.append(extension);
  return name;
}

std::string QuoteField(std::string_view value, char separator) {
  if (value.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string_view::npos) {
    return std::string(value);
  }
  std::string out = "\"";
  // With ";" as separator, a;"b" comes out as "a;""b""".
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
  // DosErrorBox returns true when the code is 0, so the beep and the closing text appear only
  // after success.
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
