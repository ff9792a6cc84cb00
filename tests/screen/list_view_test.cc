/*
 * Checks the call list from the text of a single line up to the whole screen. AddRecord puts
 * records into the global store, RebuildView turns the store into the view whose lines count from
 * 1, and then FormatLine returns one line or DrawScreen paints the list into the cell buffer,
 * where Text and GetCell read it back. Filter, directory, configuration and link flags are global
 * state too, set before the output they influence. A line is 74 one-byte CP437 characters;
 * character n, counted from 0, lands in screen column n + 3, and hint 260 reports a composed line
 * of another length.
 */
#include "pbx/link_flags.h"
#include "screen/list_view.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "reports/record_line.h"
#include "screen/loop_state.h"
#include "tests/screen/screen_fixture.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace screen {
namespace {

using records::ChargeRecord;

// Offsets and lengths are taken before this conversion, because in UTF-8 a rule character such as
// │ alone takes three bytes instead of one.
std::string Utf8(const std::string& cp437) { return ui::Cp437ToUtf8(cp437); }

// The record of the layout's example: 5 March 1997 09:07, an outgoing call of
// extension 21 to 0891234567, 12 units, 1.45.
ChargeRecord Example() {
  ChargeRecord r;
  r.kind = 'G';
  r.subscriber = 21;
  r.day = 5;
  r.month = 3;
  r.year = 97;
  r.hour = 9;
  r.minute = 7;
  r.number = "0891234567";
  r.units = 12;
  // Amounts count hundredths of the currency, so 145 prints as 1.45.
  r.amount = 145;
  return r;
}

class ListViewTest : public ScreenFixture {};

TEST_F(ListViewTest, ExampleRecordGivesTheExactLine) {
  AddRecord(Example());
  records::RebuildView();
  const std::string line = reports::FormatLine(1);
  EXPECT_EQ(Utf8(line),
            " G │    21 │  5. 3.97   9:07 │         0891234567 │      12    1.45 DM  --");
  EXPECT_EQ(line.size(), 74u);
  EXPECT_TRUE(ui::TakeShownHints().empty());
}

// The number field is 18 characters wide, from offset 31, and right-aligned. Kind A shows its
// fixed text with or without a number, while kind G needs an empty number for the private text. A
// name of 26 characters is cut to its first 17, which leaves one blank in front.
TEST_F(ListViewTest, NumberFieldTexts) {
  directory::Directory& dir = directory::Dir();
  dir.LoadedParts = directory::kBothParts;
  // The x takes the place of a digit: for the number 08912345 the digit at that place is 5, and
  // the field shows the name followed by -5. The zero byte that ends each stored name must not
  // reach the line.
  dir.Entry(201).Number = "0891234x";
  dir.Entry(201).Name = std::string("Muster") + '\0';
  dir.Entry(202).Number = "0897777";
  dir.Entry(202).Name = std::string("Muster") + '\0';
  dir.Entry(203).Number = "0301111";
  dir.Entry(203).Name = std::string("Ein sehr langer Firmenname") + '\0';
  struct Case {
    char kind;
    const char* number;
    uint16_t entry;
    const char* field;
  } cases[] = {
      {'G', "", 0, "    [-- privat --]"},
      {'A', "0891234567", 0, "   [- Ausgleich -]"},
      {'A', "", 0, "   [- Ausgleich -]"},
      {'G', "08912345", 201, "          Muster-5"},
      {'G', "0897777", 202, "            Muster"},
      {'G', "0301111", 203, " Ein sehr langer F"},
      {'K', "123456789012345", 0, "   123456789012345"},
  };
  for (const Case& c : cases) {
    // Without emptying the store, FormatLine(1) would keep returning the first case's record. The
    // directory entries set above have to survive this call, since later cases point to them.
    ResetStoreOnly();
    ChargeRecord r = Example();
    r.kind = static_cast<uint8_t>(c.kind);
    r.number = c.number;
    records::ChargeNode* node = AddRecord(r);
    node->SetDirectoryIndex(c.entry);
    records::RebuildView();
    const std::string line = reports::FormatLine(1);
    EXPECT_EQ(Utf8(line.substr(31, 18)), c.field) << c.kind << " " << c.number << "\n"
                                                  << Utf8(line);
  }
  // No hint means that no case, not even the long name, changed the length of the line.
  EXPECT_TRUE(ui::TakeShownHints().empty());
}

TEST_F(ListViewTest, ControlBytesOfTheNumberBecomeBlanks) {
  ChargeRecord r = Example();
  // The length 7 counts the escape byte as one character. That byte turns into a blank instead of
  // being dropped, so the characters after it keep their columns.
  r.number = std::string("089\x1b[2J", 7);
  AddRecord(r);
  records::RebuildView();
  const std::string line = reports::FormatLine(1);
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_NE(line.find("089 [2J"), std::string::npos) << Utf8(line);
}

// Kind M shows a duration in the eight characters from offset 52, where the other kinds show their
// units. Leading zeros appear only after a larger part: 0:05:03 prints as 5:03, but 1:05:30 keeps
// the zero of its minutes.
TEST_F(ListViewTest, DurationColumnOfMemoryRecords) {
  struct Case {
    int h, m, s;
    const char* text;
  } cases[] = {
      {1, 5, 30, "1:05:30 "},
      {0, 15, 30, "  15:30 "},
      {0, 5, 3, "   5:03 "},
      {9, 59, 59, "9:59:59 "},
  };
  for (const Case& c : cases) {
    ResetStoreOnly();
    ChargeRecord r = Example();
    r.kind = 'M';
    r.units = 0;
    r.duration_hours = static_cast<uint8_t>(c.h);
    r.duration_minutes = static_cast<uint8_t>(c.m);
    r.duration_seconds = static_cast<uint8_t>(c.s);
    AddRecord(r);
    records::RebuildView();
    const std::string line = reports::FormatLine(1);
    EXPECT_EQ(line.substr(52, 8), c.text);
  }
  EXPECT_TRUE(ui::TakeShownHints().empty());
}

TEST_F(ListViewTest, TwelveHourDurationIsReportedAndCut) {
  ChargeRecord r = Example();
  r.kind = 'M';
  r.duration_hours = 12;
  r.duration_minutes = 5;
  r.duration_seconds = 30;
  records::ChargeNode* node = AddRecord(r);
  records::RebuildView();
  const std::string composed = reports::ComposeLine(*node);
  ASSERT_EQ(composed.size(), 75u);
  const std::string line = reports::FormatLine(1);
  EXPECT_EQ(line, composed.substr(0, 74));
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{260});
}

