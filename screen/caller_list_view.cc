/*
 * Shows the caller list in a modal window, a page at a time, and lets the user scroll, print it or
 * open one entry. CallerListView owns the loop: a key or click changes the View or starts an
 * action, then the page is drawn again from the View. A clicked entry goes to ShowDetail, which
 * can pass an unknown number on to the directory editor.
 */
#include "screen/caller_list_view.h"

#include <string>

#include "directory/directory.h"
#include "directory/caller_list.h"
#include "reports/caller_lines.h"
#include "screen/commands.h"
#include "screen/settings.h"
#include "ui/cp437.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

// Screen geometry: the text area starts at column 11, row 3; list lines are
// written from its third column on, the first list line is screen row 6.
constexpr int kLeft = 11, kTop = 3, kRight = 66;
constexpr int kFirstListRow = 6;

struct View {
  int h = 10;      // page height; h - 2 entries are shown
  int first = 1;   // first and last entry shown
  int last = 0;
};

void DrawFrame(const View& v) {
  ui::TextColor(0);
  ui::ClrScr();
  ui::NewLine();
  ui::WriteLn(ui::Cp(reports::kCallerHeaderUtf8));
  ui::WriteLn(reports::CallerRule());
  ui::GotoXY(1, v.h + 3);
  ui::WriteLn(reports::CallerRule());
  ui::Write(ui::Cp("            Q u i t        │     P r i n t"));
  // Keeps the background of the current attribute (high four bits) and takes only the foreground
  // from the hot key colour.
  const uint8_t hot = static_cast<uint8_t>((ui::TextAttr() & 0xF0) | (HotKeyColor() & 0x0F));
  // PutCell takes screen positions, while the text above is placed within the window: window row h
  // + 4 is screen row kTop + h + 3.
  const int row = kTop + v.h + 3;
  ui::PutCell(kLeft + 12, row, 'Q', hot);
  ui::PutCell(kLeft + 33, row, 'P', hot);
}

void DrawEntries(const View& v) {
  const directory::CallerList& list = directory::Callers();
  for (int i = v.first; i <= v.last; ++i) {
    // Window row 4 is screen row 6, kFirstListRow; the click handling in CallerListView counts
    // back from the same row, so both must change together.
    ui::GotoXY(3, 4 + i - v.first);
    ui::ClrEol();
    if (i >= 1 && i <= list.CallerCount) ui::Write(reports::CallerLine(i, list.Entry(i), 2));
  }
}

void ShowEnd(View& v) {
  const int count = directory::Callers().CallerCount;
  v.last = count;
  // Leaves h - 2 entries on the page: 20 callers with h = 10 give 13 to 20.
  v.first = count - v.h + 3;
}

void Move(View& v, ui::Key key) {
  const int count = directory::Callers().CallerCount;
  const int page = v.h - 2;
  switch (key) {
    case ui::kHome:
      v.first = 1;
      v.last = page;
      break;
    case ui::kUp:
      if (v.first != 1) { --v.first; --v.last; }
      break;
    case ui::kDown:
      if (v.last + 1 <= count) { ++v.first; ++v.last; }
      break;
    case ui::kPgUp:
      // A page step is h - 3, one less than the page, so one entry stays in view. With h = 10,
      // page 13-20 goes to 6-13; from there first is below 8 and the page snaps to 1-8, as a full
      // step would pass entry 1.
      if (v.first < page) {
        v.first = 1;
        v.last = page < count ? page : count;
      } else {
        v.first -= v.h - 3;
        v.last -= v.h - 3;
      }
      break;
    case ui::kPgDn:
      if (v.last + v.h - 3 <= count) {
        v.first += v.h - 3;
        v.last += v.h - 3;
      } else {
        ShowEnd(v);
      }
      break;
    case ui::kEnd:
      ShowEnd(v);
      break;
    default:
      break;
  }
}

