/*
 * Drives the one-line input window through a test console and checks the returned text, the cells
 * on the screen and the history of earlier inputs. Run queues all keys before the window opens and
 * looks only at the result, while Script hands out input step by step, so that each step can
 * inspect the screen the previous one produced. Insert mode and the history live in the shared UI
 * state and outlast a window; several tests rely on that by opening windows one after another, and
 * the fixture resets both before each test.
 */
#include "ui/input_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace ui {
namespace {

// The field is line 5 of the text area (10,6)-(70,11): screen row 10 from column 10.
constexpr int kFieldRow = 10;
// The text area is 61 columns wide: 60 for characters and one more for the cursor behind a full
// field, hence the cursor column 61 in the tests below.
constexpr int kFieldCol = 10;

// Characters of the live screen, row and column from 1 (CP437 bytes).
std::string Cells(int row, int col, int len) {
  std::string out;
  // GetCell takes the column first, whereas this helper takes the row first.
  for (int c = col; c < col + len; ++c) out.push_back(static_cast<char>(GetCell(c, row).ch));
  return out;
}

// The cursor column within the field (the window's text area).
int CursorColumn() { return Screen().cursor_x; }

// Each wait of the program runs the next step: it looks at the screen and
// pushes the input that follows.
void Script(TestConsole& console, std::vector<std::function<void(TestConsole&)>> steps) {
  // Position and steps are held by shared pointers because the handler outlives this call and
  // std::function may copy it; all copies then advance the same position.
  auto index = std::make_shared<size_t>(0);
  auto shared = std::make_shared<std::vector<std::function<void(TestConsole&)>>>(std::move(steps));
  console.on_idle = [index, shared](TestConsole& c) {
    // Once the steps are used up a wait gets no more input, so the last step has to push what
    // closes the window.
    if (*index < shared->size()) (*shared)[(*index)++](c);
  };
}

// 70 characters, character i being 'A' + (i - 1) mod 26.
std::string Alphabet70() {
  std::string s;
  for (int i = 0; i < 70; ++i) s.push_back(static_cast<char>('A' + i % 26));
  return s;
}

// Starts each test with a new console, insert mode at its initial value, no earlier inputs and no
// error hints. Within a test, windows share all of these unless it resets them itself.
class InputWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &InstallTestConsole();
    InitUiState();
    ResetInputHistory();
    ResetErrorHints();
  }

  // Opens a window with "initial", types "keys" and Enter.
  std::string Run(const std::string& initial, const std::vector<Key>& keys) {
    // The keys are queued before the window opens, and the closing Enter comes last, so the window
    // finds all its input waiting.
    for (Key k : keys) console_->PushKey(k);
    console_->PushKey(kEnter);
    return InputWindow(initial, "Eingabe");
  }

  TestConsole* console_ = nullptr;
};

