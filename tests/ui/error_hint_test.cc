/*
 * Runs the error hint box, the heap limit and the two yes/no prompts against a scripted console
 * with a fake clock. A Script hooks into the console's wait callback, copies the screen at the
 * first wait and then hands over one event per wait; the tests compare that copy, the returned
 * answer and the logged codes. Texts that the program would get from the serial line or the PBX
 * come from two globals through callbacks that the fixture registers. The prompt fixtures derive
 * from ErrorHintTest to share this setup, and a script has to be installed before the dialog is
 * called, since the dialog blocks until it is answered or times out.
 */
#include "ui/error_hint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ui/cp437.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace ui {
namespace {

// The callbacks below carry no state of their own, so the texts live in globals. They are read
// when the callback runs, so a test sets them before it shows the hint.
std::string g_io_text;
std::string g_received;
std::string IoText() { return g_io_text; }
std::string Received() { return g_received; }

// Screen columns from..to of a row as UTF-8.
std::string Span(const TextScreen& s, int row, int from, int to) {
  // Rows and columns count from 1, so column 5 of row 10 is cells[9][4]. The bytes are gathered
  // first and converted as one CP437 string.
  std::string cp;
  for (int c = from; c <= to; ++c) cp.push_back(static_cast<char>(s.cells[row - 1][c - 1].ch));
  return Cp437ToUtf8(cp);
}

// A UTF-8 line as it stands centred in a text area "width" columns wide:
// start column (width - N) / 2 + 1, halves rounded up.
std::string Centred(const std::string& utf8, int width) {
  // Length in CP437 bytes, which equals columns; the UTF-8 length would count each umlaut twice.
  const int n = static_cast<int>(Cp(utf8).size());
  // With width 71, "[1] Falsche Eingabe." has 20 characters and starts in column 26, which leaves
  // 25 blanks before it and 26 after. The lower bound of 1 keeps the blank count below from going
  // negative for a text that is too wide.
  const int col = std::max(1, (width - n) / 2 + 1);
  std::string out(col - 1, ' ');
  out += utf8;
  const int rest = width - (col - 1) - n;
  if (rest > 0) out += std::string(rest, ' ');
  return out;
}

// Scripted input: at each wait the next event is given; the screen is kept
// as it was at the first wait (while the dialog is open).
struct Script {
  enum Kind { kKey, kClick };
  struct Step {
    // Selects which of the other fields count: key for kKey; button, col and row for kClick.
    Kind kind;
    Key key = 0;
    MouseButton button = MouseButton::kButtonLeft;
    int col = 0, row = 0;
  };
  std::vector<Step> steps;
  // Counts the steps handed over, whereas idles counts waits and goes on rising after the steps
  // have run out. Tests compare it with steps.size() to see that no earlier step already closed
  // the dialog.
  size_t next = 0;
  int idles = 0;
  TextScreen seen;

