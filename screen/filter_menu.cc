/*
 * Shows the display filter in a window and changes it directly in records::Filter(), one choice at
 * a time. FilterMenu loops over DrawMenu, WaitChoice and Act; the typed answers pass through
 * AskDate, AskTime or SelectSubscriber before a field is set. The stamps used for filtering are
 * not updated during the loop, so the end of the menu must compute them before it rebuilds the
 * view.
 */
#include "screen/filter_menu.h"

#include <string>

#include "config/config.h"
#include "records/charge_view.h"
#include "records/years.h"
#include "screen/date_input.h"
#include "screen/filter_bounds.h"
#include "screen/settings.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/file_select.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/input_window.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace screen {
namespace {

constexpr int kHintUnknownSubscriber = 2;
constexpr int kHintBadDate = 5;
constexpr int kHintBadTime = 10;
constexpr int kHintNotRecognised = 13;
constexpr int kColorOn = 4;
constexpr int kColorText = 0;
constexpr int kLastNameSlot = 126;  // names are compared up to here ...
constexpr int kLastSelectable = 125;  // ... but only these select

// Only the year is padded: day 1, month 3 and a shown year of 5 give "1.3.05".
std::string DateText(uint8_t d, uint8_t m, uint8_t y) {
  const int year = records::ShownYear(y);
  return std::to_string(d) + "." + std::to_string(m) + "." + (year < 10 ? "0" : "") +
         std::to_string(year);
}

// Only the minutes are padded: 9 and 5 give "9:05".
std::string TimeText(uint8_t h, uint8_t m) {
  return std::to_string(h) + ":" + (m <= 9 ? "0" : "") + std::to_string(m);
}

// A row of the menu: the label in black, then the value in the "EIN" colour
// when it is in force, else "AUS" in black.
void Row(std::string_view label_utf8, bool on, const std::string& value_cp437) {
  ui::TextColor(kColorText);
  ui::Write(ui::Cp(label_utf8));
  ui::TextColor(on ? kColorOn : kColorText);
  ui::Write(on ? value_cp437 : "AUS");
  ui::TextColor(kColorText);
  ui::NewLine();
}

// The order of the lines is tied to the row numbers in WaitChoice. The screen row is the text row
// plus 4, so [D] on text row 2 is clicked at row 6 and the last line, text row 16, at row 20.
void DrawMenu() {
  const records::FilterState& f = records::Filter();
  ui::TextColor(kColorText);
  ui::ClrScr();
  ui::NewLine();
  Row("    [D]  - Datum. Ab dem     ", f.FromDateOn, DateText(f.FromDay, f.FromMonth, f.FromYear));
  Row("    [Z]  - Zeit.  Nach       ", f.FromTimeOn, TimeText(f.FromHour, f.FromMinute));
  ui::NewLine();
  Row("    [^D] - Datum. Bis zum    ", f.ToDateOn, DateText(f.ToDay, f.ToMonth, f.ToYear));
  Row("    [^Z] - Zeit.  Vor        ", f.ToTimeOn, TimeText(f.ToHour, f.ToMinute));
  ui::NewLine();
  std::string name = SubscriberName(f.SubscriberFilter);
  // A control byte in a name from the settings file would move the cursor.
  for (char& ch : name) {
    if (static_cast<uint8_t>(ch) < 0x20) ch = ' ';
  }
  Row("    [T]  - Nach Teilnehmer   ", f.SubscriberFilter != 0, name);
  ui::NewLine();
  Row("    [G]  - Gehende      (G)  ", f.ShowG, "EIN");
  Row("    [K]  - Kommende     (K)  ", f.ShowK, "EIN");
  Row("    [V]  - Vermittelte  (V)  ", f.ShowV, "EIN");
  Row("    [M]  - Memory-Daten (M)  ", f.ShowM, "EIN");
  ui::NewLine();
  ui::WriteLn(ui::Cp("    [Del] löscht Zeitfilter."));
  // The last row of the window: no new line, which would scroll it.
  ui::Write(ui::Cp("    Zurück mit ") + "\x11\xC4\xD9");
}

// The next choice: a key (upper-cased), the right button as Enter, or a left
// click on a row of the menu.
ui::Key WaitChoice() {
  for (;;) {
    if (ui::MousePressed(ui::MouseButton::kButtonRight)) return ui::kEnter;
    if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
      const int c = ui::MouseCol(), r = ui::MouseRow();
      // A click beside the entries or on an empty row returns nothing; the loop goes on to the
      // keyboard and keeps waiting.
      if (c >= 23 && c <= 53) {
        switch (r) {
          case 6: return 'D';
          case 7: return 'Z';
          case 9: return ui::kCtrlD;
          case 10: return ui::kCtrlZ;
          case 12: return 'T';
          case 14: return 'G';
          case 15: return 'K';
          case 16: return 'V';
          case 17: return 'M';
          case 19: return ui::kDel;
          case 20: return ui::kEnter;
          default: break;
        }
      }
    }
    // Esc is passed on as it is. Act has no case for it, so the menu is merely drawn again.
    if (ui::KeyPressed()) return ui::UpperKey(ui::ReadKey());
    ui::ReleaseTimeSlice();
  }
}

