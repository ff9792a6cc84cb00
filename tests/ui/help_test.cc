/*
 * Opens the help windows on an in-memory console and checks the text, position and closing of what
 * appears on the screen. Capture installs the console and an idle handler; each time a help window
 * waits for a key, the handler saves the screen as UTF-8 text and pushes the key that lets the
 * window go on. The tests then search these captures for topic texts, while ExpectFits measures
 * them against the text area a Window describes. Ui().depth back at 0 shows that a window was
 * closed again.
 */
#include "ui/help.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/cp437.h"
#include "ui/input.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace ui {
namespace {

// Runs a help window on the test console; every wait for a key records the
// screen and answers with a key. Returns one capture per wait.
std::vector<std::string> Capture(const std::function<void()>& show, int rows = 25) {
  TestConsole& con = InstallTestConsole(rows);
  InitUiState();
  std::vector<std::string> shots;
  con.on_idle = [&shots](TestConsole& c) {
    // The screen is saved before the key is pushed, because the key ends the wait and the window
    // may be gone or on its next page afterwards. The number of captures therefore equals the
    // number of waits.
    shots.push_back(c.ScreenText());
    c.PushKey(' ');
  };
  show();
  return shots;
}

bool Contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

TEST(ContextHelp, TopicByPointerRow) {
  struct Case {
    int rows, pointer_row;
    const char* topic;
  };
  // The summary row moves with the screen height: row 18 of 25 becomes row 43 of 50, and the list
  // above it grows by the same 25 rows.
  const Case cases[] = {
      {25, 2, "Dies ist die Statuszeile"},
      {25, 5, "Diese Zeile ist die Kopfzeile"},
      {25, 9, "Dies sind die Datenzeilen mit den Einzelverbindungen"},
      {25, 16, "Dies sind die Datenzeilen mit den Einzelverbindungen"},
      {25, 18, "Diese Zeile ist die Summenzeile"},
      {25, 20, "Diese Zeile ist die Info-Zeile"},
      {25, 23, "Diese Zeile ist die Menüzeile"},
      {25, 7, "Allgemeine Hilfe"},   // the first list rows have no topic of their own
      {25, 17, "Allgemeine Hilfe"},  // the rule below the list
      {50, 43, "Diese Zeile ist die Summenzeile"},
      {50, 41, "Dies sind die Datenzeilen mit den Einzelverbindungen"},
  };
  // One word per topic, chosen to occur in that topic's text alone. A help text that mentions
  // another topic's word would make the count below 2.
  const char* all_topics[] = {"Statuszeile", "Kopfzeile", "Datenzeilen",     "Summenzeile",
                              "Info-Zeile",  "Menüzeile", "Allgemeine Hilfe"};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, pointer on row " << c.pointer_row);
    auto shots = Capture(
        [&] {
          // The pointer's last position comes from a movement report.
          static_cast<TestConsole&>(TheConsole()).PushMove(40, c.pointer_row);
          // Called for its side effect: polling takes in the queued movement report, so the
          // pointer row is known before the help picks its topic.
          KeyPressed();
          ShowContextHelp();
        },
        c.rows);
    // Fatal on a mismatch, since the checks below index shots[0].
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(Contains(shots[0], "Hilfe")) << shots[0];
    EXPECT_TRUE(Contains(shots[0], c.topic)) << shots[0];
    int topics = 0;
    for (const char* t : all_topics) topics += Contains(shots[0], t) ? 1 : 0;
    EXPECT_EQ(topics, 1) << "exactly one topic is shown\n" << shots[0];
  }
}

TEST(ContextHelp, WithoutPointerGivesGeneralHelpAndRestoresScreen) {
  TestConsole& con = InstallTestConsole();
  InitUiState();
  // A marker cell in the middle of the screen, where the help window covers it. Finding it again
  // afterwards shows that closing put the old contents back.
  PutCell(40, 12, 'X', 0x1E);
  std::string shot;
  con.on_idle = [&shot](TestConsole& c) {
    shot = c.ScreenText();
    c.PushKey(kEnter);
  };
  ShowContextHelp();
  EXPECT_TRUE(Contains(shot, "Allgemeine Hilfe"));
  EXPECT_TRUE(Contains(shot, "^E - Letzter gemeldeter Fehler (auch F2)"));
  EXPECT_EQ(GetCell(40, 12).ch, 'X');
  EXPECT_EQ(Ui().depth, 0);
}

