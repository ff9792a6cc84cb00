/*
 * Lets the user edit the members of a group, the name and rate of a project and the name and
 * factor of an extension, and shows which project a listed record belongs to. The editors write
 * straight into the configuration, so a change is in force at once and leaving a window takes
 * nothing back. Each change sets config::ConfigChanged, which LeaveProgram checks before it offers
 * to save. Group, rate and factor changes then call records::RebuildView(), which must come after
 * the new value is stored. ShowRecordProject can pass on to EditProject, whose window opens on top
 * of its own.
 */
#include "screen/project_editors.h"

#include <string>

#include "config/config.h"
#include "config/value_text.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "records/real48.h"
#include "screen/editor_text.h"
#include "screen/filter_menu.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/file_select.h"
#include "ui/input.h"
#include "ui/input_window.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

using records::Real48;

constexpr int kHintWrongInput = 1;
constexpr int kHintGroupInGroup = 200;

std::string Currency() { return Blanked(config::Cfg().Currency.str()); }

// The extension filter lives in the display filter and is kept in the
// configuration; both copies follow every change.
void SetSubscriberFilter(uint8_t value) {
  config::Cfg().SubscriberFilter = value;
  records::Filter().SubscriberFilter = value;
}

// Fills with blanks on the left, so 7 in width 3 becomes two blanks and "7"; a number wider than
// the field is kept whole.
std::string Padded(long v, int width) {
  std::string text = std::to_string(v);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string RightAligned(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Asks for a real value until one is given: wrong input shows [1] and the
// question comes again with the value in force offered.
Real48 AskReal(std::string_view prompt_cp437, Real48 current) {
  // There is no cancel: the loop ends only with a readable number, so a caller can store the
  // result unchecked.
  for (;;) {
    const std::string answer = ui::InputWindow(current.Format(5, 2), prompt_cp437);
    double value = 0;
    if (config::ReadRealNumberOrComma(answer, &value)) return Real48::FromDouble(value);
    ui::ErrorHint(kHintWrongInput);
  }
}

// The two-line foot of the editors' windows on text rows 7 and 8.
void PutFoot() {
  PutRow(7, ui::Cp("        Bitte Auswahl treffen."));
  PutRow(8, ui::Cp("        Zurück mit ") + std::string(kEnterSymbol));
}

// A key of the editors' menu: the key itself, or for a left press in screen
// columns 20-60 the key of the row (name row, value row, foot row).
ui::Key EditorChoice(int name_row, int value_row, int enter_row, ui::Key name_key,
                     ui::Key value_key) {
  // Right presses and clicks outside the three rows are swallowed here; any key is passed on, so
  // the caller must ignore those it does not know.
  for (;;) {
    const MenuInput in = WaitMenuInput();
    if (in.right) continue;
    if (in.left) {
      if (in.col < 20 || in.col > 60) continue;
      if (in.row == name_row) return name_key;
      if (in.row == value_row) return value_key;
      if (in.row == enter_row) return ui::kEnter;
      continue;
    }
    return in.key;
  }
}

}  // namespace

void EditGroup(int g) {
  if (g < 1 || g > config::kGroupCount) return;
  auto& members = config::Cfg().Groups[static_cast<size_t>(g - 1)];
  // The members are offered by their names without the blanks that pad the
  // default names (" 21"), so the unchanged text names the same members
  // again; empty slots are left out instead of being offered as "0".
  std::string offer;
  // A member is an index into the subscriber table, and 0 marks an empty slot.
  for (uint8_t m : members) {
    if (m == 0) continue;
    std::string name = config::Subscribers()[m].Name.str();
    const size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first);
    if (name.empty()) continue;
    offer += name + " ";
  }
  if (offer.size() > 76) offer.resize(76);

  // The filter goes off before the question and comes back on below only if a member is kept, so
  // it never selects a group left empty.
  SetSubscriberFilter(0);
  std::string answer =
      ui::InputWindow(offer, ui::Cp("Bitte bis zu acht Teilnehmer für Gruppe eingeben"));
  // Each pass takes one word for one slot, and words beyond the last slot are dropped. Two blanks
  // in a row give an empty word that uses up a slot: "21  23" fills the first and third slots and
  // leaves the second at 0. An empty answer clears the whole group.
  for (uint8_t& member : members) {
    std::string word;
    const size_t blank = answer.find(' ');
    if (blank == std::string::npos) {
      word = answer.substr(0, 10);
      answer.clear();
    } else {
      word = answer.substr(0, blank < 10 ? blank : 10);
      answer.erase(0, blank + 1);
    }
    word = ui::UpperCaseGerman(word);
    if (word.size() > 6) word.resize(6);
    // Emptied first, so that a word that is missing, not resolved or names a group leaves 0 here
    // instead of the former member.
    member = 0;
    if (word.empty()) continue;
    const SubscriberChoice choice = SelectSubscriber(word);
    if (choice.retry) continue;
    if (choice.selector >= config::kFirstExtension) {
      member = choice.selector;
      SetSubscriberFilter(static_cast<uint8_t>(g));
    } else if (choice.selector >= config::kFirstGroup && choice.selector < config::kFirstGroup + config::kGroupCount) {
      // A group cannot be a member of a group; the hint is shown and the remaining words are still
      // read.
      ui::ErrorHint(kHintGroupInGroup);
    }
  }
  config::ConfigChanged = true;
  records::RebuildView();
}