TEST_F(InputWindowTest, EditingKeys) {
  const std::string full(255, 'a');
  struct Case {
    const char* what;
    std::string initial;
    std::vector<Key> keys;
    bool insert;
    std::string expected;
  };
  // The first key decides what happens to the initial text. A character key clears it, even Tab,
  // which is itself not inserted, so "DM" becomes empty; Esc, Backspace or an extended key such as
  // End keeps it. After that the text is edited normally: "DM" with Esc, X gives "DMX", but with
  // A, Esc, B it gives "AB".
  const Case cases[] = {
      {"Enter at once keeps the placeholder", "DD.MM.JJ", {}, true, "DD.MM.JJ"},
      {"typing replaces the initial text", "DM", {'E'}, true, "E"},
      {"End first keeps it", "DM", {kEnd, 'E'}, true, "DME"},
      {"Backspace first removes its last character", "DM", {kBackspace}, true, "D"},
      {"Esc first neither closes nor clears", "DM", {kEsc, 'X'}, true, "DMX"},
      {"Esc later is ignored", "DM", {'A', kEsc, 'B'}, true, "AB"},
      {"any character key first clears", "DM", {kTab}, true, ""},
      {"overwrite at the end appends", "AB", {kEnd, 'C'}, false, "ABC"},
      {"overwrite replaces", "ABCD", {kHome, 'x', 'y'}, false, "xyCD"},
      {"insert before the cursor", "ABCD", {kHome, kRight, 'x'}, true, "AxBCD"},
      {"Left and Del", "ABC", {kLeft, kLeft, kDel}, true, "AC"},
      {"Del and Right at the end do nothing", "ABC", {kDel, kRight, 'x'}, true, "ABCx"},
      {"Backspace at the start does nothing", "ABC", {kHome, kBackspace, 'x'}, true, "xABC"},
      {"Ctrl+Del empties", "ABC", {kCtrlDel, 'Z'}, true, "Z"},
      {"word left from the end", "eins zwei drei", {kCtrlLeft, 'X'}, true, "eins zwei Xdrei"},
      {"two words left", "eins zwei drei", {kCtrlLeft, kCtrlLeft, 'X'}, true, "eins Xzwei drei"},
      {"word left over several blanks", "ab   cd", {kCtrlLeft, kCtrlLeft, 'X'}, true, "Xab   cd"},
      {"word left at the start stays", "eins", {kHome, kCtrlLeft, 'X'}, true, "Xeins"},
      {"word right", "eins zwei drei", {kHome, kCtrlRight, 'X'}, true, "eins Xzwei drei"},
      {"word right to the end", "eins zwei drei", {kHome, kCtrlRight, kCtrlRight, kCtrlRight, 'X'},
       true, "eins zwei dreiX"},
      {"word right stops on the last of trailing blanks", "ab  ", {kHome, kCtrlRight, 'X'}, true,
       "ab X "},
      {"Ins switches to overwrite", "AB", {kHome, kIns, 'x'}, true, "xB"},
      {"only the accepted characters",
       "",
       {'a', kTab, 0x80, 0x81, '~', 0xE1, 0x7F, 0xFD, kF2, 0x15},
       true,
       Cp("aü~ß²")},
      {"F3 restores the initial text", "DM", {'X', kF3, 'Y'}, true, "DMY"},
      {"a full text takes no insertion", full, {kEnd, 'b', kHome, 'b'}, true, full},
      {"a full text takes no appending in overwrite mode", full, {kEnd, 'b'}, false, full},
      {"a full text can be overwritten", full, {kHome, 'b'}, false, "b" + full.substr(1)},
      {"the initial text is cut to 255", std::string(300, 'c'), {}, true, std::string(255, 'c')},
  };
  for (const Case& tc : cases) {
    InitUiState();
    ResetInputHistory();
    // Set for each case, after the reset, because the mode outlives a window: the case that
    // presses Ins would otherwise leave overwriting on for the next.
    Ui().insert_mode = tc.insert;
    EXPECT_EQ(Run(tc.initial, tc.keys), tc.expected) << tc.what;
    EXPECT_EQ(Ui().depth, 0) << tc.what;
  }
}

TEST_F(InputWindowTest, OpeningScreenAndModeLabels) {
  Script(*console_,
         {[](TestConsole& c) {
            EXPECT_NE(c.RowText(5).find("Eingabefenster"), std::string::npos);
            EXPECT_EQ(Cells(6, 10, 14), "(Hilfe mit F1)");
            EXPECT_EQ(GetCell(10, 6).attr, 0x70);
            // The mode label is right-aligned to column 70: 10 characters start at column 61, the
            // 15 of the other label at column 56.
            EXPECT_EQ(Cells(6, 61, 10), Cp("[Einfügen]"));
            EXPECT_EQ(GetCell(61, 6).attr, 0x71);
            EXPECT_EQ(Cells(8, 10, 19), "Eingabe des Preises");
            EXPECT_EQ(GetCell(10, 8).attr, 0x71);
            // The untouched initial text in white on a black field.
            EXPECT_EQ(Cells(kFieldRow, kFieldCol, 3), "DM ");
            EXPECT_EQ(GetCell(kFieldCol, kFieldRow).attr, 0x0F);
            // Masks out the background bits, so the last column must be black whatever its text
            // colour.
            EXPECT_EQ(GetCell(70, kFieldRow).attr & 0x70, 0);
            EXPECT_TRUE(Screen().cursor_visible);
            // Cursor coordinates count from the corner of the text area: its row 5 is screen row 6
            // + 5 - 1 = 10, the field's row.
            EXPECT_EQ(Screen().cursor_y, 5);
            EXPECT_EQ(CursorColumn(), 3);
            c.PushKey(kIns);
          },
          [](TestConsole& c) {
            EXPECT_EQ(Cells(6, 56, 15), Cp("[Überschreiben]"));
            EXPECT_EQ(GetCell(56, 6).attr, 0x74);
            EXPECT_FALSE(Ui().insert_mode);
            // The first key was an extended one: the text stays, now in light grey.
            EXPECT_EQ(Cells(kFieldRow, kFieldCol, 2), "DM");
            EXPECT_EQ(GetCell(kFieldCol, kFieldRow).attr, 0x07);
            EXPECT_EQ(CursorColumn(), 3);
            c.PushKey(kIns);
          },
          [](TestConsole& c) {
            // The shorter label is padded with five blanks, which wipe the start of the longer
            // one.
            EXPECT_EQ(Cells(6, 56, 15), Cp("     [Einfügen]"));
            EXPECT_EQ(GetCell(56, 6).attr, 0x71);
            c.PushKey(kEnter);
          }});
  EXPECT_EQ(InputWindow("DM", "Eingabe des Preises"), "DM");
  EXPECT_TRUE(Ui().insert_mode);
  EXPECT_EQ(Ui().depth, 0);
  // The label's cells are blank again, so the window has given the screen back.
  EXPECT_EQ(Cells(6, 10, 14), std::string(14, ' '));
}

