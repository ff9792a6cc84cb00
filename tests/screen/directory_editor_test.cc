/*
 * Drives the directory editor through scripted keys and checks the entries, their project numbers,
 * the change flags, the hints and the drawn screens. A test fills the global directory and
 * configuration with SetEntry, then Edit hands the steps to the fixture, opens the editor for a
 * number and closes it with Q. The fixture plays a step once its text is on the screen and keeps a
 * picture of the screens at its waits, which Shown, Row and Cols read afterwards. Directory,
 * configuration flags and hint list are shared state, so loops over cases reset what they check
 * before each run.
 */
#include "screen/directory_editor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "tests/screen/editor_fixture.h"
#include "ui/error_hint.h"
#include "ui/window.h"

namespace screen {
namespace {

using config::Cfg;
using directory::Dir;

const char kEditor[] = "Kurzwahlverzeichnis";
const char kInput[] = "Eingabefenster";
const char kQuestion[] = "Rufnummer neu zuordnen/überschreiben [J/N] ?";

// The project is written as well, so a call without it puts the entry back to project 0.
void SetEntry(int k, const std::string& number, const std::string& name, int project = 0) {
  Dir().Entry(k).Number = number;
  directory::SetNameText(Dir().Entry(k), name);
  Cfg().EntryProject[static_cast<size_t>(k)] = static_cast<uint8_t>(project);
}

// n glyphs of a UTF-8 screen row from column col (from 1).
std::string Cols(const std::string& row, int col, int n) {
  std::string out;
  int glyph = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "ü" is C3 BC, and
    // only C3 raises the count. Cols(row, 9, 6) thus copies glyphs 9 to 14 whole and stops at the
    // first byte of glyph 15.
    if ((static_cast<uint8_t>(row[i]) & 0xC0) != 0x80) ++glyph;
    if (glyph >= col + n) break;
    if (glyph >= col) out.push_back(row[i]);
  }
  return out;
}

std::string NameOf(int k) { return std::string(directory::NameText(Dir().Entry(k))); }

std::string Row(const std::string& shot, int row) {
  std::istringstream in(shot);
  std::string line;
  for (int r = 1; r <= row && std::getline(in, line); ++r) {
  }
  return line;
}

class DirectoryEditorTest : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    // Both parts count as loaded unless a test sets LoadedParts again after this, as the tests for
    // a single part and for no part do.
    Dir().LoadedParts = directory::kBothParts;
  }
  // Opens the editor for "number", takes the steps and closes it with Q.
  void Edit(const std::string& number, std::vector<Step> steps) {
    // Q is a step of its own, so it is typed only after the steps before it are used up and the
    // editor title is on the screen.
    steps.push_back({kEditor, {'Q'}});
    Script(steps);
    EditDirectory(number);
    EXPECT_TRUE(AllStepsTaken()) << number;
  }
};