// Both ways of counting years must end in the same two digits style: 126 prints as 26, and 5
// prints as 05 with its leading zero.
TEST_F(ListViewTest, YearsAfter1999AreShownWithTwoDigits) {
  ChargeRecord r = Example();
  r.year = 126;  // from the PC clock: 2026
  AddRecord(r);
  r.year = 5;  // printed by the PBX: 2005
  AddRecord(r);
  records::RebuildView();
  EXPECT_EQ(reports::FormatLine(1).substr(13, 8), " 5. 3.26");
  EXPECT_EQ(reports::FormatLine(2).substr(13, 8), " 5. 3.05");
}

TEST(ThumbRow, Formula) {
  struct Case {
    int page, top, bottom, visible, thumb;
  } cases[] = {
      {10, 1, 0, 0, 1},            // empty list
      {10, 1, 3, 3, 1},            // short list
      {10, 1191, 1200, 1200, 10},  // long list at its end
      {10, 1, 10, 1200, 1},        // long list at its start
      {10, 2, 11, 1200, 1},        // one line down: the thumb stays near the top
      {10, 596, 605, 1200, 5},     // the middle
      {10, 16, 25, 25, 10},       {10, 7, 16, 25, 4}, {35, 1166, 1200, 1200, 35},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeThumbRow(c.page, c.top, c.bottom, c.visible), c.thumb)
        << c.top << "-" << c.bottom << " of " << c.visible;
  }
}

