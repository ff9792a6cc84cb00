/*
 * Drives the filter menu with scripted keys and mouse clicks on a simulated console, then compares
 * what it leaves behind with tables of expected results. A test scripts steps, runs the menu until
 * it closes, and reads the drawn screen, the filter fields, the filtered call list with its total,
 * or the info line. The filter, the call store, the configuration and the list of shown hints are
 * shared state that outlives a menu run, so loops over cases reset the filter or set the fields
 * they depend on before running the menu again. The last test sends the filter through the
 * configuration file and back.
 */
#include "screen/filter_menu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_file.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "screen/filter_bounds.h"
#include "screen/list_view.h"
#include "tests/screen/scripted_fixture.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/keys.h"

namespace screen {
namespace {

using records::Filter;
using records::FilterState;

constexpr uint8_t kOnAttr = 0x74;   // red on light grey
constexpr uint8_t kOffAttr = 0x70;  // black on light grey

class FilterMenuTest : public ScriptedTest {
 protected:
  // Runs the menu with the steps and a final Enter once the menu shows again.
  void Run(std::vector<Step> steps) {
    // The closing Enter must be the last step, because FilterMenu() returns only when the menu is
    // left. Tests that leave it another way, such as with the right button, call Script and
    // FilterMenu themselves, or this Enter would remain as an untaken step.
    steps.push_back({"Zurück mit", {ui::kEnter}});
    Script(steps);
    FilterMenu();
    EXPECT_TRUE(AllStepsTaken());
  }
  // Units of the shown records, in list order (each test record has its own).
  static std::vector<int> ShownUnits() {
    std::vector<int> units;
    for (int k = 1; k <= records::Store().VisibleCount; ++k) {
      units.push_back(records::VisibleNode(k).Units());
    }
    return units;
  }
  // Draws the info line afresh and returns it from "Geb." on, without trailing blanks. If "Geb."
  // is missing, the whole row comes back, so a failed comparison shows what was drawn instead.
  static std::string InfoLine() {
    ui::SetWindow(3, InfoRow(), 78, InfoRow() + 2);
    DrawInfoLine();
    std::string s = ui::TestConsole::LiveRow(InfoRow());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    const size_t start = s.find("Geb.");
    return start == std::string::npos ? s : s.substr(start);
  }
};

TEST_F(FilterMenuTest, MenuRowsValuesAndColours) {
  FilterState& f = Filter();
  f.FromDateOn = true;
  f.FromDay = 1, f.FromMonth = 3, f.FromYear = 97;
  f.FromTimeOn = true;
  f.FromHour = 18, f.FromMinute = 5;
  f.ToTimeOn = true;
  f.ToHour = 9, f.ToMinute = 17;
  f.ToDateOn = true;
  f.ToDay = 31, f.ToMonth = 12, f.ToYear = 5;
  f.ShowK = false;
  // Selectors above 100 stand for projects: 102 is project 2, which the menu shows as "P02".
  f.SubscriberFilter = 102;
  Run({});
  const ui::TextScreen* g = GridWith("Filter - Menü");
  ASSERT_NE(g, nullptr);
  // Minutes and years are padded to two digits, while days, months and hours are not: minute 5
  // gives "18:05" and year 5 gives "31.12.05", but hour 9 stays "9:17".
  const char* rows[] = {
      "",
      "    [D]  - Datum. Ab dem     1.3.97",
      "    [Z]  - Zeit.  Nach       18:05",
      "",
      "    [^D] - Datum. Bis zum    31.12.05",
      "    [^Z] - Zeit.  Vor        9:17",
      "",
      "    [T]  - Nach Teilnehmer   P02",
      "",
      "    [G]  - Gehende      (G)  EIN",
      "    [K]  - Kommende     (K)  AUS",
      "    [V]  - Vermittelte  (V)  EIN",
      "    [M]  - Memory-Daten (M)  EIN",
      "",
      "    [Del] löscht Zeitfilter.",
      "    Zurück mit ◄─┘",
  };
  // Entry r of the table is expected on screen row 5 + r, so the start date (r = 1) is on row 6
  // and the M switch (r = 12) on row 17. Values begin 29 characters into the text, which is column
  // 20 + 29 = 49 in the colour checks below.
  for (int r = 0; r < 16; ++r) {
    std::string text = GridText(*g, 20, 5 + r, 41);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, rows[r]) << "row " << r + 1;
  }
  EXPECT_EQ(GridText(*g, 20, 4, 41).find("Filter - Menü") != std::string::npos, true);
  // Values in force in red, "AUS" and the labels in black.
  for (int row : {6, 7, 9, 10, 12, 14, 16, 17}) EXPECT_EQ(GridAttr(*g, 49, row), kOnAttr) << row;
  // Row 15 is the K switch, the one value set to "AUS" above, which is why the loop over the red
  // rows leaves it out.
  EXPECT_EQ(GridAttr(*g, 49, 15), kOffAttr);
  EXPECT_EQ(GridAttr(*g, 24, 6), kOffAttr);
  EXPECT_EQ(g->cursor_visible, false);
  // Nothing in force shows "AUS" everywhere.
  records::ResetFilter();
  // A reset filter shows the four kinds, so they have to be switched off by hand before "AUS" can
  // appear on their rows.
  Filter().ShowG = Filter().ShowK = Filter().ShowV = Filter().ShowM = false;
  Run({});
  g = GridWith("Filter - Menü");
  for (int row : {6, 7, 9, 10, 12, 14, 15, 16, 17}) {
    EXPECT_EQ(GridText(*g, 49, row, 3), "AUS") << row;
    EXPECT_EQ(GridAttr(*g, 49, row), kOffAttr) << row;
  }
}

TEST_F(FilterMenuTest, DateAndTimeInputsWithTheirHints) {
  // Typing a character and deleting it leaves an edited but empty field, which must count as no
  // input just like a bare Enter.
  const std::vector<ui::Key> kEmpty = {'x', ui::kBackspace, ui::kEnter};
  struct Case {
    ui::Key key;
    const char* prompt;
    std::vector<ui::Key> answer;
    bool on;
    int a, b, c;  // the parsed parts (day month year, or hour minute)
    std::vector<int> hints;
    // Expected true for the start date alone, and there even when the input is empty or refused,
    // since the old limit is dropped in those cases too.
    bool config_changed;
  } cases[] = {
      {'D', "Bitte Startdatum oder nichts eingeben", Keys("01.03.97\r"), true, 1, 3, 97, {}, true},
      {'d', "Bitte Startdatum oder nichts eingeben", Keys("5.3.1997\r"), true, 5, 3, 97, {}, true},
      {'D', "Bitte Startdatum oder nichts eingeben", Keys("32.01.97\r"), false, 0, 0, 0, {5}, true},
      {'D', "Bitte Startdatum oder nichts eingeben", Keys("1.1.-1\r"), false, 0, 0, 0, {5}, true},
      {'D', "Bitte Startdatum oder nichts eingeben", {ui::kEnter}, false, 0, 0, 0, {}, true},
      {'D', "Bitte Startdatum oder nichts eingeben", kEmpty, false, 0, 0, 0, {}, true},
      {ui::kCtrlD, "Bitte Enddatum oder nichts eingeben", Keys("31.3.97\r"), true, 31, 3, 97, {}, false},
      {ui::kCtrlD, "Bitte Enddatum oder nichts eingeben", Keys("1.13.97\r"), false, 0, 0, 0, {5}, false},
      {'Z', "Bitte StartZeit oder nichts eingeben", Keys("18:00\r"), true, 18, 0, 0, {}, false},
      {'Z', "Bitte StartZeit oder nichts eingeben", Keys("0:60\r"), false, 0, 0, 0, {10}, false},
      {'z', "Bitte StartZeit oder nichts eingeben", {ui::kEnter}, false, 0, 0, 0, {}, false},
      {ui::kCtrlZ, "Bitte EndZeit oder nichts eingeben", Keys("9:07\r"), true, 9, 7, 0, {}, false},
      {ui::kCtrlZ, "Bitte EndZeit oder nichts eingeben", Keys("24:00\r"), false, 0, 0, 0, {10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt + std::string(" ") + std::to_string(c.answer.size()));
    // Every field starts switched on with other values: the entry switches it off first.
    records::ResetFilter();
    FilterState& f = Filter();
    // With the limits on beforehand, a refused input such as "32.01.97" has to end with its limit
    // off; a menu that merely kept the old state would fail.
    f.FromDateOn = f.ToDateOn = f.FromTimeOn = f.ToTimeOn = true;
    config::ConfigChanged = false;
    std::vector<Step> steps = {{"Zurück mit", {c.key}}, {c.prompt, c.answer}};
    // The hint waits for a key of its own before the menu returns, so a refused input needs one
    // more step.
    if (!c.hints.empty()) steps.push_back({"Fehler", {' '}});
    Run(steps);
    // Taking the hints also empties the list, so a case that expects none is not upset by the hint
    // of the case before it.
    EXPECT_EQ(ui::TakeShownHints(), c.hints);
    EXPECT_EQ(config::ConfigChanged, c.config_changed);
    const ui::Key k = ui::UpperKey(c.key);
    if (k == 'D') {
      ASSERT_EQ(f.FromDateOn, c.on);
      if (c.on) {
        EXPECT_EQ(f.FromDay, c.a);
        EXPECT_EQ(f.FromMonth, c.b);
        EXPECT_EQ(f.FromYear, c.c);
        // DayNumber takes year, month, day, the reverse of the order in which the date is typed.
        EXPECT_EQ(f.FromDays, records::DayNumber(static_cast<uint8_t>(c.c), static_cast<uint8_t>(c.b),
                                                 static_cast<uint8_t>(c.a)));
        // Stamps count minutes: a day has 1440, and the time of day is added on top, so a start
        // time of 18:00 would add 1080.
        EXPECT_EQ(f.FromStamp, f.FromDays * 1440 + f.FromTime);
      }
    } else if (k == ui::kCtrlD) {
      ASSERT_EQ(f.ToDateOn, c.on);
      if (c.on) {
        EXPECT_EQ(f.ToDays, records::DayNumber(97, 3, 31));
      }
    } else if (k == 'Z') {
      ASSERT_EQ(f.FromTimeOn, c.on);
      if (c.on) {
        // Times are kept as minutes since midnight: 18:00 becomes 18 * 60 + 0 = 1080.
        EXPECT_EQ(f.FromTime, c.a * 60 + c.b);
      }
    } else {
      ASSERT_EQ(f.ToTimeOn, c.on);
      if (c.on) {
        EXPECT_EQ(f.ToTime, c.a * 60 + c.b);
      }
    }
  }
}

TEST_F(FilterMenuTest, ListAndSumAfterEachFilter) {
  // The calls sit right at the edges of the limits used below: one minute before 1.3.97 and
  // exactly at its start, the last minute of 31.3.97 and the first of 1.4.97, and one at exactly
  // 18:00. This shows that both date limits include their whole day and that a start time includes
  // its own minute.
  struct Rec {
    char kind;
    uint8_t sub, day, month, year, hour, minute;
  } recs[] = {
      {'G', 21, 28, 2, 97, 23, 59},  // units 1
      {'G', 21, 1, 3, 97, 0, 0},     // 2
      {'K', 22, 31, 3, 97, 23, 59},  // 4
      {'V', 22, 1, 4, 97, 0, 0},     // 8
      {'G', 23, 1, 4, 97, 0, 1},     // 16
      {'M', 21, 10, 1, 98, 18, 0},   // 32
      {'G', 22, 15, 6, 126, 18, 30}, // 64, a call of 2026 with the clock's year
      {'A', 21, 2, 1, 26, 7, 0},     // 128, 2026 as the PBX prints it
  };
  // Doubling the units gives each record its own power of two, so the units alone tell which
  // records are in the list.
  uint16_t units = 1;
  for (const Rec& r : recs) {
    AddRecord(CallAt(r.kind, r.sub, r.day, r.month, r.year, r.hour, r.minute, units));
    units = static_cast<uint16_t>(units * 2);
  }
  config::Cfg().PricePerUnit = records::Real48::FromDouble(0.12);
  records::RebuildView();
  // Calls of kind K and V are listed but add nothing to the total. In the first case the shown
  // units sum to 254; without the 4 of K and the 8 of V, 242 remain, and 242 * 0.12 = 29.04.
  struct Case {
    std::vector<Step> steps;
    std::vector<int> shown;
    const char* total;
    const char* info;
  } cases[] = {
      {{{"Zurück mit", {'D'}}, {"Startdatum", Keys("01.03.97\r")}},
       {2, 4, 8, 16, 32, 64, 128}, "29.04", "Geb. ab 1.3.97"},
      {{{"Zurück mit", {'D'}}, {"Startdatum", Keys("01.03.97\r")},
        {"Zurück mit", {ui::kCtrlD}}, {"Enddatum", Keys("31.03.97\r")}},
       {2, 4, 8}, "0.24", "Geb. ab 1.3.97 bis 31.3.97"},
      {{{"Zurück mit", {'Z'}}, {"StartZeit", Keys("18:00\r")}},
       {1, 4, 32, 64}, "11.64", "Geb. ab 18:00"},
      {{{"Zurück mit", {'D'}}, {"Startdatum", Keys("1.1.26\r")}},
       {64, 128}, "23.04", "Geb. ab 1.1.26"},
      {{{"Zurück mit", {ui::kCtrlD}}, {"Enddatum", Keys("31.12.99\r")},
        {"Zurück mit", {'G'}}},
       {4, 8, 32}, "3.84", "Geb. bis 31.12.99 ohne G"},
      {{{"Zurück mit", {'K'}}, {"Zurück mit", {'V'}}, {"Zurück mit", {'M'}}},
       {1, 2, 16, 64, 128}, "25.32", "Geb. ohne K V M"},
      {{{"Zurück mit", {'T'}}, {"Teiln.", Keys("22\r")}},
       {4, 8, 64}, "7.68", "Geb. nur Tln  22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    records::ResetFilter();
    // The bounds are derived from the filter fields, so they are computed again after the reset;
    // otherwise limits of the previous case could remain in force.
    ComputeFilterBounds();
    // The view is not rebuilt by the test after this point: the menu itself has to bring the list
    // and the total up to date.
    Run(c.steps);
    // The list keeps the order in which records were added, not date order: the call of 15.6.2026
    // (64) stands before that of 2.1.2026 (128).
    EXPECT_EQ(ShownUnits(), c.shown);
    EXPECT_EQ(records::Store().Total.Format(0, 2), c.total);
    EXPECT_EQ(InfoLine(), c.info);
    EXPECT_TRUE(ui::TakeShownHints().empty());
  }
}

// A date typed with a four-digit year was read by its first two digits:
// from 02.01.2027 became from 2.1.20 and let every call since 2020 through.
TEST_F(FilterMenuTest, FourDigitYearsMeanThatYear) {
  // 1998 and 2020 as the PBX prints them, 2026 as the clock gives it (126).
  struct Rec {
    uint8_t day, month, year;
  } recs[] = {{15, 6, 98}, {10, 3, 20}, {5, 5, 126}, {1, 1, 27}, {2, 1, 27}};
  // In table order the records get 1, 2, 4, 8 and 16 units. A start of 02.01.2027 therefore leaves
  // only 16, and 16 * 0.12 = 1.92.
  uint16_t units = 1;
  for (const Rec& r : recs) {
    AddRecord(CallAt('G', 21, r.day, r.month, r.year, 10, 0, units));
    units = static_cast<uint16_t>(units * 2);
  }
  config::Cfg().PricePerUnit = records::Real48::FromDouble(0.12);
  records::RebuildView();
  const Step kError = {"Fehler", {' '}};
  // Accepted years run from 1980 to 2079, the hundred years that two digits can name without
  // ambiguity: 80 to 99 mean 19xx and 00 to 79 mean 20xx. The last two cases lie one year outside
  // at either end; they raise hint 5 and leave no limit, so all five calls stay in the list.
  struct Case {
    std::vector<Step> steps;
    std::vector<int> shown;
    const char* total;
    const char* info;
    std::vector<int> hints;
  } cases[] = {
      {{{"Zurück mit", {'D'}}, {"Startdatum", Keys("02.01.2027\r")}}, {16}, "1.92", "Geb. ab 2.1.27", {}},
      {{{"Zurück mit", {'D'}}, {"Startdatum", Keys("1.1.1998\r")},
        {"Zurück mit", {ui::kCtrlD}}, {"Enddatum", Keys("31.12.2020\r")}},
       {1, 2}, "0.36", "Geb. ab 1.1.98 bis 31.12.20", {}},
      {{{"Zurück mit", {'D'}}, {"Startdatum", Keys("01.01.2026\r")}},
       {4, 8, 16}, "3.36", "Geb. ab 1.1.26", {}},
      {{{"Zurück mit", {'D'}}, {"Startdatum", Keys("1.1.1980\r")},
        {"Zurück mit", {ui::kCtrlD}}, {"Enddatum", Keys("31.12.2079\r")}},
       {1, 2, 4, 8, 16}, "3.72", "Geb. ab 1.1.80 bis 31.12.79", {}},
      {{{"Zurück mit", {'D'}}, {"Startdatum", Keys("1.1.1979\r")}, kError},
       {1, 2, 4, 8, 16}, "3.72", "Geb.", {5}},
      {{{"Zurück mit", {ui::kCtrlD}}, {"Enddatum", Keys("1.1.2080\r")}, kError},
       {1, 2, 4, 8, 16}, "3.72", "Geb.", {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    records::ResetFilter();
    ComputeFilterBounds();
    Run(c.steps);
    EXPECT_EQ(ShownUnits(), c.shown);
    EXPECT_EQ(records::Store().Total.Format(0, 2), c.total);
    EXPECT_EQ(InfoLine(), c.info);
    EXPECT_EQ(ui::TakeShownHints(), c.hints);
  }
}

TEST_F(FilterMenuTest, SelectSubscriberDesignations) {
  config::SubscriberTable& t = config::Subscribers();
  t[30].Name.Set("MOD");
  t[30].Known = true;
  t[31].Name.Set("Fax");
  t[31].Known = false;
  t[126].Name.Set("ZZZ");  // beyond the selectable slots
  t[40].Name.Set(ui::Cp("Büro"));
  t[40].Known = true;
  // The selector is 0 for no selection, a small number for a group (Gr1 is 1), the extension
  // number itself, or 100 plus the project number (P7 is 107, up to P25). Names match whatever
  // their case. A text that fits no name asks for a retry with hint 2, while a number out of range
  // gives hint 13 and no retry. "99999999999" is handled like an unknown name, not like a bad
  // number.
  struct Case {
    const char* text;  // UTF-8
    int selector;
    bool retry;
    std::vector<int> hints;
  } cases[] = {
      {"", 0, false, {}},
      {"P7", 107, false, {}},
      {"p7", 107, false, {}},
      {"P07", 107, false, {}},
      {"P25", 125, false, {}},
      {"P26", 0, true, {2}},
      {"Gr1", 1, false, {}},
      {"GR3", 3, false, {}},
      {"21", 21, false, {}},
      {"99", 99, false, {}},
      {"mod", 30, false, {}},
      {"FAX", 31, false, {2}},  // found but not known: kept, with [2]
      {"bür", 0, true, {2}},    // the menu passes three characters, "Büro" has four
      {"büro", 40, false, {}},
      {"ZZZ", 0, true, {2}},
      {"7", 0, false, {13}},
      {"150", 0, false, {13}},
      {"100", 100, false, {2}},  // slot 100 keeps its start name "100"
      {"-21", 0, false, {13}},
      {"x", 0, true, {2}},
      {"99999999999", 0, true, {2}},
  };
  for (const Case& c : cases) {
    // The text goes through Cp, as the stored name "Büro" did, so that both sides of the
    // comparison are in the same encoding.
    const SubscriberChoice r = SelectSubscriber(ui::Cp(c.text));
    EXPECT_EQ(r.selector, c.selector) << c.text;
    EXPECT_EQ(r.retry, c.retry) << c.text;
    EXPECT_EQ(ui::TakeShownHints(), c.hints) << c.text;
  }
}

TEST_F(FilterMenuTest, SubscriberRowAsksAgainAfterAnUnknownNameAndClearsAfterABadNumber) {
  config::ConfigChanged = false;
  // The unknown name "x" brings hint 2 and then the prompt again. Of "gr1xyz" only the first three
  // characters count, which selects group 1.
  Run({{"Zurück mit", {'T'}}, {"Teiln.", Keys("x\r")}, {"[2]", {' '}},
       {"Teiln.", Keys("gr1xyz\r")}});
  EXPECT_EQ(Filter().SubscriberFilter, 1);
  EXPECT_TRUE(config::ConfigChanged);
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{2});
  // A number out of range does not ask again: the selection goes from group 1, left by the run
  // above, to 0.
  Run({{"Zurück mit", {'T'}}, {"Teiln.", Keys("7\r")}, {"[13]", {' '}}});
  EXPECT_EQ(Filter().SubscriberFilter, 0);
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{13});
}

TEST_F(FilterMenuTest, GroupPassesItsExtensionsAndTheCallsOfItsProject) {
  // Index 0 holds group 1. Members use the same numbering as selectors, so 105 is project 5, and
  // zeros are free places.
  config::Cfg().Groups[0] = {21, 22, 105, 0, 0, 0, 0, 0};
  config::Cfg().EntryProject[7] = 5;
  config::Cfg().EntryProject[8] = 6;
  AddRecord(CallAt('G', 21, 1, 3, 97, 10, 0, 1));
  AddRecord(CallAt('G', 22, 1, 3, 97, 10, 0, 2));
  AddRecord(CallAt('G', 23, 1, 3, 97, 10, 0, 4))->SetDirectoryIndex(7);  // project 5
  AddRecord(CallAt('G', 23, 1, 3, 97, 10, 0, 8))->SetDirectoryIndex(8);  // project 6
  AddRecord(CallAt('G', 24, 1, 3, 97, 10, 0, 16));
  // Extensions 21 and 22 pass as members (units 1 and 2). Extension 23 is not a member, yet its
  // call with 4 units passes because directory entry 7 belongs to project 5; its other call leads
  // to project 6 and is held back.
  Run({{"Zurück mit", {'T'}}, {"Teiln.", Keys("Gr1\r")}});
  EXPECT_EQ(ShownUnits(), (std::vector<int>{1, 2, 4}));
  Run({{"Zurück mit", {'T'}}, {"Teiln.", Keys("p6\r")}});
  EXPECT_EQ(ShownUnits(), (std::vector<int>{8}));
  EXPECT_EQ(InfoLine(), "Geb. nur Tln P06");
}

TEST_F(FilterMenuTest, KindSwitchesDeleteEscHelpAndTheMouse) {
  FilterState& f = Filter();
  f.FromDateOn = f.ToDateOn = f.FromTimeOn = f.ToTimeOn = true;
  f.SubscriberFilter = 21;
  config::ConfigChanged = false;
  // Kinds switch over without marking the configuration changed; Esc does nothing.
  Run({{"Zurück mit", {'g'}}, {"Zurück mit", {'K'}}, {"Zurück mit", {ui::kEsc}},
       {"Zurück mit", {'v'}}, {"Zurück mit", {'M'}}, {"Zurück mit", {'M'}}});
  EXPECT_FALSE(f.ShowG);
  EXPECT_FALSE(f.ShowK);
  EXPECT_FALSE(f.ShowV);
  EXPECT_TRUE(f.ShowM);
  EXPECT_TRUE(f.FromDateOn && f.ToDateOn && f.FromTimeOn && f.ToTimeOn);
  EXPECT_FALSE(config::ConfigChanged);
  // Del and S clear every date and time limit; kinds and the selection stay.
  for (ui::Key key : {ui::kDel, ui::Key{'S'}, ui::Key{'s'}}) {
    f.FromDateOn = f.ToDateOn = f.FromTimeOn = f.ToTimeOn = true;
    config::ConfigChanged = false;
    Run({{"Zurück mit", {key}}});
    EXPECT_FALSE(f.FromDateOn || f.ToDateOn || f.FromTimeOn || f.ToTimeOn) << key;
    EXPECT_TRUE(config::ConfigChanged);
    EXPECT_FALSE(f.ShowG);
    EXPECT_EQ(f.SubscriberFilter, 21);
  }
  // Clearing the limits must also renew the derived bounds, or the list would still be cut at the
  // old end date.
  EXPECT_EQ(f.ToStamp, records::kStampNoUpperBound);
  // F1 shows the filter help over the menu, which stays open.
  Run({{"Zurück mit", {ui::kF1}}, {"Filter - Hilfe", {' '}}});
  EXPECT_TRUE(Shown("Diese Funktion wirkt  nur auf die  Anzeige."));

  // The right button closes the menu like Enter.
  Script({{"Zurück mit", {}, 40, 12, ui::MouseButton::kButtonRight}});
  // The click lands on row 12, where the left button would open the subscriber input, so the right
  // button must close the menu regardless of what is under it.
  FilterMenu();
  EXPECT_TRUE(AllStepsTaken());

  // Left clicks on columns 23-53 choose by row; elsewhere they do nothing.
  struct Click {
    // Columns 23 and 53 are both used here because they are the outermost ones that still count.
    int col, row;
    const char* then;  // what the click opens ("" for nothing)
  } clicks[] = {
      {23, 6, "Bitte Startdatum"}, {53, 7, "Bitte StartZeit"}, {30, 9, "Bitte Enddatum"},
      {30, 10, "Bitte EndZeit"},   {30, 12, "Teiln."},
  };
  for (const Click& c : clicks) {
    Script({{"Zurück mit", {}, c.col, c.row}, {c.then, {ui::kEnter}}, {"Zurück mit", {ui::kEnter}}});
    FilterMenu();
    EXPECT_TRUE(AllStepsTaken()) << c.row;
  }
  // The pointer to member lets one loop check four different switches, each paired with its own
  // menu row.
  struct Toggle {
    int col, row;
    bool FilterState::*flag;
  } toggles[] = {{30, 14, &FilterState::ShowG}, {30, 15, &FilterState::ShowK},
                 {30, 16, &FilterState::ShowV}, {30, 17, &FilterState::ShowM}};
  for (const Toggle& t : toggles) {
    const bool before = f.*(t.flag);
    Run({{"Zurück mit", {}, t.col, t.row}});
    EXPECT_NE(f.*(t.flag), before) << t.row;
    // Outside the columns the same row does nothing.
    Run({{"Zurück mit", {}, 22, t.row}, {"Zurück mit", {}, 54, t.row}});
    EXPECT_NE(f.*(t.flag), before) << t.row;
  }
  // Switched on first so that the click on row 19, the delete row, has something to clear.
  f.FromTimeOn = true;
  Run({{"Zurück mit", {}, 30, 19}});
  EXPECT_FALSE(f.FromTimeOn);
  // Row 20 is the "Zurück mit" row, so the click itself closes the menu and no Enter follows.
  Script({{"Zurück mit", {}, 30, 20}});
  FilterMenu();
  EXPECT_TRUE(AllStepsTaken());
}

TEST_F(FilterMenuTest, KeptFieldsGoToDirezarDatAndComeBack) {
  FilterState& f = Filter();
  f.SubscriberFilter = 102;
  f.ShowK = false;
  f.FromDateOn = true;
  f.FromDay = 1, f.FromMonth = 2, f.FromYear = 26;
  f.ToDateOn = true;
  f.ShowM = false;
  ASSERT_TRUE(config::SaveConfig());
  std::ifstream in("DIREZAR.DAT", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // Stops the test on a wrong length, since the checks below index straight into the bytes.
  ASSERT_EQ(bytes.size(), config::Config::kEncodedLength);
  EXPECT_EQ(bytes[config::offset::kSubscriberFilter], 102);
  EXPECT_EQ(bytes[config::offset::kShowIncoming], 0);
  EXPECT_EQ(bytes[config::offset::kDateFromYear], 26);

  // Resetting between saving and loading ensures that the values checked next can only come from
  // the file. The reference f stays valid throughout, because reset and load change the same
  // filter object in place.
  records::ResetFilter();
  config::LoadConfig();
  EXPECT_EQ(f.SubscriberFilter, 102);
  EXPECT_FALSE(f.ShowK);
  EXPECT_TRUE(f.ShowM);     // never kept
  EXPECT_FALSE(f.ToDateOn);  // never kept
  EXPECT_TRUE(f.FromDateOn);
  // Loading also works out the day number from the kept day, month and year; ComputeFilterBounds
  // has not been called yet at this point.
  EXPECT_EQ(f.FromDays, records::DayNumber(26, 2, 1));
  // The kept selection works at once: only calls of project 2 pass.
  ComputeFilterBounds();
  // This call meets the start date of 1.2.26 and its kind is shown, so only the missing link to
  // project 2 can keep it out of the list.
  AddRecord(CallAt('G', 21, 1, 2, 26));
  records::RebuildView();
  EXPECT_EQ(records::Store().VisibleCount, 0);
}

}  // namespace
}  // namespace screen