// The expected numbers show how Ins completes a number within 16 characters: 8 digits without a
// leading 0 get one 0, the 13 digits starting with 49 get two, 15 digits have room for one and 16
// for none. A number that already starts with 0 stays as it is.
TEST_F(DirectoryEditorTest, InsAssignsTheGivenNumber) {
  struct Case {
    const char* given;
    const char* before;  // number of entry 1, the cursor entry
    bool ask;
    ui::Key answer;
    const char* after;
  } cases[] = {
      {"89123456", "", false, 0, "089123456"},
      {"4989123456789", "", false, 0, "004989123456789"},
      {"0891234", "", false, 0, "0891234"},
      {"123456789012345", "", false, 0, "0123456789012345"},  // the second 0 would not fit
      {"1234567890123456", "", false, 0, "1234567890123456"},  // no 0 fits
      {"0891234567", "5", false, 0, "0891234567"},  // one character: no question
      {"0891234567", "0301111", true, 'J', "0891234567"},
      {"0891234567", "0301111", true, 'N', "0301111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Overwriting entry 1 also removes the number stored by the case before. The given number is
    // then found nowhere and the cursor starts on entry 1.
    SetEntry(1, c.before, "Alt");
    Dir().Part1Changed = false;
    std::vector<Step> steps = {{kEditor, {ui::kIns}}};
    if (c.ask) steps.push_back({kQuestion, {c.answer}});
    // Answering N leads straight back to the editor, so a name step would stay in the script and
    // fail the check in Edit.
    if (!c.ask || c.answer == 'J') steps.push_back({kInput, Typed("Neu")});
    Edit(c.given, steps);
    EXPECT_EQ(Dir().Entry(1).Number, c.after);
    EXPECT_EQ(NameOf(1), !c.ask || c.answer == 'J' ? "Neu" : "Alt");
    EXPECT_EQ(Shown(kQuestion), c.ask);
    // Declining still marks the part as changed.
    EXPECT_TRUE(Dir().Part1Changed);
    EXPECT_FALSE(Dir().Part2Changed);
    if (!c.ask || c.answer == 'J') {
      // The input window names the number after completion, with the added zeros, not the one
      // handed in.
      EXPECT_TRUE(Shown(std::string("Zuordnung für Rufnummer: ") + c.after));
    }
  }
}

// Shift+Ins renames the entry with its own number; F2 does the same for
// terminals that keep Shift+Ins for pasting.
TEST_F(DirectoryEditorTest, ShiftInsAndF2RenameTheEntry) {
  // The shift state is the third field of a step. F2 leaves it at 0, so both steps reach the same
  // rename by different keys.
  const Step keys[] = {{kEditor, {ui::kIns}, ui::kShiftLeft}, {kEditor, {ui::kF2}}};
  for (const Step& key : keys) {
    SetEntry(205, "030123", "Alt");
    Dir().Part2Changed = false;
    Edit("030123", {key, {kInput, Typed("Neu")}});
    EXPECT_EQ(Dir().Entry(205).Number, "030123");
    EXPECT_EQ(NameOf(205), "Neu");
    // The old number has more than one character, yet nothing is asked, because the entry keeps
    // the same number.
    EXPECT_FALSE(Shown(kQuestion));
    EXPECT_TRUE(Shown("Zuordnung für Rufnummer: 030123"));
    EXPECT_TRUE(Dir().Part2Changed);
  }
}

TEST_F(DirectoryEditorTest, WildcardsOnlyInPartTwo) {
  SetEntry(250, "0891234567", "Firma");
  // Three presses, in either case, turn the last three digits into x: 0891234567 becomes
  // 0891234xxx.
  Edit("0891234567", {{kEditor, {'x', 'X', 'x'}}});
  EXPECT_EQ(Dir().Entry(250).Number, "0891234xxx");
  EXPECT_TRUE(Dir().Part2Changed);

  // Entry 250 now holds a pattern that covers this number too. The steps count on the cursor
  // starting on entry 5, where the x is refused.
  SetEntry(5, "0891234567", "Firma");
  Edit("0891234567", {{kEditor, {'x'}}, {"[16] Wildcards sind nur im 2. Teil der KWZ", {ui::kEnter}}});
  EXPECT_EQ(Dir().Entry(5).Number, "0891234567");
  // Taking the hints also empties the list, so the same check further down sees only the second
  // refusal.
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{16});
  EXPECT_FALSE(Dir().Part1Changed);

  // A number with an x handed in goes to part 2 only.
  Edit("08912xx", {{kEditor, {ui::kDown, ui::kIns}},
                   {"[16] Wildcards sind nur im 2. Teil der KWZ", {ui::kEnter}}});
  EXPECT_EQ(Dir().Entry(2).Number, "");
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{16});
}