TEST_F(InputWindowTest, InsertModeCarriesOverToTheNextWindow) {
  EXPECT_EQ(Run("AB", {kIns}), "AB");
  EXPECT_FALSE(Ui().insert_mode);
  Script(*console_, {[](TestConsole& c) {
           EXPECT_EQ(Cells(6, 56, 15), Cp("[Überschreiben]"));
           // Home as the first key keeps "CD"; x alone would have cleared it and hidden the effect
           // of overwriting.
           c.PushKey(kHome);
           c.PushKey('x');
           c.PushKey(kEnter);
         }});
  EXPECT_EQ(InputWindow("CD", "Eingabe"), "xD");
}

// A 70-character text in the 60-column field.
TEST_F(InputWindowTest, ViewFollowsTheCursorOverALongText) {
  const std::string text = Alphabet70();
  Script(*console_,
         {[](TestConsole& c) {
            EXPECT_EQ(Cells(kFieldRow, kFieldCol, 60), Alphabet70().substr(0, 60));
            // On opening, the view shows the start of the text although the cursor stands in the
            // last column; only End shifts it by 70 - 60 = 10 characters.
            EXPECT_EQ(CursorColumn(), 61);
            c.PushKey(kEnd);
          },
          [](TestConsole& c) {
            EXPECT_EQ(CursorColumn(), 61);
            EXPECT_EQ(Cells(kFieldRow, kFieldCol, 60), Alphabet70().substr(10, 60));
            c.PushKey(kHome);
          },
          [](TestConsole& c) {
            EXPECT_EQ(CursorColumn(), 1);
            EXPECT_EQ(Cells(kFieldRow, kFieldCol, 60), Alphabet70().substr(0, 60));
            // Sixty steps take the cursor from column 1 to column 61 with the view at rest; one
            // more has to scroll.
            for (int i = 0; i < 61; ++i) c.PushKey(kRight);
          },
          [](TestConsole& c) {
            // The 61st step right moves the view by one.
            EXPECT_EQ(CursorColumn(), 61);
            EXPECT_EQ(GetCell(kFieldCol, kFieldRow).ch, 'B');
            for (int i = 0; i < 61; ++i) c.PushKey(kLeft);
          },
          [](TestConsole& c) {
            EXPECT_EQ(CursorColumn(), 1);
            EXPECT_EQ(GetCell(kFieldCol, kFieldRow).ch, 'A');
            // The text has no blanks, so the next word is its end, position 71. The view then
            // starts at 71 - 50 = 21, the letter U, with the cursor in column 51.
            c.PushKey(kCtrlRight);
          },
          [](TestConsole& c) {
            // Behind the end, beyond the field: the view starts 50 before the cursor.
            EXPECT_EQ(CursorColumn(), 51);
            EXPECT_EQ(GetCell(kFieldCol, kFieldRow).ch, 'U');
            c.PushKey(kEnd);
            // The text now has 71 characters and the cursor is at position 72. In column 61 this
            // makes the view start at character 12, an L, and puts the x in the 60th column,
            // screen column 69.
            c.PushKey('x');
          },
          [](TestConsole& c) {
            EXPECT_EQ(CursorColumn(), 61);
            EXPECT_EQ(GetCell(kFieldCol, kFieldRow).ch, 'L');
            EXPECT_EQ(GetCell(69, kFieldRow).ch, 'x');
            // Leaves 71 - 15 = 56 characters. In a view starting at character 12 they fill 45
            // columns, so everything from offset 45 on must be blank.
            for (int i = 0; i < 15; ++i) c.PushKey(kBackspace);
          },
          [](TestConsole& c) {
            // Shorter again: no character of the longer text stays in the field.
            EXPECT_EQ(Cells(kFieldRow, kFieldCol + 45, 15), std::string(15, ' '));
            c.PushKey(kHome);
          },
          [](TestConsole& c) {
            EXPECT_EQ(Cells(kFieldRow, kFieldCol, 60), Alphabet70().substr(0, 56) + "    ");
            c.PushKey(kEnter);
          }});
  EXPECT_EQ(InputWindow(text, "Eingabe"), text.substr(0, 56));
}

