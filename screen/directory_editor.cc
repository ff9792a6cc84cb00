/*
 * Shows the directory in a window and edits its entries in place. Both entry points lead to Run,
 * which looks the number up, puts the cursor on the match and then loops: draw the page, wait for
 * a key, let Key carry it out. Entries are changed directly in Dir() and reported with
 * MarkChanged, while their projects sit in the Config and are reported with ConfigChanged. Closing
 * the window does not undo anything; it renews the records' links to the directory and rebuilds
 * the list.
 */
#include "screen/directory_editor.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_file.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "screen/editor_text.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/input_window.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

using directory::Dir;
using directory::DirectoryEntry;

constexpr int kHintNoValidNumber = 15;
constexpr int kHintWildcardPart1 = 16;
constexpr int kHintProjectLimit = 250;
constexpr size_t kGivenNumberMax = 25;
constexpr int kBrown = 6;
constexpr int kLightGrey = 7;

// The editor's state while its window is open.
struct Editor {
  std::string given;      // the number to assign (Ins)
  int first = 1, last = 0;  // the usable entries
  int cursor = 1, top = 1, bottom = 1;
  int h = 10;             // entries shown are top..top+h
  DirectoryEntry clip;    // Ctrl+C / Ctrl+V, with its project
  int clip_project = 0;
};

// The project is kept by entry index, apart from the entry itself. Code that moves or clears an
// entry has to do the same with this cell.
uint8_t& ProjectCell(int k) { return config::Cfg().EntryProject[static_cast<size_t>(k)]; }

// Keeps the page inside the usable entries with the cursor on it.
void Normalise(Editor& e) {
  // The cursor is put into range first, then the page, and the page is moved last if the cursor
  // lies outside it. With entries 1 to 50, h 10, top 5 and cursor 30, bottom is first 15, then 30,
  // and top becomes 20. With fewer entries than rows, top stays at the first entry.
  e.cursor = std::clamp(e.cursor, e.first, e.last);
  e.top = std::clamp(e.top, e.first, std::max(e.first, e.last - e.h));
  e.bottom = std::min(e.top + e.h, e.last);
  if (e.cursor < e.top) e.top = e.cursor, e.bottom = std::min(e.top + e.h, e.last);
  if (e.cursor > e.bottom) e.bottom = e.cursor, e.top = std::max(e.first, e.bottom - e.h);
}