  void Install(TestConsole& c) {
    // The callback holds a pointer to this Script, so the Script must outlive any wait that can
    // still reach the hook.
    c.on_idle = [this](TestConsole& con) {
      // Copied before the first event is pushed, so the picture shows the dialog untouched by
      // input.
      if (idles++ == 0) seen = Screen();
      // With the steps used up nothing is pushed, and the dialog is left to its own timeout, if it
      // has one.
      if (next >= steps.size()) return;
      const Step& s = steps[next++];
      if (s.kind == kKey) {
        con.PushKey(s.key);
      } else {
        con.PushClick(s.button, s.col, s.row);
      }
    };
  }
};

Script::Step K(Key k) { return {Script::kKey, k}; }
Script::Step Click(MouseButton b, int col, int row) { return {Script::kClick, 0, b, col, row}; }
constexpr MouseButton kLeft = MouseButton::kButtonLeft;
constexpr MouseButton kRight = MouseButton::kButtonRight;

class ErrorHintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &InstallTestConsole();
    InitUiState();
    ResetErrorHints();
    // -1 lifts the limit, so a hint for lack of memory appears just where a test sets a limit
    // itself.
    SetHeapLimit(-1);
    g_io_text.clear();
    g_received.clear();
    SetIoErrorTextSource(IoText);
    SetReceivedLineSource(Received);
  }
  void TearDown() override {
    SetIoErrorTextSource(nullptr);
    SetReceivedLineSource(nullptr);
    SetHeapLimit(-1);
    // Drops the codes this test has logged, so they do not turn up in a later test's comparison.
    TakeShownHints();
  }

  // Shows the hint, answers with Enter at the first wait and returns the
  // screen as it stood then.
  TextScreen Show(int code) {
    Script script;
    script.steps = {K(kEnter)};
    script.Install(*console_);
    ErrorHint(code);
    console_->on_idle = nullptr;
    // Without a wait the returned screen would be the default TextScreen, and later comparisons
    // would fail for a misleading reason.
    EXPECT_GT(script.idles, 0);
    return script.seen;
  }

  // The four rows of the hint's text area, screen columns 5..75.
  static std::vector<std::string> TextArea(const TextScreen& s) {
    std::vector<std::string> rows;
    // Columns 5 to 75 make 71 columns, the width that Expected passes to Centred.
    for (int r = 10; r <= 13; ++r) rows.push_back(Span(s, r, 5, 75));
    return rows;
  }
  // The text area as a message of these lines should leave it: an empty first
  // line, then the lines; a third line's new line scrolls the area up by one.
  static std::vector<std::string> Expected(std::vector<std::string> lines) {
    std::vector<std::string> rows;
    // One line gives blank, text, blank, blank. Three lines give the texts in rows 1 to 3 and a
    // blank in row 4.
    if (lines.size() < 3) rows.push_back(Centred("", 71));
    for (const std::string& l : lines) rows.push_back(Centred(l, 71));
    while (rows.size() < 4) rows.push_back(Centred("", 71));
    return rows;
  }

  TestConsole* console_ = nullptr;
};

struct HintCase {
  // The argument of ErrorHint, not the number in brackets. The two agree up to 17 and then part:
  // code 25 shows [18], and 221, 401 and 888 show no number.
  int code;
  std::vector<std::string> lines;  // with the variable parts below filled in
};

