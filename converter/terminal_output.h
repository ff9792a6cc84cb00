// The converter's lines on a terminal or in a pipe: CP437 text becomes UTF-8,
// bright text is bold on a terminal and plain text elsewhere, the error report
// goes to its own descriptor (standard error) with the terminal bell as the
// beep, and the key wait reads one key only where stdin is a terminal.
#pragma once

#include <string_view>

#include "converter/converter.h"

namespace converter {

class TerminalOutput : public ConverterOutput {
 public:
  // "out_fd" receives the text, "err_fd" the error report; keys are read
  // from "in_fd". None is closed.
  TerminalOutput(int out_fd, int err_fd, int in_fd);

  void Write(std::string_view cp437, bool bright) override;
  void NewLine() override;
  void ClearScreen() override;
  void Beep() override;
  void ErrorLine(std::string_view cp437) override;
  void WaitKey() override;

 private:
  static void Put(int fd, std::string_view bytes);

  int out_fd_, err_fd_, in_fd_;
  bool out_is_terminal_, err_is_terminal_, in_is_terminal_;
  // Text has gone out since the last line end, so an error line first ends it.
  bool line_open_ = false;
};

}  // namespace converter