TEST_F(ListViewTest, ScreenLayoutWithThreeRecords) {
  for (int i = 0; i < 3; ++i) AddRecord(Example());
  records::RebuildView();
  // Marks are set after the view is built and need no rebuild, because the colour is chosen while
  // drawing.
  records::NodeAt(1).SetMark(records::kMarkNew);
  records::NodeAt(3).SetMark(records::kMarkMarked);
  ui::DrawMainFrame(ui::Cp("Titel"), "5.33");
  DrawHeader();
  DrawScreen();
  ui::FlushScreen();
  ui::TestConsole& c = console();
  EXPECT_EQ(Text(3, 5, 74),
            "Typ   Tln     Datum/Uhrzeit      Rufnummer/Name    Dauer/TE   Betrag   Prj");
  // In CP437, 0x1E and 0x1F are the up and down arrows of the scroll bar, 0xFE is its thumb, 0xB0
  // its shaded track and 0xC4 the horizontal rule.
  EXPECT_EQ(ui::GetCell(78, 6).ch, 0x1E);
  EXPECT_EQ(ui::GetCell(78, 6).attr >> 4, 0);  // the arrow on black
  EXPECT_EQ(ui::GetCell(77, 6).ch, 0xC4);
  for (int row = 7; row <= 9; ++row) {
    EXPECT_EQ(ui::GetCell(3, row).ch, ' ');
    EXPECT_EQ(ui::GetCell(4, row).ch, 'G');
    EXPECT_EQ(ui::GetCell(77, row).ch, ' ');
  }
  // Thumb on the first row, bar cells below it, nothing after the records.
  EXPECT_EQ(ui::GetCell(78, 7).ch, 0xFE);
  EXPECT_EQ(ui::GetCell(78, 8).ch, 0xB0);
  EXPECT_EQ(ui::GetCell(78, 9).ch, 0xB0);
  for (int row = 10; row <= 16; ++row) {
    EXPECT_EQ(ui::GetCell(78, row).ch, ' ') << row;
    EXPECT_EQ(ui::GetCell(4, row).ch, ' ') << row;
  }
  // Colours by mark: new on black, normal on the main background, marked inverted.
  EXPECT_EQ(ui::GetCell(4, 7).attr, 0x0E);
  EXPECT_EQ(ui::GetCell(4, 8).attr, 0x1E);
  // Swapping the two halves of 0x1E would give 0xE1, but the top bit of an attribute means
  // blinking, so the background loses it and 0x61 remains.
  EXPECT_EQ(ui::GetCell(4, 9).attr, 0x61);  // background 14 shows as 6
  EXPECT_EQ(ui::GetCell(77, 9).attr, 0x1E);
  EXPECT_EQ(ui::GetCell(78, 8).attr >> 4, 0);
  // Rule below the list, sum, info line, menu bar.
  EXPECT_EQ(ui::GetCell(78, 17).ch, 0x1F);
  EXPECT_EQ(ui::GetCell(3, 17).ch, 0xC4);
  // The sum covers the three visible records: 3 * 1.45 = 4.35.
  EXPECT_EQ(Text(3, 18, 70), std::string(38, ' ') + "Gebührensumme =          4.35 DM");
  EXPECT_EQ(Text(3, 20, 15), "[offline] Geb. ");
  EXPECT_EQ(c.RowText(22),
            "╟───────┬───────────┬─────┬────────────┬───────────┬──────────┬──────────┬─────╢");
  EXPECT_EQ(Text(1, 23, 77),
            "║ Quit  │ Drucken.. │ KIT │ Splitten.. │ Filtern.. │ Extras.. │ Konfig.. │  ?");
  EXPECT_EQ(ui::GetCell(1, 24).ch, 0xC8);  // the frame's corner stays
  for (int col : {3, 11, 24, 29, 42, 54, 65, 77}) {
    EXPECT_EQ(ui::GetCell(col, 23).attr & 0x0F, 12) << col;
  }
  EXPECT_EQ(ui::GetCell(4, 23).attr & 0x0F, 14);
  EXPECT_EQ(ui::GetCell(9, 24).ch, 0xCF);  // ╧ under the first separator
  EXPECT_EQ(ui::GetCell(9, 23).ch, 0xB3);
}

// An empty view still gets a valid thumb row, but the scroll bar itself is left blank.
TEST_F(ListViewTest, EmptyListShowsNotice) {
  records::RebuildView();
  DrawHeader();
  DrawScreen();
  EXPECT_EQ(Text(3, 7, 29), "Keine Einträge darstellbar...");
  EXPECT_EQ(View().ThumbRow, 1);
  EXPECT_EQ(ui::GetCell(78, 7).ch, ' ');
}