void EditProject(int p) {
  if (p < 1 || p > config::kProjectCount) return;
  // A reference into the configuration: the next pass of the loop redraws the window with the
  // values just stored.
  config::Project& project = config::Cfg().Projects[static_cast<size_t>(p - 1)];
  ui::OpenModalWindow(18, 6, 62, 14, ui::WindowStyle::kPlain, "Projektbearbeitung");
  for (;;) {
    ui::TextColor(0);
    ui::ClrScr();
    PutRow(2, ui::Cp("  Projekt-Nummer: ") + Padded(p, 3));
    PutRow(4, ui::Cp("  [N] - Name    : ") + Blanked(project.Name.str()));
    PutRow(5, ui::Cp("  [K] - Gebühr/Einheit  : ") + Currency() + " " + project.Rate.Format(5, 2));
    PutFoot();
    // Mouse rows count from 0 and the window's first text row is screen row 6 counted from 1, so
    // text row n is mouse row n + 4: the name in row 4 gives 8, the rate in row 5 gives 9, the
    // foot in row 8 gives 12. Moving the window or a row means changing these numbers too.
    const ui::Key key = EditorChoice(8, 9, 12, 'N', 'K');
    if (key == ui::kEnter || key == ui::kEsc) break;
    if (key == 'N') {
      const std::string name =
          ui::InputWindow(Blanked(project.Name.str()), ui::Cp("Projektbezeichnung eingeben:"));
      project.Name.Set(name.substr(0, 30));
      config::ConfigChanged = true;
    } else if (key == 'K') {
      project.Rate =
          AskReal(ui::Cp("Gebührensatz eingeben in ") + Currency() + " :",
                  project.Rate);
      config::ConfigChanged = true;
      records::RebuildView();
    }
  }
  ui::CloseModalWindow();
}