TEST_F(InputWindowTest, TypingFillsTheFieldBeforeTheViewMoves) {
  const std::string sixty = Alphabet70().substr(0, 60);
  Script(*console_, {[&](TestConsole& c) { c.PushKeys(sixty); },
                     [&](TestConsole& c) {
                       // Sixty characters fit: the cursor stands just behind them.
                       EXPECT_EQ(Cells(kFieldRow, kFieldCol, 60), sixty);
                       EXPECT_EQ(CursorColumn(), 61);
                       c.PushKey('x');
                     },
                     [&](TestConsole& c) {
                       // The 61st character pushes the first one out on the left while the cursor
                       // keeps its column.
                       EXPECT_EQ(Cells(kFieldRow, kFieldCol, 60), sixty.substr(1) + "x");
                       EXPECT_EQ(CursorColumn(), 61);
                       c.PushKey(kEnter);
                     }});
  EXPECT_EQ(InputWindow("", "Eingabe"), sixty + "x");
}

TEST_F(InputWindowTest, HelpWindowByF1AndTheMiddleButton) {
  // Used for both ways of opening the help, so F1 and the middle button must give the same window.
  // Its text area starts at column 9, row 5, and is 63 columns wide. Cp turns the expected texts
  // into one byte per character, which lets them be compared with cells by length.
  auto check_help = [](TestConsole& c) {
    EXPECT_NE(c.RowText(4).find("Hilfe zur Texteingabe"), std::string::npos);
    EXPECT_NE(Cells(5, 9, 63).find(Cp("Folgende Eingaben bzw. Befehle sind möglich:")), std::string::npos);
    EXPECT_EQ(GetCell(9, 5).attr, 0x2E);
    EXPECT_EQ(Cells(6, 9, 63), std::string(63, '-'));
    EXPECT_EQ(GetCell(9, 6).attr, 0x1E);
    EXPECT_EQ(Cells(8, 9, 63).substr(0, 59), Cp("   ← - Zeichen links                     → - Zeichen rechts"));
    EXPECT_EQ(Cells(10, 9, 63).substr(0, 49), Cp("  ↑↓ - Ruft bis zu 16 der letzten Eingaben zurück"));
    EXPECT_EQ(Cells(14, 9, 63).substr(0, 48), Cp(" ^Del (^Entf)  -  zum löschen der gesamten Zeile"));
    EXPECT_NE(Cells(16, 9, 63).find(Cp("F3: Stellt die ursprüngliche Textzeile wieder her.")), std::string::npos);
    EXPECT_EQ(Cells(17, 9, 63), std::string(63, '-'));
    EXPECT_EQ(Cells(18, 9, 63), std::string(63, ' '));
    EXPECT_EQ(GetCell(9, 18).attr, 0x2E);
    EXPECT_EQ(GetCell(7, 19).ch, 0xC8);  // the frame closes below line 14: nothing scrolled
    EXPECT_FALSE(Screen().cursor_visible);
    c.PushKey('q');  // closes the help, is not typed
  };
  Script(*console_, {[](TestConsole& c) { c.PushKey(kF1); },
                     check_help,
                     [](TestConsole& c) {
                       EXPECT_EQ(Cells(kFieldRow, kFieldCol, 3), "AB ");
                       // Closing the help brings back the cursor, which was hidden meanwhile,
                       // along with the unchanged text.
                       EXPECT_TRUE(Screen().cursor_visible);
                       EXPECT_EQ(CursorColumn(), 3);
                       c.PushClick(MouseButton::kButtonMiddle, 30, 10);
                     },
                     check_help,
                     [](TestConsole& c) {
                       // Appended rather than replacing "AB", because F1 already was the first
                       // key.
                       c.PushKey('C');
                       c.PushClick(MouseButton::kButtonRight, 30, 10);  // Esc: ignored
                     },
                     [](TestConsole& c) { c.PushClick(MouseButton::kButtonLeft, 30, 10); }});
  EXPECT_EQ(InputWindow("AB", "Eingabe"), "ABC");
}