// Bit 0x80 of an attribute is the blink bit. The link flags are read at each drawing, so changing
// them needs no rebuild of the view.
TEST_F(ListViewTest, PrinterEchoBlinksTheConnection) {
  records::RebuildView();
  pbx::Link().PrinterEcho = true;
  DrawScreen();
  EXPECT_TRUE(ui::GetCell(3, 20).attr & 0x80);
  EXPECT_FALSE(ui::GetCell(13, 20).attr & 0x80);  // "Geb. " does not blink
  pbx::Link().PrinterEcho = false;
  pbx::Link().MemoryDumpMode = true;
  DrawScreen();
  EXPECT_EQ(Text(3, 20, 19), "[offline] Kit Geb. ");
}

// Only the parts that are switched on appear: the end date has no time after it because its time
// flag stays off. Days and months print without padding, the year with two digits, so year 5
// becomes 05.
TEST_F(ListViewTest, InfoLineShowsTheFilter) {
  records::RebuildView();
  records::FilterState& f = records::Filter();
  f.FromDateOn = true;
  f.FromDay = 1;
  f.FromMonth = 3;
  f.FromYear = 97;
  f.FromTimeOn = true;
  f.FromHour = 8;
  f.FromMinute = 5;
  f.ToDateOn = true;
  f.ToDay = 31;
  f.ToMonth = 12;
  f.ToYear = 5;
  f.ShowG = false;
  f.ShowV = false;
  f.SubscriberFilter = 21;
  DrawScreen();
  EXPECT_EQ(Text(3, 20, 63), "[offline] Geb. ab 1.3.97 8:05 bis 31.12.05 ohne G V nur Tln  21");
}

// 1141 records are enough to exceed the limit. The warning takes the place of the connection text,
// and the mask 0x8F leaves out the background, so that just blinking and the light red foreground
// are compared.
TEST_F(ListViewTest, FullStoreReplacesTheInfoLine) {
  ChargeRecord r = Example();
  for (int i = 0; i < 1141; ++i) AddRecord(r);
  records::RebuildView();
  DrawScreen();
  EXPECT_EQ(Text(3, 20, 55), "Speicherbelegung durch Gebühreneinträge über der Grenze");
  EXPECT_EQ(ui::GetCell(3, 20).attr & 0x8F, 0x8C);
}

TEST_F(ListViewTest, LongListShowsItsEndWithTheThumbAtTheBottom) {
  for (int i = 1; i <= 25; ++i) {
    ChargeRecord r = Example();
    // Numbering the units makes each line recognisable, so the last row can be shown to hold
    // record 25. With 10 rows on a page, the first visible line is 25 - 10 + 1 = 16.
    r.units = static_cast<uint16_t>(i);
    AddRecord(r);
  }
  records::RebuildView();
  DrawScreen();
  EXPECT_EQ(records::List().TopLine, 16);
  EXPECT_EQ(ui::GetCell(78, 16).ch, 0xFE);
  EXPECT_EQ(ui::GetCell(78, 7).ch, 0xB0);
  EXPECT_EQ(Text(55, 16, 8), "     25 ");
}

TEST_F(ListViewTest, OneLetterCurrencyPadsEveryLine) {
  config::Cfg().Currency.Set("S");
  for (int i = 0; i < 3; ++i) AddRecord(Example());
  records::RebuildView();
  records::ChargeNode& node = records::VisibleNode(1);
  EXPECT_EQ(reports::ComposeLine(node).size(), 73u);
  DrawScreen();
  EXPECT_EQ(ui::TakeShownHints(), (std::vector<int>{260, 260, 260}));
  EXPECT_EQ(Text(3, 7, 74),
            " G │    21 │  5. 3.97   9:07 │         0891234567 │      12    1.45 S  -- ");
  EXPECT_EQ(Text(3, 18, 70), std::string(38, ' ') + "Gebührensumme =          4.35  S");
}

