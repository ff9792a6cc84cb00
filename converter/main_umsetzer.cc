// umsetzer: converts a KOSTLIST charge file into a record log file for direzar.
#include <unistd.h>

#include <string>
#include <vector>

#include "converter/converter.h"
#include "converter/terminal_output.h"

int main(int argc, char** argv) {
  std::vector<std::string> parameters(argv + 1, argv + argc);
  converter::TerminalOutput out(STDOUT_FILENO, STDIN_FILENO);
  return converter::RunConverter(parameters, converter::Today(), out);
}