// Variable parts used in the table: the serial error text "Rahmenfehler" and
// the PBX answer "ERR 12".
const std::vector<HintCase>& AllHints() {
  // Kept in the order of ErrorHintCodes, because the test compares both lists element by element.
  static const std::vector<HintCase> cases = {
      {1, {"[1] Falsche Eingabe."}},
      {2, {"[2] Teilnehmer nicht bekannt."}},
      {3, {"[3] Ausgabeeinheit (PRN) nicht bereit."}},
      {4, {"[4] File nicht gefunden."}},
      {5, {"[5] Falsche Datumsangabe."}},
      {6, {"[6] Keine Kurzwahldaten gefunden."}},
      {7, {"[7] Serial I/O-Error:", "Rahmenfehler"}},
      {8, {"[8] Serial I/O-Error:", "Rahmenfehler"}},
      {9, {"[9] Keine TK-Anlage angeschlossen", "Bitte Verbindung jetzt herstellen"}},
      {10, {"[10] Falsche Zeiteingabe (00:00 - 23:59)"}},
      {11, {"[11] Überlauf des Einheiten-Zählers"}},
      {12, {"[12] Probleme bei der Dateierstellung"}},
      {13, {"[13] Teilnehmer konnte nicht erkannt werden"}},
      {14, {"[14] Fehler in der Erkennung der Teilnehmerdaten"}},
      {15, {"[15] Auswahl trifft keine gültige Rufnummer"}},
      {16, {"[16] Wildcards sind nur im 2. Teil der KWZ möglich"}},
      {17, {"[17] Für diese Funktion muß ein COM-Port ausgewählt werden"}},
      {25, {"[18] Verteilung nicht darstellbar, Einheitensumme = 0"}},
      {26, {"[19] Noch keine Daten verfügbar"}},
      {30, {"[20] Kein Formular gefunden oder abgebrochen"}},
      {31, {"[21] Fehler beim Formular öffnen"}},
      {32, {"[22] ] - im Formular nicht gefunden"}},
      {33, {"[23] Mehr als 95% des internen Gebührenspeichers gefüllt"}},
      {34, {"[24] Interner Gebührenspeicher zu über 100% voll !", "Gebührensumme unvollständig!"}},
      {35, {"[25] Formular-Variable nicht interpretiert"}},
      {40, {"[26] Antwort der TK-Anlage nicht verstanden", ">ERR 12<"}},
      {41, {"[27] Übertragungsfehler. Antwort nicht verstanden", ">ERR 12<"}},
      {100, {"[30] Nicht genügend freier Heap-Speicher", "Nicht alle Daten darstellbar."}},
      {101, {"[31] TK-Anlage ist nicht erreichbar", "Rahmenfehler"}},
      {102, {"[32] Keine oder fehlerhafte Antwort der TK-Anlage", "Rahmenfehler"}},
      {103, {"[33] Wiederholter CRC-Fehler im Datenempfang", "Rahmenfehler"}},
      {200, {"[34] Gruppen in Gruppen nicht möglich"}},
      {220, {"[35] Übertragungsfehler, Daten restauriert"}},
      {221,
       {"Eventuell haben Sie versucht Daten des Programmes KOSTLIST.EXE",
        "einzulesen. Übersetzen Sie die Daten zuvor mit dem Programm",
        "UMSETZER.EXE (Bezugsquellen im Programm unter Menüpnkt >?<)"}},
      {250, {"[36] Maximal 25 Projekte zugelassen"}},
      {260, {"[37] Datensatz fehlerhaft! Vorsicht bei der Gebührenberechnung"}},
      {270, {"[38] Nicht genügend freier Speicher für die Funktion"}},
      {271, {"[39] dBase-Funktion nicht ausgeführt (Speicherfehler)"}},
      {301, {"[41] Prüfsumme in der Konfigurationsdatei falsch"}},
      {305, {"[45] Der Dateiname überschreitet 8 Zeichen"}},
      {306, {"[46] Der PC ist jetzt mit dem Konfig-Port Ihrer Anlage verbunden."}},
      {401,
       {"Achtung: Bitte prüfen Sie in der Konfiguration ob die",
        "voreingestellte Version zu Ihrer Anlagenversion paßt"}},
      {888,
       {"Sorry, diese Funktion ist nicht an die Version 2.0/3.0 angepaßt.",
        "Eine Weiterentwicklung wird derzeit nicht verfolgt."}},
  };
  return cases;
}

TEST_F(ErrorHintTest, EveryCodeShowsItsLinesCentred) {
  // Both sources are filled for the whole loop, so a message that took its text from the wrong one
  // would show the wrong words.
  g_io_text = Cp("Rahmenfehler");
  g_received = "ERR 12";
  std::vector<int> covered;
  for (const HintCase& c : AllHints()) {
    SCOPED_TRACE(c.code);
    const TextScreen seen = Show(c.code);
    EXPECT_EQ(TextArea(seen), Expected(c.lines));
    EXPECT_EQ(LastErrorCode(), c.code);
    covered.push_back(c.code);
  }
  // The table above and the program's table hold the same codes.
  EXPECT_EQ(covered, ErrorHintCodes());
}