TEST_F(ListViewTest, InfoLineNamesTheConnection) {
  const char* texts[] = {"[TSR]  Geb. ", "[COM1] Geb. ", "[COM2] Geb. ",
                         "[COM3] Geb. ", "[COM4] Geb. ", "[offline] Geb. "};
  records::RebuildView();
  for (int port = 0; port <= 5; ++port) {
    config::Working().active_port = static_cast<uint8_t>(port);
    DrawScreen();
    const std::string expected = texts[port];
    // One character more than the text is compared, to show that nothing left over from the
    // previous, possibly longer, connection name follows it.
    EXPECT_EQ(Text(3, 20, static_cast<int>(expected.size()) + 1), expected + " ") << port;
  }
}

TEST_F(ListViewTest, ConfiguredColoursAndHotKeyColour) {
  config::Working().hot_key_color = 15;
  ui::Ui().main_text = 0;
  ui::Ui().main_back = 7;
  AddRecord(Example());
  records::RebuildView();
  DrawScreen();
  // Black on light grey is 0x70. In the menu bar the hot key Q takes the configured colour 15 on
  // the same background, and the letter next to it stays in the text colour.
  EXPECT_EQ(ui::GetCell(4, 7).attr, 0x70);
  EXPECT_EQ(ui::GetCell(3, 23).attr, 0x7F);
  EXPECT_EQ(ui::GetCell(4, 23).attr, 0x70);
}

TEST_F(ListViewTest, NumberAssignmentOffShowsTheNumber) {
  directory::Dir().LoadedParts = directory::kBothParts;
  directory::Dir().Entry(202).Number = "0891234567";
  directory::Dir().Entry(202).Name = std::string("Muster") + '\0';
  records::ChargeNode* node = AddRecord(Example());
  node->SetDirectoryIndex(202);
  records::RebuildView();
  EXPECT_EQ(Utf8(reports::FormatLine(1).substr(31, 18)), "            Muster");
  // The switch is read when the line is formatted, so the same view shows the number at once,
  // although the record keeps its directory index.
  config::Cfg().NumberAssignment = false;
  EXPECT_EQ(Utf8(reports::FormatLine(1).substr(31, 18)), "        0891234567");
}

// Names come from files (the directory, the settings) and may carry control
// bytes; on screen and on paper a line feed or carriage return inside a line
// would move the rest of the line elsewhere.
TEST_F(ListViewTest, ControlBytesInNamesStayInTheirColumn) {
  directory::Directory& dir = directory::Dir();
  dir.LoadedParts = directory::kBothParts;
  dir.Entry(202).Number = "0891234567";
  dir.Entry(202).Name = std::string("Ab\ncd\rxy") + '\0';
  config::Subscribers()[21].Name.Set(std::string("\n21", 3));
  // With two records on neighbouring rows, a line feed let through in the first line would disturb
  // the second. The subscriber's name is spoilt as well, so both columns are covered.
  for (int i = 0; i < 2; ++i) AddRecord(Example())->SetDirectoryIndex(202);
  records::RebuildView();
  DrawScreen();
  for (int row : {7, 8}) {
    EXPECT_EQ(Text(3, row, 74),
              " G │    21 │  5. 3.97   9:07 │           Ab cd xy │      12    1.45 DM  --")
        << row;
  }
  EXPECT_EQ(Text(3, 9, 10), std::string(10, ' '));
  const std::string line = reports::FormatLine(1);
  // The cast matters where char is signed: the rule characters lie above 0x7F and would otherwise
  // compare as negative numbers.
  for (char ch : line) EXPECT_GE(static_cast<uint8_t>(ch), 0x20u);
}

TEST_F(ListViewTest, ControlBytesInTheFilterNameStayOnTheInfoLine) {
  // The line feed becomes a blank, so the three-byte name prints as a blank and 21, which gives
  // two blanks after Tln.
  config::Subscribers()[21].Name.Set(std::string("\n21", 3));
  records::Filter().SubscriberFilter = 21;
  records::RebuildView();
  DrawHeader();
  DrawScreen();
  EXPECT_EQ(Text(3, 20, 26), "[offline] Geb. nur Tln  21");
  EXPECT_EQ(Text(3, 5, 3), "Typ");
  // The list heading and the border above the menu bar must be intact, as no part of the name may
  // spill onto another row.
  EXPECT_EQ(Text(1, 22, 2), "╟─");
}

}  // namespace
}  // namespace screen
