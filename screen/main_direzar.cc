// The program DIREZAR: starts the platform services and the terminal, then
// runs the main block, which ends the program itself.
#include <cstdio>

#include "screen/program_main.h"
#include "ui/platform.h"

int main(int argc, char** argv) {
  ui::StartPlatformServices();
  if (!ui::StartTerminal()) {
    std::fprintf(stderr, "direzar: Terminal an Ein- und Ausgabe erforderlich\n");
    return 1;
  }
  screen::Main(argc, argv);
}
