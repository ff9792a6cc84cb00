/*
 * Owns the program's one console: TheConsole aborts when none is set, and a reference from it is
 * valid only until the next SetConsole.
 */
#include "ui/console.h"

#include <cstdio>
#include <cstdlib>

namespace ui {
namespace {
std::unique_ptr<Console> g_console;
}

Console& TheConsole() {
  if (!g_console) {
    std::fputs("direzar: no console\n", stderr);
    std::abort();
  }
  return *g_console;
}

void SetConsole(std::unique_ptr<Console> console) { g_console = std::move(console); }
bool HasConsole() { return g_console != nullptr; }

}  // namespace ui
