/*
 * Installs the terminal as the console and answers the host and extended-memory queries with fixed
 * values; g_host already starts as kLinux, so Host() gives the same answer before and after
 * DetectHost.
 */
#include "ui/platform.h"

#include <unistd.h>

#include "ui/console.h"
#include "ui/input.h"
#include "ui/terminal_console.h"

namespace ui {
namespace {
HostKind g_host = HostKind::kLinux;
}

bool StartTerminal() {
  auto console = TerminalConsole::Open(STDIN_FILENO, STDOUT_FILENO);
  if (!console) return false;
  SetConsole(std::move(console));
  return true;
}

void DetectHost() { g_host = HostKind::kLinux; }
HostKind Host() { return g_host; }

bool XmsInit() { return false; }
bool XmsPresent() { return false; }
long XmsFreeKb() { return 0; }

void StartPlatformServices() {
  XmsInit();
  DetectHost();
  MouseInit();
}

}  // namespace ui