std::string RightAligned(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string EntryLine(int k) {
  const DirectoryEntry& entry = Dir().Entry(k);
  char code[16];
  std::snprintf(code, sizeof code, "%3d", directory::EntryCode(k));
  // The # marks entries of part 1, the ones that may not get wildcards.
  std::string line = directory::InPart1(k) ? "  #" : "   ";
  line += code;
  line += RightAligned(Blanked(std::string(directory::NameText(entry))) + " ", 32);
  line += RightAligned(Blanked(entry.Number), 18);
  const int p = ProjectCell(k);
  if (p != 0) {
    char project[16];
    std::snprintf(project, sizeof project, "%2d", p);
    line += std::string("  P") + project + " ";
  } else {
    line += "  --- ";
  }
  return line;
}

// The list area (9,7)-(73,h+9) of the screen, one entry per row.
void Draw(const Editor& e) {
  ui::SetWindow(9, 7, 73, e.h + 9);
  ui::TextColor(0);
  ui::TextBackground(kLightGrey);
  ui::ClrScr();
  for (int k = e.top; k <= e.bottom; ++k) {
    ui::TextBackground(k == e.cursor ? kBrown : kLightGrey);
    PutRow(k - e.top + 1, EntryLine(k));
  }
  ui::TextBackground(kLightGrey);
}

// A leading "0" makes an 8- to 10-digit number national and a second one a
// longer number international, as long as the number still fits an entry.
void AddPrefixes(std::string& number) {
  if (number.size() > 7 && number[0] != '0' && number.size() < directory::kNumberCapacity) {
    number.insert(0, "0");
  }
  // Works on the result of the first step: eleven digits without a leading 0 have become twelve
  // characters by now and get their second 0 here. Ten digits have become eleven and stay
  // national.
  if (number.size() > 11 && number[1] != '0' && number.size() < directory::kNumberCapacity) {
    number.insert(0, "0");
  }
}

void AssignEntry(int k, const std::string& number) {
  DirectoryEntry& entry = Dir().Entry(k);
  // Stored before the question is asked, so the prompt shows the number as the entry holds it, cut
  // to its capacity.
  entry.Number = number.substr(0, directory::kNumberCapacity);
  const std::string answer = ui::InputWindow(
      Blanked(directory::NameText(entry)), ui::Cp("Zuordnung für Rufnummer: ") + Blanked(entry.Number));
  directory::SetNameText(entry, answer);
  directory::MarkChanged(k);
}

// With own_number the entry's own number is taken again, otherwise the one handed to the editor.
// It is a copy, so the added prefixes reach the entry only through AssignEntry.
void Insert(Editor& e, bool own_number) {
  const int k = e.cursor;
  DirectoryEntry& entry = Dir().Entry(k);
  std::string number = own_number ? entry.Number : e.given;
  AddPrefixes(number);
  // A number handed in with an x (the caller list passes any text) is a
  // wildcard, which the PBX's own entries never get.
  if (directory::InPart1(k) && number.find('x') != std::string::npos) {
    ui::ErrorHint(kHintWildcardPart1);
    return;
  }
  directory::MarkChanged(k);
  if (!own_number) e.given = number;
  // The question is asked only when a different number of two or more characters would be lost.
  if (entry.Number == number || entry.Number.size() <= 1 ||
      ui::AskYesNo(config::Cfg().Sound, ui::Cp("Rufnummer neu zuordnen/überschreiben [J/N] ? "))) {
    AssignEntry(k, number);
  }
}

void Wildcard(const Editor& e) {
  const int k = e.cursor;
  if (directory::InPart1(k)) {
    ui::ErrorHint(kHintWildcardPart1);
    return;
  }
  std::string& number = Dir().Entry(k).Number;
  if (number.empty()) return;
  const size_t x = number.find('x');
  // Each press widens the wildcard by one place to the left: "12345" becomes "1234x", then
  // "123xx". When the first x is already at the front, the last character is set, which leaves a
  // number made up of x as it is.
  if (x != std::string::npos && x >= 1) {
    number[x - 1] = 'x';
  } else {
    number.back() = 'x';
  }
  directory::MarkChanged(k);
}

void ProjectDigit(const Editor& e, int d) {
  const int k = e.cursor;
  if (directory::IsEmptyEntry(Dir().Entry(k))) return;
  uint8_t& p = ProjectCell(k);
  // Digits are collected into a number of up to two places: 1 and then 2 give 12. A further digit
  // starts afresh, because 12 is already two places long. A result above kProjectCount shows the
  // hint and clears the project.
  if (p == 0 || p >= 10) {
    p = static_cast<uint8_t>(d);
  } else if (p * 10 + d > config::kProjectCount) {
    ui::ErrorHint(kHintProjectLimit);
    p = 0;
  } else {
    p = static_cast<uint8_t>(p * 10 + d);
  }
  config::ConfigChanged = true;
}

void Paste(Editor& e) {
  const int k = e.cursor;
  if (e.clip.Number.empty() && directory::NameText(e.clip).empty()) return;
  // Wildcards are for part 2 only; the PBX's own entries never get one.
  if (directory::InPart1(k) && e.clip.Number.find('x') != std::string::npos) {
    ui::ErrorHint(kHintWildcardPart1);
    return;
  }
  // Swaps instead of copying, so the entry that was here moves to the clip and can be put down
  // elsewhere with the next Ctrl+V. Its project is swapped along with it below.
  std::swap(Dir().Entry(k), e.clip);
  uint8_t& p = ProjectCell(k);
  const int old = p;
  p = static_cast<uint8_t>(e.clip_project);
  e.clip_project = old;
  directory::MarkChanged(k);
  config::ConfigChanged = true;
}

// Carries out one key; false when the editor is to close.
bool Key(Editor& e, ui::Key key, uint8_t shift) {
  const bool shifted = (shift & (ui::kShiftLeft | ui::kShiftRight)) != 0;
  DirectoryEntry& entry = Dir().Entry(e.cursor);
  switch (key) {
    case ui::kUp:
      if (e.cursor > e.first) --e.cursor;
      break;
    case ui::kDown:
      if (e.cursor < e.last) ++e.cursor;
      break;
    case ui::kPgUp:
      // A page shows h+1 entries but moves by h, so one line stays in view: 20 to 30 becomes 10 to
      // 20.
      if (e.top - e.h >= e.first) {
        e.top -= e.h, e.cursor -= e.h, e.bottom -= e.h;
      } else {
        e.top = e.cursor = e.first;
        e.bottom = e.top + e.h;
      }
      break;
    case ui::kPgDn:
      if (e.bottom < e.last - e.h) {
        e.top = e.bottom;
        e.bottom += e.h, e.cursor += e.h;
      } else {
        // May lie before the first entry when the directory is short. The call of Normalise at the
        // end puts that right, as it does for End.
        e.top = e.last - e.h;
        e.bottom = e.cursor = e.last;
      }
      break;
    case ui::kHome:
      e.cursor = e.top = e.first;
      e.bottom = e.top + e.h;
      break;
    case ui::kEnd:
      e.cursor = e.bottom = e.last;
      e.top = e.last - e.h;
      break;
    case ui::kF1:
      ui::ShowDirectoryEditorHelp();
      break;
    case ui::kIns:
      Insert(e, shifted);
      break;
    case ui::kF2:  // Shift+Ins, for terminals that keep it for pasting
      Insert(e, true);
      break;
    case ui::kDel:
      // The entry is emptied in its place. The others keep their index, and with it their code and
      // project.
      entry.Number.clear();
      directory::SetNameText(entry, "");
      ProjectCell(e.cursor) = 0;
      directory::MarkChanged(e.cursor);
      config::ConfigChanged = true;
      break;
    case '+':
      if (!entry.Number.empty() && entry.Number.size() < directory::kNumberCapacity) {
        entry.Number.insert(0, "0");
        directory::MarkChanged(e.cursor);
      }
      break;
    case '-':
      if (!entry.Number.empty()) {
        entry.Number.erase(0, 1);
        directory::MarkChanged(e.cursor);
      }
      break;
    case 'X':
      Wildcard(e);
      break;
    case ui::kCtrlC:
      e.clip = entry;
      e.clip_project = ProjectCell(e.cursor);
      break;
    case ui::kCtrlV:
      Paste(e);
      break;
    case 'Q':
    case ui::kEsc:
      return false;
    default:
      if (key >= '0' && key <= '9') ProjectDigit(e, key - '0');
      break;
  }
  Normalise(e);
  return true;
}

void Run(std::string_view number) {
  if (number.size() < 2) {
    ui::ErrorHint(kHintNoValidNumber);
    return;
  }
  Editor e;
  // Without a usable part there is nothing to show or change.
  if (!directory::UsableRange(Dir().LoadedParts, &e.first, &e.last)) return;
  e.given = std::string(number.substr(0, kGivenNumberMax));
  // Screens with 41 rows or more show 31 entries, smaller ones 11.
  e.h = ui::ScreenRows() >= 41 ? 30 : 10;

  ui::OpenModalWindow(5, 3, 75, e.h + 9, ui::WindowStyle::kPlain, "Kurzwahlverzeichnis");
  ui::TextColor(0);
  ui::NewLine();
  ui::WriteLineCentered(ui::Cp("Eintrag auswählen und öffnen mit <Einfg> bzw <Shift>+<Einfg>"));
  ui::WriteLineCentered(ui::Cp("Ende mit <Q> oder <Esc>. x für Rufnummerwildcard. Hilfe mit <F1>."));

  const directory::Lookup hit = directory::LookupNumber(e.given);
  // Nothing found (the lookup then names entry 1, which is outside the range
  // when only part 2 is usable): the first usable entry.
  e.cursor = hit.found ? hit.index : e.first;
  // Leaves two entries in view above the match: for entry 20 with h 10 the page runs from 18 to
  // 28.
  e.top = e.cursor < 3 ? e.first : e.cursor - 2;
  e.bottom = e.top + e.h;
  if (e.bottom > e.last) {
    e.bottom = e.last;
    e.top = e.last - e.h;
  }
  Normalise(e);

  for (;;) {
    Draw(e);
    // Drops keys typed during drawing, so a held key does not run on after it is released.
    ui::DiscardKeys();
    ui::Key key = 0;
    for (;;) {
      // Mouse presses have no meaning here; they are let go.
      ui::MouseDiscardPresses();
      if (ui::KeyPressed()) {
        key = ui::UpperKey(ui::ReadKey());
        break;
      }
      ui::ReleaseTimeSlice();
    }
    if (!Key(e, key, ui::ShiftState())) break;
  }

  ui::SetWindow(9, 7, 73, e.h + 9);
  ui::TextColor(0);
  ui::TextBackground(kLightGrey);
  ui::ClrScr();
  // Edits can change which entry a record's number matches, so the links are renewed before the
  // list is rebuilt.
  records::LinkDirectory();
  ui::CloseModalWindow();
  records::RebuildView();
}

}  // namespace

void EditDirectory(std::string_view number) { Run(number); }

void EditDirectoryForRecord(int k) {
  if (k < 1 || k > records::Store().VisibleCount) return;
  const std::string number = records::VisibleNode(k).Number();
  // Counts the leading digits: "1234x5" is looked up as "1234". A number that starts with another
  // character leaves nothing, and Run answers with its hint.
  size_t digits = 0;
  while (digits < number.size() && number[digits] >= '0' && number[digits] <= '9') ++digits;
  Run(std::string_view(number).substr(0, digits));
}

}  // namespace screen