// Digits build a number up to 25: 1 then 2 gives 12, while 3 then 0 would give 30 and ends at 0
// with a hint. A third digit starts afresh, so 2, 5, 7 passes through 25 and ends at 7. The hint
// is recorded as 250 although its box shows [36].
TEST_F(DirectoryEditorTest, ProjectDigits) {
  struct Case {
    Keys keys;
    int project;
    std::vector<int> hints;
    bool empty_entry;
  } cases[] = {
      {{'1', '2'}, 12, {}, false},
      {{'3', '0'}, 0, {250}, false},
      {{'2', '5', '7'}, 7, {}, false},
      {{'9'}, 9, {}, false},
      {{'1', '2'}, 0, {}, true},  // an empty entry ignores the digits
  };
  for (const Case& c : cases) {
    if (c.empty_entry) {
      SetEntry(1, "", "");
    } else {
      SetEntry(1, "0301111", "");  // a number without a name counts
    }
    config::ConfigChanged = false;
    ui::ResetErrorHints();
    std::vector<Step> steps = {{kEditor, c.keys}};
    if (!c.hints.empty()) steps.push_back({"[36] Maximal 25 Projekte zugelassen", {ui::kEnter}});
    Edit("0891234567", steps);
    EXPECT_EQ(Cfg().EntryProject[1], c.project);
    EXPECT_EQ(ui::TakeShownHints(), c.hints);
    // The refused 30 is expected to mark the configuration as changed too; only the empty entry
    // leaves the flag alone.
    EXPECT_EQ(config::ConfigChanged, !c.empty_entry);
  }
}

TEST_F(DirectoryEditorTest, CopyAndPasteSwapEntries) {
  SetEntry(5, "111", ui::Cp("Fünf"), 3);
  SetEntry(9, "999", "Neun", 0);
  // The cursor starts on entry 5, which holds 111. Four steps down reach entry 9, where pasting
  // stores 111 and puts the replaced 999 on the clipboard. Four steps up, the second paste stores
  // 999 in entry 5, which completes the swap.
  Edit("111", {{kEditor, {ui::kCtrlC, ui::kDown, ui::kDown, ui::kDown, ui::kDown, ui::kCtrlV}},
               {kEditor, {ui::kUp, ui::kUp, ui::kUp, ui::kUp, ui::kCtrlV}}});
  EXPECT_EQ(Dir().Entry(9).Number, "111");
  EXPECT_EQ(NameOf(9), ui::Cp("Fünf"));
  // The project number is kept in the configuration, not in the entry, so a paste has to move it
  // separately.
  EXPECT_EQ(Cfg().EntryProject[9], 3);
  EXPECT_EQ(Dir().Entry(5).Number, "999");
  EXPECT_EQ(NameOf(5), "Neun");
  EXPECT_EQ(Cfg().EntryProject[5], 0);
  EXPECT_TRUE(config::ConfigChanged);
  EXPECT_TRUE(Dir().Part1Changed);
}

TEST_F(DirectoryEditorTest, WildcardNeverPastedIntoPartOne) {
  SetEntry(250, "0891x", "Mehrere");
  // 08915 fits the pattern 0891x, so the editor opens on entry 250 and Ctrl+C copies that one.
  // Home then leads to entry 1 in part 1, where the paste is refused.
  Edit("08915", {{kEditor, {ui::kCtrlC, ui::kHome, ui::kCtrlV}},
                 {"[16] Wildcards sind nur im 2. Teil der KWZ", {ui::kEnter}}});
  EXPECT_EQ(Dir().Entry(1).Number, "");
  EXPECT_EQ(Dir().Entry(250).Number, "0891x");
  EXPECT_FALSE(Dir().Part1Changed);
  // An empty clipboard pastes nothing.
  Edit("08915", {{kEditor, {ui::kHome, ui::kCtrlV}}});
  EXPECT_EQ(Dir().Entry(1).Number, "");
}