TEST_F(ErrorHintTest, BoxFrameTitleColoursAndRestore) {
  // Filling the screen with a visible character and colour exposes cells that the box fails to put
  // back; on a blank screen such cells could go unnoticed.
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) PutCell(c, r, 'x', 0x17);
  }
  const TextScreen before = Screen();
  const TextScreen seen = Show(4);
  // Frame (3,9)-(77,14), title centred in the top border, shadow keeps the 'x'.
  EXPECT_EQ(Span(seen, 9, 1, 80), "xx" + std::string("╔") +
                                      [] {
                                        // Columns 4 to 76 lie between the corners, 73 in all: 26
                                        // bars, the 20 characters of the title and 27 bars. The
                                        // odd bar goes to the right.
                                        std::string s;
                                        for (int i = 0; i < 26; ++i) s += "═";
                                        s += "╡ Fehler - Hinweis ╞";
                                        for (int i = 0; i < 27; ++i) s += "═";
                                        return s;
                                      }() +
                                      "╗xxx");
  EXPECT_EQ(seen.cells[10][4].attr, 0x4E);   // yellow on red in the text area
  EXPECT_EQ(seen.cells[10][77].attr, 0x08);  // shadow at (78,11)
  EXPECT_EQ(seen.cells[10][77].ch, 'x');
  EXPECT_FALSE(seen.cursor_visible);
  // Everything is put back, the cursor too.
  EXPECT_EQ(std::memcmp(before.cells, Screen().cells, sizeof before.cells), 0);
  // The box hides the cursor while it is open, so this checks that the earlier state returns and
  // not just the cells.
  EXPECT_TRUE(Screen().cursor_visible);
  EXPECT_EQ(Ui().depth, 0);
}

TEST_F(ErrorHintTest, PbxAnswerStandsOnBlackCutTo60) {
  // 70 characters, of which the first 60 may appear. With the two angle brackets the line is 62
  // columns wide.
  g_received = std::string(60, 'A') + "BCDEFGHIJK";
  const TextScreen seen = Show(40);
  const std::string line = ">" + std::string(60, 'A') + "<";
  EXPECT_EQ(Span(seen, 12, 5, 75), Centred(line, 71));
  // (71 - 62) / 2 + 1 = 5 -> screen column 9.
  EXPECT_EQ(seen.cells[11][8].ch, '>');
  // The black background belongs to the answer alone: column 8, just left of the bracket, is still
  // red, and so is the message line above.
  EXPECT_EQ(seen.cells[11][8].attr, 0x0E);   // yellow on black
  EXPECT_EQ(seen.cells[11][7].attr, 0x4E);   // around it the box's red
  EXPECT_EQ(seen.cells[10][8].attr, 0x4E);   // the first line stays on red
  // The stored detail is cut as well and does not include the brackets.
  EXPECT_EQ(ErrorDetail(), std::string(60, 'A'));
}

// A line break inside a PBX answer or a question must not move the cursor
// out of the line (and out of the box).
TEST_F(ErrorHintTest, LineBreaksFromOutsideStayOnTheLine) {
  // Carriage return and line feed each become one blank, hence the two blanks between AB and CD.
  g_received = "AB\r\nCD";
  EXPECT_EQ(TextArea(Show(41)),
            Expected({"[27] Übertragungsfehler. Antwort nicht verstanden", ">AB  CD<"}));
  EXPECT_EQ(ErrorDetail(), "AB\r\nCD");  // kept as received
}

// Code 0 asks for the last error again. With none stored a placeholder text appears, and the log
// still records the call as 0.
TEST_F(ErrorHintTest, RepeatBeforeAnyErrorSaysNoError) {
  const TextScreen seen = Show(0);
  EXPECT_NE(Span(seen, 9, 1, 80).find("╡ Fehler - Wiederholung ╞"), std::string::npos);
  EXPECT_EQ(TextArea(seen), Expected({"- Kein Fehler aufgeteten -"}));
  EXPECT_EQ(LastErrorCode(), 0);
  EXPECT_EQ(TakeShownHints(), std::vector<int>{0});
}