// Every help window starts with an empty row and keeps its last text column
// free: a line reaching the window's edge would wrap, and one too many rows
// would scroll the first one away.
struct Window {
  // The four numbers are the text area inside the frame, in screen columns and rows counted from
  // 1, both ends included. Tests that open the window themselves leave show null and use only the
  // title and the area.
  const char* title;
  std::function<void()> show;
  int left, top, right, bottom;
  std::vector<const char*> facts;
};

// The page number only labels a failure; EveryTopicFitsItsWindow passes the pointer row there
// instead.
void ExpectFits(const Window& w, const std::string& shot, int page) {
  std::vector<std::string> rows;
  size_t start = 0;
  // Needs a newline after the last row too: without it find returns npos, and npos + 1 wraps to 0,
  // which would start the loop over.
  while (start < shot.size()) {
    size_t end = shot.find('\n', start);
    rows.push_back(shot.substr(start, end - start));
    start = end + 1;
  }
  auto cell = [&](int col, int row) {
    // Rows are UTF-8; decode to code points to index by column.
    const std::string& s = rows[row - 1];
    // Byte offsets are not columns, since an umlaut takes two bytes in UTF-8 and would shift
    // everything to its right.
    std::u32string cps;
    for (size_t i = 0; i < s.size();) {
      unsigned char b = s[i];
      int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // The mask keeps the payload bits of the lead byte. For ü, C3 BC, the length is 2 and the
      // mask 1Fh, which leaves 3; the loop then gives 3 * 64 + 3Ch = FCh, the code point of ü.
      char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
      for (int k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
      cps.push_back(cp);
      i += len;
    }
    return cps[col - 1];
  };
  SCOPED_TRACE(testing::Message() << w.title << " page " << page);
  for (int col = w.left; col <= w.right; ++col) EXPECT_EQ(cell(col, w.top), U' ') << col;
  for (int row = w.top; row <= w.bottom; ++row) EXPECT_EQ(cell(w.right, row), U' ') << row;
  // The title stands in the frame, one row above the text area. With top = 11 that is screen row
  // 10, index 9 here.
  EXPECT_TRUE(Contains(rows[w.top - 2], w.title)) << rows[w.top - 2];
}

TEST(MenuHelp, TitlesFactsAndFit) {
  // The areas differ from window to window, so a text that gains a line or a longer line has to be
  // checked against its own entry.
  const Window windows[] = {
      {"Extras - Hilfe",
       ShowExtrasHelp,
       22,
       11,
       69,
       22,
       {"dBase", "Tarifzeiten", "Ausgleichsbuchung"}},
      {"Filter - Hilfe",
       ShowFilterHelp,
       22,
       11,
       69,
       22,
       {"  Diese Funktion wirkt  nur auf die  Anzeige."}},
      {"Druck - Hilfe",
       [] { ShowPrintHelp(Cp("*.FRM")); },
       16,
       11,
       68,
       23,
       {"  [Text] - Abfrage nach Text (z.B. Adresse)",
        "  $Datum  - akt. Datum     $Tln   - für Teiln.",
        "  $Start  - Start Datum    $Ende  - End Datum",
        "  $*      - Geb. Eintrag   $Summe - Summenzeile"}},
      {"Gebührenspeicher - Hilfe",
       ShowChargeMemoryHelp,
       16,
       11,
       68,
       23,
       {"1000", "75 Anrufer", "  der Version 1.1x oder höher,",
        "  ein größeres EEPROM (32KBx8 120ns-150ns) und",
        "  ein Kabel zwischen Anlage und PC via RS-232"}},
      {"Splitt - Hilfe",
       ShowSplitHelp,
       22,
       11,
       66,
       23,
       {"  Die Filenamen werden automatisch vergeben.",
        "  Das ursprüngliche File bleibt erhalten!"}},
      {"Quit - Hilfe",
       ShowQuitHelp,
       22,
       10,
       70,
       22,
       {"[Q]", "[W]", "[N]", "     Mit ESC können Sie das Menü abbrechen."}},
      {"Editor-Hilfe Rufnummernzuordnung",
       ShowDirectoryEditorHelp,
       12,
       4,
       70,
       20,
       {" Eingabe zur gewählten Rufnummer mit <Einfg> bzw <Ins>.",
        " Einen bestehenden Eintrag ändern Sie mit <Shift>+<Einfg>.",
        " Wo das Terminal <Shift>+<Einfg> zum Einfügen nutzt: <F2>.",
        " Löschen können Sie einen Eintrag mit <Entf> bzw <Del>.",
        " Vorwahl-Nullen ergänzen oder löschen Sie mit <+>/<->",
        " Wildcard am Ende der Rufnummer einsetzen mit <x>",
        " Kopieren mit <Strg>+C / Einfügen mit <Strg>+V"}},
  };
  for (const Window& w : windows) {
    auto shots = Capture(w.show);
    ASSERT_EQ(shots.size(), 1u) << w.title;
    ExpectFits(w, shots[0], 1);
    for (const char* fact : w.facts)
      EXPECT_TRUE(Contains(shots[0], fact)) << w.title << ": " << fact;
    EXPECT_EQ(Ui().depth, 0);
  }
}

TEST(MenuHelp, PrintHelpShowsExtensionInFourthLine) {
  // Seven characters go in, of which the window shows the first five, "*.FRM".
  auto shots = Capture([] { ShowPrintHelp(Cp("*.FRMXX")); });
  ASSERT_EQ(shots.size(), 1u);
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < shots[0].size()) {
    size_t end = shots[0].find('\n', start);
    rows.push_back(shots[0].substr(start, end - start));
    start = end + 1;
  }
  // The text area starts at row 11; its fourth line is screen row 14.
  EXPECT_TRUE(Contains(rows[13], "*.FRM")) << rows[13];
  EXPECT_FALSE(Contains(rows[13], "*.FRMX")) << "at most five characters are shown";
}