TEST_F(DirectoryEditorTest, PlusMinusAndDel) {
  SetEntry(1, "123", "Eins", 4);
  // On entry 1 the keys give 0123, then 123, then 23. Entry 2 is empty and stays so.
  Edit("0891234567", {{kEditor, {'+', '-', '-', ui::kDown, '+', '-'}}});
  EXPECT_EQ(Dir().Entry(1).Number, "23");
  EXPECT_EQ(Dir().Entry(2).Number, "");  // nothing to put a 0 before or to remove
  // Changing the number leaves the project alone, so the configuration needs no saving.
  EXPECT_FALSE(config::ConfigChanged);

  SetEntry(1, std::string(16, '1'), "Voll");
  Edit("0891234567", {{kEditor, {'+'}}});
  EXPECT_EQ(Dir().Entry(1).Number, std::string(16, '1'));

  Edit("0891234567", {{kEditor, {ui::kDel}}});
  EXPECT_EQ(Dir().Entry(1).Number, "");
  // A deleted name is a single zero byte, not an empty string.
  EXPECT_EQ(Dir().Entry(1).Name, std::string(1, '\0'));
  EXPECT_EQ(Cfg().EntryProject[1], 0);
  EXPECT_TRUE(config::ConfigChanged);
}

TEST_F(DirectoryEditorTest, LinesAndTheCursorLine) {
  // The name contains an escape character. The expected line shows a blank in its place and the
  // rest, "[2J", as plain text.
  SetEntry(5, "0891234567", ui::Cp("Müller\x1b[2J"), 12);
  Script({{kEditor, {'Q'}}});
  EditDirectory("0891234567");
  const std::string& shot = shots().front();
  // Cursor on entry 5, two entries above it: entry 3 on the first list row.
  EXPECT_EQ(Cols(Row(shot, 7), 9, 6), "  #102");
  // The list shows entry k as k + 99, so entry 5 is #104. The pieces add up to the 62 glyphs
  // compared: 6 + 21 + 11 + 8 + 10 + 6.
  std::string want = "  #104" + std::string(21, ' ') + "Müller [2J " + std::string(8, ' ') +
                     "0891234567  P12 ";
  EXPECT_EQ(Cols(Row(shot, 9), 9, 62), want);
  // Entry 8 is empty: its name and number are blank and "---" stands where a project would be.
  EXPECT_NE(Row(shot, 12).find("  #107" + std::string(50, ' ') + "  --- "), std::string::npos);
  // The two texts above the list.
  EXPECT_NE(Row(shot, 4).find("Eintrag auswählen und öffnen mit <Einfg> bzw <Shift>+<Einfg>"),
            std::string::npos);
}

TEST_F(DirectoryEditorTest, CursorLineIsBrown) {
  SetEntry(5, "0891234567", "X");
  bool checked = false;
  // The empty script is still needed because it switches type_ahead off; its idle handler is
  // replaced right below.
  Script({});
  console().on_idle = [&](ui::TestConsole& c) {
    // Entry 5 is drawn on row 9, with entries 3 and 4 above it. The high digit of the attribute is
    // the background: 6 is brown, 7 light grey.
    EXPECT_EQ(c.AttrAt(20, 9), 0x60);
    EXPECT_EQ(c.AttrAt(20, 8), 0x70);
    checked = true;
    c.PushKey(ui::kEsc);
  };
  EditDirectory("0891234567");
  EXPECT_TRUE(checked);
}

TEST_F(DirectoryEditorTest, PagingKeepsThePageInTheRange) {
  // The list runs from 100 to 499 with 11 rows a page, so 37 pages cover it and 45 run well past
  // the end.
  Keys pgdn(45, ui::kPgDn);
  Edit("0891234567", {{kEditor, pgdn}, {kEditor, {ui::kDown}}, {kEditor, {ui::kHome}}});
  // 45 pages down end on the last entry; Home shows entries 1-11.
  bool last_page = false;
  for (const std::string& s : shots()) {
    // Numbers of part 2 are drawn with a blank where part 1 has "#". Rows 7 and 17 must match on
    // the same screen, which proves a full last page.
    if (Row(s, 17).find("   499") != std::string::npos && Row(s, 7).find("   489") != std::string::npos) {
      last_page = true;
    }
  }
  EXPECT_TRUE(last_page);
  const std::string& home = shots().back();
  EXPECT_NE(Row(home, 7).find("  #100"), std::string::npos);
  EXPECT_NE(Row(home, 17).find("  #110"), std::string::npos);
  EXPECT_EQ(Row(home, 18).find("#111"), std::string::npos);
}