TEST_F(ErrorHintTest, RepeatShowsTheStoredVariablePart) {
  g_received = "OLD ANSWER";
  Show(40);
  // Changed between the two boxes to show that the repeat uses the text stored with the first one
  // and does not ask the source again.
  g_received = "NEW ANSWER";
  const TextScreen seen = Show(0);
  EXPECT_NE(Span(seen, 9, 1, 80).find("Fehler - Wiederholung"), std::string::npos);
  EXPECT_EQ(TextArea(seen), Expected({"[26] Antwort der TK-Anlage nicht verstanden", ">OLD ANSWER<"}));
  // The repeat does not overwrite the last code, so a further repeat would show 40 again.
  EXPECT_EQ(LastErrorCode(), 40);

  // A message without a variable part leaves the stored one alone, and the
  // project limit is not stored.
  g_io_text = "Paritätsfehler";
  Show(7);
  // Becomes the code to repeat, yet the detail from code 7 stays in place because this message
  // stores none.
  Show(250);
  EXPECT_EQ(ErrorDetail(), "Paritätsfehler");
  g_io_text = "anders";
  EXPECT_EQ(TextArea(Show(0))[1], Centred("[36] Maximal 25 Projekte zugelassen", 71));
}

TEST_F(ErrorHintTest, RepeatOfThreeLineNoteAndOfUnknownCode) {
  Show(221);
  const TextScreen again = Show(0);
  EXPECT_EQ(TextArea(again),
            Expected({"Eventuell haben Sie versucht Daten des Programmes KOSTLIST.EXE",
                      "einzulesen. Übersetzen Sie die Daten zuvor mit dem Programm",
                      "UMSETZER.EXE (Bezugsquellen im Programm unter Menüpnkt >?<)"}));

  const std::vector<std::string> unknown = {"[50] Fehlermeldung nicht interpretiert. Nr: 999"};
  EXPECT_EQ(TextArea(Show(999)), Expected(unknown));
  EXPECT_EQ(LastErrorCode(), 999);
  EXPECT_EQ(TextArea(Show(0)), Expected(unknown));
  // 18 appears in brackets for code 25 but is no code itself, so it is treated as unknown.
  EXPECT_EQ(TextArea(Show(18)), Expected({"[50] Fehlermeldung nicht interpretiert. Nr: 18"}));
  // The log follows the order of the calls, and a repeat enters 0, not the code it shows again.
  EXPECT_EQ(TakeShownHints(), (std::vector<int>{221, 0, 999, 0, 18}));
}

TEST_F(ErrorHintTest, ClosesAfterFifteenSecondsAndBeepsOnlyWithSound) {
  // No key at all: the fake clock runs until the box gives up.
  const int64_t start = console_->SteadyMs();
  ErrorHint(1);
  const int64_t waited = console_->SteadyMs() - start;
  EXPECT_GE(waited, 15000);
  // The upper bound leaves up to a second for the steps in which the fake clock advances.
  EXPECT_LT(waited, 16000);
  EXPECT_EQ(console_->beep_log(), std::vector<int>{250});

  Ui().sound = false;
  ErrorHint(1);
  ErrorHint(0);
  // The count stays at the one beep from the first hint, so neither the second hint nor the repeat
  // made a sound.
  EXPECT_EQ(console_->beeps(), 1);
}

TEST_F(ErrorHintTest, MouseButtonClosesTheBox) {
  Script script;
  // Position (1,1) lies outside the box, so a click need not hit it to close it.
  script.steps = {Click(kRight, 1, 1)};
  script.Install(*console_);
  const int64_t start = console_->SteadyMs();
  ErrorHint(2);
  EXPECT_LT(console_->SteadyMs() - start, 15000);
  EXPECT_EQ(script.idles, 1);
}

