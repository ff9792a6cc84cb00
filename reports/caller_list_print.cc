/*
 * Prints the caller list and the two directory parts as pages of indented text. Each printout
 * opens the printer, counts its lines against PageLength to place the form feeds, and ends in
 * Finish, which closes the printer and reports the result. PrintDirectory picks the part, asking
 * by key or mouse when both are loaded, and runs each part as a printout of its own.
 */
#include "reports/caller_list_print.h"

#include <cstdio>
#include <string>

#include "config/config.h"
#include "directory/directory.h"
#include "directory/caller_list.h"
#include "reports/caller_lines.h"
#include "reports/printer.h"
#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/input.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace reports {
namespace {

constexpr const char* kIndent = "    ";

bool Open() {
  // A configured port 1 is passed on as 0.
  const int code = PrinterOpen(config::Cfg().PrinterPort - 1);
  if (code == 0) return true;
  ui::DosErrorBox(code, PrinterLabel());
  return false;
}

// The end of a printout: a form feed unless the page is empty, the result
// of the whole printout, the beep.
bool Finish(int count) {
  // The count is 1 only when PrintPart has just broken a page and sent nothing but its blank line;
  // the caller list resumes at 4, so it ends with a form feed in every case.
  if (count > 1) PrinterFormFeed();
  const int result = PrinterClose();
  if (!ui::DosErrorBox(result, kPrinterLabel)) return false;
  if (config::Cfg().Sound) ui::BeepHigh();
  return true;
}

std::string Today() {
  ui::ClockTime t;
  if (ui::HasConsole()) t = ui::TheConsole().Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.day, t.month, t.year);
  return buf;
}

void CallerHeader() {
  PrinterLine(kIndent + ui::Cp(kCallerHeaderUtf8));
  PrinterLine(kIndent + CallerRule());
}

bool PrintPart(int part) {
  if (!Open()) return false;
  // Three lines precede the entries, so with a PageLength of 60 the first page takes 57 of them;
  // later pages start at 1 for their blank line and take 59.
  int count = 3;
  PrinterLine();
  PrinterLine(std::string(kIndent) + "         K U R Z W A H L V E R Z E I C H N I S    (Teil " +
              std::to_string(part) + ")");
  PrinterLine(kIndent + std::string(68, '-'));
  const directory::Directory& dir = directory::Dir();
  const int first = part == 1 ? directory::kPart1First : directory::kPart2First;
  const int last = part == 1 ? directory::kPart1Last : directory::kPart2Last;
  for (int k = first; k <= last; ++k) {
    const directory::DirectoryEntry& e = dir.Entry(k);
    // Entries without a number are neither printed nor counted.
    if (e.Number.empty()) continue;
    std::string name(directory::NameText(e));
    if (name.size() < 33) name.append(33 - name.size(), ' ');
    char code[8];
    std::snprintf(code, sizeof code, "%3d", directory::EntryCode(k));
    std::string number = e.Number;
    if (number.size() < 25) number.insert(0, 25 - number.size(), ' ');
    PrinterLine(kIndent + std::string(part == 1 ? "  #" : "   ") + code + " - " + name + " - " +
                number);
    if (++count == config::Cfg().PageLength) {
      PrinterFormFeed();
      PrinterLine();
      count = 1;
    }
  }
  return Finish(count);
}

}  // namespace

void PrintCallerList() {
  const directory::CallerList& list = directory::Callers();
  if (list.CallerCount == 0) return;
  if (!Open()) return;
  // One more than the six lines sent before the first caller: with a PageLength of 60 the first
  // page takes 53 callers, later ones 56.
  int count = 7;
  PrinterLine();
  PrinterLine(std::string(kIndent) + "         A n r u f e r l i s t e   v o m  :  " + Today());
  PrinterLine(kIndent + std::string(68, '-'));
  PrinterLine();
  CallerHeader();
  for (int i = 1; i <= list.CallerCount; ++i) {
    PrinterLine(kIndent + CallerLine(i, list.Entry(i), 4));
    // A page length the lines never reach (0 among them) gives no breaks.
    if (++count == config::Cfg().PageLength) {
      PrinterFormFeed();
      PrinterLine();
      CallerHeader();
      count = 4;
    }
  }
  Finish(count);
}

void PrintDirectory() {
  ui::ClrScr();
  ui::NewLine();
  const int parts = directory::Dir().LoadedParts;
  if (parts == directory::kNoPart) {
    ui::WriteLineCentered(ui::Cp("Keine Kurzwahl gefunden"));
    return;
  }
  if (parts == directory::kPart1 || parts == directory::kPart2) {
    PrintPart(parts);
    return;
  }
  ui::WriteLn(ui::Cp("   [1] - 1. Teil für Anlage"));
  ui::WriteLn(ui::Cp("   [2] - 2. Teil intern"));
  ui::WriteLn(ui::Cp("   [x] - beide Teile"));
  ui::NewLine();
  ui::Write(ui::Cp("   ESC - abbrechen"));
  // Stays 0 until something is chosen. Any key other than 1, 2 or X, ESC included, ends the loop
  // and prints nothing, which is why the right button stands in as Enter.
  ui::Key key = 0;
  for (;;) {
    if (ui::MousePressed(ui::MouseButton::kButtonRight)) {
      key = ui::kEnter;
      break;
    }
    if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
      const int c0 = ui::MouseCol() - 1, r0 = ui::MouseRow() - 1;
      if (c0 >= 18 && c0 <= 62) {
        if (r0 == 8) key = '1';
        if (r0 == 9) key = '2';
        if (r0 == 10) key = 'X';
        if (r0 == 12) key = ui::kEnter;
      }
      // A left click beside the menu lines leaves the key at 0, and the polling goes on.
      if (key != 0) break;
      continue;
    }
    if (ui::KeyPressed()) {
      key = ui::UpperKey(ui::ReadKey());
      break;
    }
    ui::ReleaseTimeSlice();
  }
  if (key == '1' || key == 'X') {
    // If the first part fails, the second is not attempted.
    if (!PrintPart(1)) return;
  }
  if (key == '2' || key == 'X') PrintPart(2);
}

}  // namespace reports