TEST_F(DirectoryEditorTest, OnlyPartTwoStartsInsideIt) {
  Dir().LoadedParts = directory::kPart2;
  SetEntry(202, "0301234", "Zwei");
  struct Case {
    const char* number;
    const char* first_row;
    int cursor_row;
  } cases[] = {{"0891234567", "   300", 7}, {"0301234", "   300", 8}};
  for (const Case& c : cases) {
    // Without this the second case would find the number stored by the first and raise the
    // overwrite question, for which the script has no step.
    SetEntry(201, "", "");
    // The cursor starts on entry 201 or, for the known number, on 202. Up and PgUp must stop at
    // 201, the first entry of part 2, which the name stored there proves.
    Script({{kEditor, {ui::kUp, ui::kPgUp}}, {kEditor, {ui::kIns}}, {kInput, Typed("Erster")},
            {kEditor, {'Q'}}});
    EditDirectory(c.number);
    EXPECT_NE(Row(shots().front(), 7).find(c.first_row), std::string::npos) << c.number;
    EXPECT_EQ(NameOf(201), "Erster");
    EXPECT_TRUE(Dir().Entry(1).Number.empty());
  }
}

TEST_F(DirectoryEditorTest, NothingOpensWithoutAUsablePartOrANumber) {
  Dir().LoadedParts = directory::kNoPart;
  Script({});
  EditDirectory("0891234567");
  EXPECT_TRUE(shots().empty());
  EXPECT_TRUE(ui::TakeShownHints().empty());

  Dir().LoadedParts = directory::kBothParts;
  // A new script also drops the kept screens, so the check for the editor below covers only this
  // second call.
  Script({});
  EditDirectory("5");
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{15});
  EXPECT_FALSE(Shown(kEditor));
}

TEST_F(DirectoryEditorTest, FromARecordAndLinkedOnClosing) {
  records::ChargeRecord r;
  r.kind = 'G';
  r.subscriber = 21;
  r.day = 5;
  r.month = 3;
  r.year = 97;
  r.number = "0891234567";
  r.units = 10;
  r.amount = 120;
  AddRecord(r);
  records::RebuildView();
  // Index 0 means that the record is linked to no directory entry. Visible records are counted
  // from 1.
  ASSERT_EQ(records::VisibleNode(1).DirectoryIndex(), 0);
  Script({{kEditor, {ui::kIns}}, {kInput, Typed("Kunde")}, {kEditor, {'1', 'Q'}}});
  EditDirectoryForRecord(1);
  EXPECT_TRUE(AllStepsTaken());
  EXPECT_EQ(Dir().Entry(1).Number, "0891234567");
  EXPECT_EQ(records::VisibleNode(1).DirectoryIndex(), 1);
  // The record now belongs to project 1 and is priced at its rate.
  EXPECT_NEAR(records::Store().Total.value(), 10 * 0.121, 1e-9);

  // The number given is the leading run of digits of the record's number.
  r.number = "0301*55";
  AddRecord(r);
  records::RebuildView();
  // Entry 1 was filled by the first half and would raise the overwrite question, so the cursor
  // moves down to the empty entry 2.
  Script({{kEditor, {ui::kDown, ui::kIns}}, {kInput, Typed("Anderer")}, {kEditor, {'Q'}}});
  EditDirectoryForRecord(2);
  EXPECT_TRUE(Shown("Zuordnung für Rufnummer: 0301"));
  EXPECT_EQ(Dir().Entry(2).Number, "0301");
}

}  // namespace
}  // namespace screen