TEST_F(ErrorHintTest, HeapErrorShowsHintAndYieldsNoBlock) {
  // Blocks other tests of this process still hold count against the limit.
  const long long held = HeapInUse();
  // The limit applies to the total in use, so what is already held is added to leave exactly 100
  // bytes free.
  SetHeapLimit(held + 100);
  void* a = HeapAlloc(60);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(HeapInUse(), held + 60);
  // 60 + 41 = 101 is one byte over the limit, so the call yields null and shows hint 270.
  EXPECT_EQ(HeapAlloc(41), nullptr);
  EXPECT_EQ(TakeShownHints(), std::vector<int>{270});
  EXPECT_EQ(LastErrorCode(), 270);
  // A request for zero bytes also yields null, but it is no error and shows no hint.
  EXPECT_EQ(HeapAlloc(0), nullptr);
  EXPECT_TRUE(TakeShownHints().empty());
  // The largest size_t value; added to the bytes in use it would wrap round to a small number, so
  // it must be refused without relying on such a sum.
  EXPECT_EQ(HeapAlloc(static_cast<size_t>(-1)), nullptr);
  EXPECT_EQ(TakeShownHints(), std::vector<int>{270});
  // 60 + 40 reaches the limit exactly, which is still allowed. The refused requests before it have
  // not been counted.
  void* b = HeapAlloc(40);
  EXPECT_NE(b, nullptr);
  HeapFree(a);
  HeapFree(b);
  HeapFree(nullptr);
  // Freeing both blocks brings the count back to its start, and freeing null changes nothing.
  EXPECT_EQ(HeapInUse(), held);
  SetHeapLimit(-1);
}

// --- Query box ----------------------------------------------------------------

class AskYesNoTest : public ErrorHintTest {
 protected:
  // Takes the steps by value, so a caller's list stays whole and its size can be compared with
  // consumed_ afterwards.
  bool Ask(std::vector<Script::Step> steps, bool beep = false,
           std::string_view question = "Wirklich?") {
    Script script;
    script.steps = std::move(steps);
    script.Install(*console_);
    const bool yes = AskYesNo(beep, Cp(question));
    console_->on_idle = nullptr;
    seen_ = script.seen;
    consumed_ = script.next;
    return yes;
  }
  TextScreen seen_;
  size_t consumed_ = 0;
};

