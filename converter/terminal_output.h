// The converter's lines on a terminal or in a pipe: CP437 text becomes UTF-8,
// bright text is bold on a terminal and plain text elsewhere, the beep is the
// terminal bell, and the key wait reads one key only where stdin is a terminal.
#pragma once

#include <string_view>

#include "converter/converter.h"

namespace converter {

class TerminalOutput : public ConverterOutput {
 public:
  // "out_fd" receives the text; keys are read from "in_fd". Neither is closed.
  TerminalOutput(int out_fd, int in_fd);

  void Write(std::string_view cp437, bool bright) override;
  void NewLine() override;
  void ClearScreen() override;
  void Beep() override;
  void WaitKey() override;

 private:
  void Put(std::string_view bytes);

  int out_fd_, in_fd_;
  bool out_is_terminal_, in_is_terminal_;
};

}  // namespace converter