void ShowRecordProject(int k) {
  // k counts the visible records from 1, so an empty list turns every k away.
  if (k < 1 || k > records::Store().VisibleCount) return;
  const int p = records::ProjectOf(records::VisibleNode(k));
  // The window keeps clear of the row that was clicked: its first text row
  // is screen row 14 or 4 counted from 0, so its buttons are on row 18 or 8.
  const int top = (ui::MouseRow() - 1 <= 10 ? 14 : 4) + 1;
  // With the click in MouseRow() 11 the window starts at row 15, with 12 it starts at row 5.
  ui::OpenModalWindow(20, top, 60, top + 6, ui::WindowStyle::kPlain, "Projektzuordnung");
  ui::TextColor(0);
  ui::GotoXY(1, 1);
  ui::WriteCentered(ui::Cp("Die gewählte Rufnummer gehört zu:"));
  if (p >= 1 && p <= config::kProjectCount) {
    const std::string name = Blanked(config::Cfg().Projects[static_cast<size_t>(p - 1)].Name.str());
    std::string line = "Projekt (" + std::to_string(p) + ") - " + name;
    // Cut to the window's width, since a long project name could make the line wider than the
    // window.
    if (static_cast<int>(line.size()) > ui::WindowWidth()) line.resize(ui::WindowWidth());
    ui::GotoXY(1, 3);
    ui::WriteCentered(line);
    const std::string buttons = ui::Cp("Bearbeiten? [ Ja ] [ Nein ]");
    ui::GotoXY(1, 5);
    ui::WriteCentered(buttons);
    // The buttons' screen columns, from 0, as drawn.
    const int start = ui::Screen().win_left - 1 +
                      ui::CenterColumn(ui::WindowWidth(), static_cast<int>(buttons.size()), false) - 1;
    // Offsets within the button text: "Bearbeiten? " takes 12 characters, so "[ Ja ]" covers 12-17
    // and, after a blank, "[ Nein ]" covers 19-26. A change of the text must change these numbers
    // as well.
    const int yes_from = start + 12, yes_to = yes_from + 5;
    const int no_from = start + 19, no_to = no_from + 7;
    const int button_row = top + 4 - 1;
    ui::Key answer = 0;
    // Clicks beside the buttons and other keys leave answer at 0, and the wait goes on.
    while (answer == 0) {
      const MenuInput in = WaitMenuInput();
      if (in.left && in.row == button_row) {
        if (in.col >= yes_from && in.col <= yes_to) answer = 'J';
        if (in.col >= no_from && in.col <= no_to) answer = 'N';
      } else if (in.key == 'J' || in.key == 'Y' || in.key == 'N' || in.key == ui::kEsc) {
        answer = in.key;
      }
    }
    if (answer == 'J' || answer == 'Y') EditProject(p);
  } else {
    ui::GotoXY(1, 3);
    ui::WriteCentered(ui::Cp("- Keine Projektzuordnung -"));
    ui::WaitKeyOrTimeout(15);
  }
  ui::CloseModalWindow();
}

void EditSubscriber(int a) {
  // The same index a selects the name in the subscriber table and the factor in the configuration,
  // so one check covers both.
  if (a < 0 || a >= config::kStoredSubscribers) return;
  config::SubscriberEntry& slot = config::Subscribers()[static_cast<size_t>(a)];
  Real48& factor = config::Cfg().Factors[static_cast<size_t>(a)];
  ui::OpenModalWindow(24, 4, 56, 12, ui::WindowStyle::kPlain, "Teilnehmerdaten");
  for (;;) {
    ui::TextColor(0);
    ui::ClrScr();
    // Slots below 10 are not extensions with a number of their own and show "--".
    PutRow(2, ui::Cp("  Teilnehmer-Nummer:") + (a < 10 ? std::string("  --") : Padded(a, 4)));
    PutRow(4, ui::Cp("  [N] - Name   :") + RightAligned(Blanked(slot.Name.str()), 6));
    PutRow(5, ui::Cp("  [F] - Faktor :") + factor.Format(6, 2));
    PutFoot();
    // The window starts two rows higher than the project window, so the same text rows 4, 5 and 8
    // are mouse rows 6, 7 and 10.
    const ui::Key key = EditorChoice(6, 7, 10, 'N', 'F');
    if (key == ui::kEnter || key == ui::kEsc) break;
    if (key == 'N') {
      std::string name = ui::InputWindow(Blanked(slot.Name.str()), ui::Cp("Teilnehmerkennung:"));
      // An emptied name falls back to the number, so slot 21 is called "21" again. Names are cut
      // to 5 characters, which leaves a blank before them in the 6-wide field above.
      if (name.empty()) name = std::to_string(a);
      slot.Name.Set(name.substr(0, 5));
      config::ConfigChanged = true;
    } else if (key == 'F') {
      factor = AskReal(ui::Cp("Teilnehmerfaktor eingeben:"), factor);
      config::ConfigChanged = true;
      // The factor enters into the charges, so the records are priced again; a new name alone does
      // not rebuild the view.
      records::RebuildView();
    }
  }
  ui::CloseModalWindow();
}

}  // namespace screen