// "[ Ja ]" covers columns 30 to 35 and "[ Nein ]" columns 42 to 49 of row 9; the clicks probe both
// ends of each and the cells next to them. Esc, Enter and the right button give no answer here, so
// those cases need a further step.
TEST_F(AskYesNoTest, OnlyJYNOrAButtonAnswers) {
  struct Case {
    std::vector<Script::Step> steps;
    bool yes;
  } cases[] = {
      {{K('j')}, true},
      {{K('J')}, true},
      {{K('y')}, true},
      {{K('n')}, false},
      {{K(kEsc), K(kEnter), K('x'), K('N')}, false},
      {{K(kEsc), Click(kRight, 31, 9), K('J')}, true},
      {{Click(kLeft, 30, 9)}, true},
      {{Click(kLeft, 35, 9)}, true},
      {{Click(kLeft, 42, 9)}, false},
      {{Click(kLeft, 49, 9)}, false},
      // Between, beside and off the buttons' row nothing happens.
      {{Click(kLeft, 36, 9), Click(kLeft, 41, 9), Click(kLeft, 50, 9), Click(kLeft, 29, 9),
        Click(kLeft, 31, 8), Click(kLeft, 31, 10), K('Y')},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(Ask(c.steps), c.yes);
    EXPECT_EQ(consumed_, c.steps.size());
    EXPECT_EQ(Ui().depth, 0);
  }
}

TEST_F(AskYesNoTest, LayoutBeepAndRestore) {
  const TextScreen before = Screen();
  EXPECT_TRUE(Ask({K('j')}, true, "Datei existiert. Überschreiben?"));
  EXPECT_EQ(console_->beep_log(), std::vector<int>{1750});
  EXPECT_NE(Span(seen_, 6, 1, 80).find("╡ >> Abfrage << ╞"), std::string::npos);
  EXPECT_EQ(Span(seen_, 7, 5, 75), Centred("", 71));
  EXPECT_EQ(Span(seen_, 8, 5, 75), Centred("Datei existiert. Überschreiben?", 71));
  EXPECT_EQ(Span(seen_, 9, 30, 49), "[ Ja ]      [ Nein ]");
  // Row 9, column 30 is the opening bracket of the Ja button, white on black.
  EXPECT_EQ(seen_.cells[8][29].attr, 0x0F);
  EXPECT_FALSE(seen_.cursor_visible);
  EXPECT_EQ(std::memcmp(before.cells, Screen().cells, sizeof before.cells), 0);

  EXPECT_FALSE(Ask({K('n')}, false));
  // Still the single beep of the first question, as the second one passed false.
  EXPECT_EQ(console_->beeps(), 1);
}

TEST_F(AskYesNoTest, LineBreakInQuestionStaysOnTheLine) {
  // The break becomes a blank. A real new line would move the rest of the question down into the
  // row of the buttons.
  Ask({K('n')}, false, "Daten in A\nB.GEB wirklich löschen?");
  EXPECT_EQ(Span(seen_, 8, 5, 75), Centred("Daten in A B.GEB wirklich löschen?", 71));
  EXPECT_EQ(Span(seen_, 9, 30, 49), "[ Ja ]      [ Nein ]");
}

TEST_F(AskYesNoTest, LongQuestionIsCutTo60) {
  std::string question;
  // The running alphabet shows where the cut falls: the last character kept is number 59 counted
  // from 0, and 59 % 26 = 7 makes it an H.
  for (int i = 0; i < 70; ++i) question.push_back(static_cast<char>('A' + i % 26));
  Ask({K('n')}, false, question);
  EXPECT_EQ(Span(seen_, 8, 5, 75), Centred(question.substr(0, 60), 71));
}

// --- Inline buttons -------------------------------------------------------------

class InlineYesNoTest : public ErrorHintTest {
 protected:
  // The buttons under a three-line question in a window of the extended-memory
  // menu's size, so that they land on screen row 13.
  Key Run(std::vector<Script::Step> steps) {
    ResetScreen();
    // The window is still open when Run returns, because the test then reads the cursor position
    // inside it.
    OpenWindow(0, 15, 22, 8, 58, 18, WindowStyle::kPlain, "Test");
    // The buttons follow the cursor that these lines leave behind, so adding or dropping a line
    // would move them away from the row the clicks aim at.
    NewLine();
    WriteLineCentered("Sollen die gespeicherten");
    WriteLineCentered("Daten in der Anlage");
    WriteLineCentered("geloescht werden [J/N] ? ");
    Script script;
    script.steps = std::move(steps);
    script.Install(*console_);
    const Key key = InlineYesNo();
    console_->on_idle = nullptr;
    seen_ = script.seen;
    consumed_ = script.next;
    return key;
  }
  TextScreen seen_;
  size_t consumed_ = 0;
};

// Letters come back in upper case, and y stays Y instead of turning into J. Unlike in AskYesNo,
// Esc and a right click anywhere end the prompt, both as kEsc. Other keys and left clicks beside
// the buttons are passed over.
TEST_F(InlineYesNoTest, KeysAndClicks) {
  struct Case {
    std::vector<Script::Step> steps;
    Key key;
  } cases[] = {
      {{K('j')}, 'J'},
      {{K('y')}, 'Y'},
      {{K('N')}, 'N'},
      {{K(kEsc)}, kEsc},
      {{Click(kRight, 60, 20)}, kEsc},
      {{Click(kLeft, 30, 13)}, 'J'},
      {{Click(kLeft, 49, 13)}, 'N'},
      {{K('x'), K(kEnter), Click(kLeft, 38, 13), Click(kLeft, 30, 12), K('n')}, 'N'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(Run(c.steps), c.key);
    // Equal counts show that the steps before the last one did not end the prompt.
    EXPECT_EQ(consumed_, c.steps.size());
    EXPECT_EQ(Span(seen_, 13, 30, 49), "[ Ja ]      [ Nein ]");
    // A new line follows the answer: window row 7 of the text area.
    EXPECT_EQ(WhereY(), 7);
    EXPECT_EQ(WhereX(), 1);
  }
}

}  // namespace
}  // namespace ui
