// umsetzer: converts a KOSTLIST charge file into a record log file for direzar.
// It writes its lines to stdout, its error report to stderr, and never takes
// over the terminal screen.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "converter/converter.h"
#include "converter/terminal_output.h"
#include "ui/platform.h"

int main(int argc, char** argv) {
  // A reader that goes away (umsetzer ... | head) must not end the program
  // halfway through the target; lines that cannot be shown are dropped.
  signal(SIGPIPE, SIG_IGN);
  ui::StartPlatformServices();
  std::vector<std::string> parameters(argv + 1, argv + argc);
  converter::TerminalOutput out(STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO);
  return converter::RunConverter(parameters, converter::Today(), out);
}