// The detail window of entry i; "click_row0" is the clicked screen row
// counted from 0.
void ShowDetail(int i, int click_row0) {
  const directory::CallerEntry entry = directory::Callers().Entry(i);
  // Puts the window on rows 15-20 for a click in the upper part and on rows 5-10 otherwise, so it
  // doesn't cover the clicked line.
  const int t = click_row0 <= 10 ? 15 : 5;
  ui::OpenModalWindow(21, t, 59, t + 5, ui::WindowStyle::kPlain, "Anrufer");
  ui::NewLine();
  ui::WriteLn(ui::Cp("  Eintrag Nr.: ") + std::to_string(i));
  ui::NewLine();
  ui::Write(ui::Cp("  Teilnehmer : "));
  const directory::Lookup found = entry.Number.empty() ? directory::Lookup{}
                                                       : directory::LookupNumber(entry.Number);
  if (found.found) {
    ui::WriteLn(directory::DisplayName(found.index, found.wildcards, 23));
    ui::WriteLn(ui::Cp("  Rufnummer  : ") + entry.Number);
    ui::Write(ui::Cp("  Kurzwahl   : "));
    ui::Write(directory::InPart1(found.index) ? "#" : "(intern) ");
    ui::Write(std::to_string(directory::EntryCode(found.index)));
    ui::WaitKeyOrTimeout(0);
  } else if (!entry.Number.empty()) {
    ui::WriteLn(entry.Number);
    ui::NewLine();
    ui::WriteCentered(ui::Cp("In Kurzwahl/Telefonbuch übernehmen?"));
    const int question_row = t + 5;
    ui::Key key = 0;
    // Drops presses made before the question appeared, so that they don't count as its answer.
    ui::MouseDiscardPresses();
    for (;;) {
      if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
        // A left click on the question's row means yes; anywhere else it cancels, like the right
        // button.
        if (ui::MouseRow() == question_row && ui::MouseCol() >= 22 && ui::MouseCol() <= 58) {
          key = 'J';
        } else {
          key = ui::kEsc;
        }
        break;
      }
      if (ui::MousePressed(ui::MouseButton::kButtonRight)) {
        key = ui::kEsc;
        break;
      }
      if (ui::KeyPressed()) {
        key = ui::UpperKey(ui::ReadKey());
        break;
      }
      ui::ReleaseTimeSlice();
    }
    if (key == 'J' || key == 'Y') {
      // Closed before the editor starts; the return then skips the close at the end, which would
      // be a second one for the same window.
      ui::CloseModalWindow();
      RunDirectoryEditorForNumber(entry.Number);
      return;
    }
  } else {
    ui::Write(ui::Cp("Rufnummer unbekannt"));
    ui::WaitKeyOrTimeout(0);
  }
  ui::CloseModalWindow();
}

}  // namespace

void CallerListView() {
  const int count = directory::Callers().CallerCount;
  if (count <= 0) return;
  View v;
  v.h = ui::ScreenRows() > 40 ? 30 : 10;
  // A short list shrinks the window to fit: 3 callers give h = 5 and a page of 3, and 9 give h =
  // 11, so all show. From 10 on h stays 10 and the list scrolls.
  if (count < v.h) v.h = count + 2;
  ShowEnd(v);
  ui::OpenModalWindow(kLeft, kTop, kRight, v.h + 6, ui::WindowStyle::kPlain, "Anruferliste");
  DrawFrame(v);
  DrawEntries(v);
  ui::DiscardKeys();
  ui::MouseDiscardPresses();
  for (;;) {
    if (ui::MousePressed(ui::MouseButton::kButtonRight)) break;
    if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
      const int c0 = ui::MouseCol() - 1, r0 = ui::MouseRow() - 1;
      // The mouse position is counted from 0 here, so h + 5 is the footer on screen row h + 6.
      // Column 37 is the bar between the two fields and belongs to neither.
      if (r0 == v.h + 5) {
        if (c0 >= 12 && c0 <= 36) break;
        if (c0 >= 38 && c0 <= 63) {
          PrintCallerList();
          // DrawFrame clears the text area, so the entries have to be drawn after it.
          DrawFrame(v);
          DrawEntries(v);
        }
      } else if (r0 >= kFirstListRow - 1 && r0 <= v.h + 2 && c0 >= 12 && c0 <= 63) {
        // Only a line that shows an entry opens it: a page of fewer entries
        // than rows leaves rows without one.
        const int i = v.first + r0 - (kFirstListRow - 1);
        if (i >= 1 && i <= v.last && i <= directory::Callers().CallerCount) {
          ShowDetail(i, r0);
          DrawFrame(v);
          DrawEntries(v);
        }
      }
      continue;
    }
    if (!ui::KeyPressed()) {
      ui::ReleaseTimeSlice();
      continue;
    }
    const ui::Key key = ui::UpperKey(ui::ReadKey());
    if (key == ui::kEsc || key == ui::kEnter || key == 'Q') break;
    if (key == 'P') {
      PrintCallerList();
      DrawFrame(v);
      DrawEntries(v);
      continue;
    }
    if (ui::IsExtended(key)) {
      Move(v, key);
      DrawEntries(v);
    }
  }
  ui::CloseModalWindow();
}

}  // namespace screen