// True with the typed date when the answer is one; an empty answer or the
// untouched placeholder is no date and shows nothing, a wrong one hint [5].
bool AskDate(std::string_view prompt_utf8, TypedDate* date) {
  // The placeholder is offered as the text to edit, so getting it back unchanged means that
  // nothing was typed.
  const std::string answer = ui::InputWindow("DD.MM.JJ", ui::Cp(prompt_utf8));
  if (answer.empty() || answer == "DD.MM.JJ") return false;
  if (ParseDate(answer, date)) return true;
  ui::ErrorHint(kHintBadDate);
  return false;
}

// Works like AskDate, with its own placeholder and hint [10]. On false the caller must not use
// *time.
bool AskTime(std::string_view prompt_utf8, TypedTime* time) {
  const std::string answer = ui::InputWindow("HH:MM", ui::Cp(prompt_utf8));
  if (answer.empty() || answer == "HH:MM") return false;
  if (ParseTime(answer, time)) return true;
  ui::ErrorHint(kHintBadTime);
  return false;
}

// The four limits share one pattern: the switch goes off first, and comes on again only after a
// valid answer has filled all the fields. An empty or wrong answer thus removes the limit, while
// the old values stay in the fields unseen.
void Act(ui::Key choice) {
  records::FilterState& f = records::Filter();
  TypedDate d;
  TypedTime t;
  switch (choice) {
    case 'D':
      f.FromDateOn = false;
      // Set before the question, because switching the from-date off already changes a field that
      // the configuration keeps. The to-date and the two times are not kept there, so their cases
      // do not set it.
      config::ConfigChanged = true;
      if (AskDate("Bitte Startdatum oder nichts eingeben", &d)) {
        f.FromDay = d.day;
        f.FromMonth = d.month;
        f.FromYear = d.year;
        f.FromDays = records::DayNumber(d.year, d.month, d.day);
        f.FromDateOn = true;
      }
      break;
    case ui::kCtrlD:
      f.ToDateOn = false;
      if (AskDate("Bitte Enddatum oder nichts eingeben", &d)) {
        f.ToDay = d.day;
        f.ToMonth = d.month;
        f.ToYear = d.year;
        f.ToDays = records::DayNumber(d.year, d.month, d.day);
        f.ToDateOn = true;
      }
      break;
    case 'Z':
      f.FromTimeOn = false;
      if (AskTime("Bitte StartZeit oder nichts eingeben", &t)) {
        f.FromHour = t.hour;
        f.FromMinute = t.minute;
        // Minutes since midnight, the unit of the stamps: 9:05 gives 9 * 60 + 5 = 545.
        f.FromTime = static_cast<uint16_t>(t.hour * 60 + t.minute);
        f.FromTimeOn = true;
      }
      break;
    case ui::kCtrlZ:
      f.ToTimeOn = false;
      if (AskTime("Bitte EndZeit oder nichts eingeben", &t)) {
        f.ToHour = t.hour;
        f.ToMinute = t.minute;
        f.ToTime = static_cast<uint16_t>(t.hour * 60 + t.minute);
        f.ToTimeOn = true;
      }
      break;
    case 'T': {
      SubscriberChoice c;
      // Asks again as long as the answer is neither a name nor a number. An empty answer ends the
      // loop with selector 0, which switches the subscriber filter off.
      do {
        const std::string answer = ui::InputWindow(
            "", ui::Cp("Teiln. (nn, MOD, Fax oder AB), Gr1..Gr3 oder Projekt Pxx"));
        // Three characters are enough for the forms in the prompt, such as MOD, GR1 or P05;
        // anything typed after them is dropped.
        c = SelectSubscriber(ui::UpperCaseGerman(answer.substr(0, 3)));
      } while (c.retry);
      f.SubscriberFilter = c.selector;
      config::ConfigChanged = true;
      break;
    }
    case 'G':
      f.ShowG = !f.ShowG;
      break;
    case 'K':
      f.ShowK = !f.ShowK;
      break;
    case 'V':
      f.ShowV = !f.ShowV;
      break;
    case 'M':
      f.ShowM = !f.ShowM;
      break;
    case ui::kDel:
    case 'S':
      config::ConfigChanged = true;
      // Clears only the switches, so the rows show AUS. The kinds and the subscriber selection are
      // left alone.
      f.FromDateOn = f.ToDateOn = f.FromTimeOn = f.ToTimeOn = false;
      break;
    case ui::kF1:
      ui::ShowFilterHelp();
      break;
    default:
      break;
  }
}

}  // namespace