TEST(ContextHelp, EveryTopicFitsItsWindow) {
  const Window w{"Hilfe", nullptr, 9, 4, 74, 21, {}};
  // Row 0 stands for no pointer report at all, which gives the general help; the other rows each
  // select a topic of their own.
  for (int row : {0, 2, 5, 10, 18, 20, 23}) {
    auto shots = Capture([row] {
      if (row > 0) {
        static_cast<TestConsole&>(TheConsole()).PushMove(40, row);
        KeyPressed();
      }
      ShowContextHelp();
    });
    ASSERT_EQ(shots.size(), 1u);
    ExpectFits(w, shots[0], row);
  }
}

TEST(FirstStartHelp, TwoPagesInHighResolution) {
  auto shots = Capture(
      [] {
        // Set inside the callback because Capture initialises the UI state just before calling it.
        SetScreenMode(true);
        ShowFirstStartHelp();
      },
      50);
  ASSERT_EQ(shots.size(), 2u);
  // Rows 5 to 34 make a text area of 30 rows, which needs the 50-row console.
  const Window w{"Erstaufruf - Hilfe", nullptr, 6, 5, 73, 34, {}};
  ExpectFits(w, shots[0], 1);
  ExpectFits(w, shots[1], 2);
  EXPECT_TRUE(Contains(shots[0], " INSTALLATION:"));
  EXPECT_TRUE(Contains(shots[0], "VELANOX.EXE"));
  EXPECT_TRUE(Contains(shots[0], "Fax = 77, Mod = 88, AB = 22"));
  EXPECT_TRUE(Contains(shots[1], "       #83   - für die Summe der Gebühren in der Anlage und"));
  EXPECT_TRUE(Contains(shots[1], "       #81nn - für den Teilnehmer nn"));
  EXPECT_FALSE(Contains(shots[1], "INSTALLATION")) << "the text area is cleared between the pages";
  EXPECT_EQ(Ui().depth, 0);
}

TEST(FirstStartHelp, SmallTerminalShowsThePagesInParts) {
  // A terminal of 25 rows cannot hold the 30-row window; the text is shown in
  // parts inside the screen instead of being drawn past its bottom.
  auto shots = Capture(
      [] {
        SetScreenMode(true);
        ShowFirstStartHelp();
      },
      25);
  ASSERT_GT(shots.size(), 2u);
  std::string all;
  // The parts are searched as one text, so the test does not depend on where the split falls.
  for (auto& s : shots) all += s;
  EXPECT_TRUE(Contains(all, " INSTALLATION:"));
  EXPECT_TRUE(Contains(all, "werden mit dem Namen angezeigt."));
  EXPECT_TRUE(Contains(all, "Programm)."));
}

}  // namespace
}  // namespace ui
