// The platform services both programs start with: the terminal as the
// console, the host the program runs on, and extended memory, which this
// platform does not have (saved screens live in ordinary memory).
#pragma once

#include <cstdint>

namespace ui {

// Installs a TerminalConsole on stdin/stdout as the program's console when
// both are terminals. False when they are not (or the terminal cannot be
// set up); nothing is changed then.
bool StartTerminal();

// The host environment. Values as the PC program numbered them; Linux is ours.
enum class HostKind : uint8_t { kMsDos = 0, kOs2 = 1, kWindows = 2, kDesqView = 3, kLinux = 4 };
// Sets the host once at start-up (always Linux here); HostName() (ui/input.h)
// gives the name shown in the title line.
void DetectHost();
HostKind Host();

// Extended memory: there is none. XmsInit finds no driver and, unlike the PC
// program, shows no message; XmsPresent is false and XmsFreeKb 0, so the
// memory window reports it as not available.
bool XmsInit();
bool XmsPresent();
long XmsFreeKb();

// The start-up of the platform services in their order: extended memory,
// host, mouse.
void StartPlatformServices();

}  // namespace ui