TEST_F(InputWindowTest, FirstInputOfARunHasNoHistory) {
  // With nothing to recall, the arrow keys leave the own text in place. Accepting it stores the
  // first entry, which moves the newest index from 0 to 1.
  EXPECT_EQ(Run("INIT", {kUp, kDown, kUp}), "INIT");
  EXPECT_EQ(Ui().history_newest, 1);
  EXPECT_EQ(Ui().history_oldest, 0);
}

TEST_F(InputWindowTest, UpRecallsTheLastInputAndReturnsToTheOwnText) {
  EXPECT_EQ(Run("", {'A', 'B', 'C'}), "ABC");
  Script(*console_, {[](TestConsole& c) {
                       EXPECT_EQ(Cells(kFieldRow, kFieldCol, 3), "XY ");
                       c.PushKey(kUp);
                     },
                     [](TestConsole& c) {
                       EXPECT_EQ(Cells(kFieldRow, kFieldCol, 4), "ABC ");
                       EXPECT_EQ(CursorColumn(), 4);
                       // The own text is part of the circle: with a single entry stored, the
                       // second Up comes round to it again.
                       c.PushKey(kUp);
                     },
                     [](TestConsole& c) {
                       EXPECT_EQ(Cells(kFieldRow, kFieldCol, 4), "XY  ");
                       c.PushKey(kEnter);
                     }});
  EXPECT_EQ(InputWindow("XY", "Eingabe"), "XY");
  // The own text was accepted, so it was added as a second entry.
  EXPECT_EQ(Ui().history_newest, 2);
}

TEST_F(InputWindowTest, SixteenInputsDropTheFirst) {
  // The circle has 16 places, one of them taken by the text being entered. Fifteen earlier inputs
  // can thus be recalled, E16 back to E2, and E1 is lost.
  for (int i = 1; i <= 16; ++i) {
    const std::string entry = "E" + std::to_string(i);
    EXPECT_EQ(Run(entry, {}), entry);
  }
  // Recalled entries are accepted without moving the ring, so every window
  // below sees the same history.
  EXPECT_EQ(Run("NEU", {kUp}), "E16");
  EXPECT_EQ(Run("NEU", std::vector<Key>(15, kUp)), "E2");
  EXPECT_EQ(Run("NEU", {kDown}), "E2");
  // Down goes from the own text to the oldest entry: E2, E3, then Up to E2, the own text and E16.
  EXPECT_EQ(Run("NEU", {kDown, kDown, kUp, kUp, kUp}), "E16");
  // Fifteen steps reach E2 and the sixteenth the own text, which is accepted as a new input and
  // moves the ring.
  EXPECT_EQ(Run("NEU", std::vector<Key>(16, kUp)), "NEU");
  // That last one was new: now E2 is gone too.
  EXPECT_EQ(Run("NEU2", {kDown}), "E3");
}

TEST_F(InputWindowTest, EditingARecalledEntryChangesItInPlace) {
  EXPECT_EQ(Run("ABC", {}), "ABC");
  // Up is the first key, so D is appended to the recalled "ABC" and does not clear it.
  EXPECT_EQ(Run("XY", {kUp, 'D'}), "ABCD");
  EXPECT_EQ(Ui().history_newest, 1);  // the ring did not move
  // The first Up gives the changed entry: "XY" was never accepted and left no trace.
  EXPECT_EQ(Run("Q", {kUp}), "ABCD");
}

TEST_F(InputWindowTest, EditsOfTheNewInputSurviveBrowsing) {
  EXPECT_EQ(Run("ABC", {}), "ABC");
  // Up leaves the edited own text for "ABC", and Down returns to it with the 1 still in place.
  EXPECT_EQ(Run("XY", {kEnd, '1', kUp, kDown}), "XY1");
}

TEST_F(InputWindowTest, F3AfterEditingARecalledEntryShowsTheOwnText) {
  EXPECT_EQ(Run("ABC", {}), "ABC");
  EXPECT_EQ(Run("XY", {kUp, 'D', kF3}), "XY");
  // F3 leaves the recalled entry, so Enter stores "XY" as a new input instead of writing it over
  // "ABC".
  EXPECT_EQ(Ui().history_newest, 2);
  EXPECT_EQ(Run("Z", {kUp}), "XY");
}

}  // namespace
}  // namespace ui