// Names are tried before numbers, so a slot whose name is "12" wins over extension 12. When
// several slots have the same name, the lowest one is taken.
SubscriberChoice SelectSubscriber(std::string_view typed) {
  SubscriberChoice result;
  std::string text = ui::UpperCaseGerman(typed.substr(0, 10));
  // Must come before the search, where an empty text would match the first slot without a name.
  if (text.empty()) return result;
  // Project names are compared with two digits: "p5" has become "P5" by now and is looked up as
  // "P05".
  if (text.size() == 2 && text[0] == 'P' && text[1] >= '0' && text[1] <= '9') text.insert(1, "0");
  const config::SubscriberTable& table = config::Subscribers();
  for (int slot = 1; slot <= kLastNameSlot; ++slot) {
    if (ui::UpperCaseGerman(table[static_cast<size_t>(slot)].Name.str()) != text) continue;
    // A match in the last compared slot selects nothing. The text goes on to the number test as if
    // no name had matched.
    if (slot > kLastSelectable) break;
    result.selector = static_cast<uint8_t>(slot);
    // The hint is only a notice: the slot stays selected and the caller is not told to ask again.
    if (!table[static_cast<size_t>(slot)].Known) ui::ErrorHint(kHintUnknownSubscriber);
    return result;
  }
  int32_t number = 0;
  if (!ParseWholeNumber(text, &number)) {
    ui::ErrorHint(kHintUnknownSubscriber);
    result.retry = true;
    return result;
  }
  // A number out of range returns selector 0 without retry, so in the filter menu it ends the
  // question and leaves no subscriber filter.
  if (number < config::kFirstExtension || number > config::kLastExtension) {
    ui::ErrorHint(kHintNotRecognised);
    return result;
  }
  result.selector = static_cast<uint8_t>(number);
  return result;
}

void FilterMenu() {
  ui::OpenModalWindow(20, 5, 60, 21, ui::WindowStyle::kDissolve, "Filter - Menü");
  for (;;) {
    DrawMenu();
    const ui::Key choice = WaitChoice();
    if (choice == ui::kEnter) break;
    Act(choice);
  }
  // The rebuild comes last because it needs the new bounds; run earlier, it would filter by those
  // from before the menu.
  ComputeFilterBounds();
  ui::CloseModalWindow();
  records::RebuildView();
}

}  // namespace screen
