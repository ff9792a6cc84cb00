/*
 * Drives the DOS error box through a scripted console and compares the screen it paints, the codes
 * it logs and the state it leaves with fixed tables. A test gives a code and a name; the idle hook
 * copies the screen while the box is waiting and then pushes a key, so the box can return.
 * Expected rows are built as UTF-8 text and compared with cells converted from CP437. Separate
 * tests cover the mapping from errno to DOS codes and the hex formatting, neither of which needs
 * the console.
 */
#include "ui/dos_error.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

// Row and columns are 1-based and inclusive, while the cell array is 0-based. The bytes are
// collected first and converted together, so the result compares directly with UTF-8 literals.
std::string Span(const TextScreen& s, int row, int from, int to) {
  std::string cp;
  for (int c = from; c <= to; ++c) cp.push_back(static_cast<char>(s.cells[row - 1][c - 1].ch));
  return Cp437ToUtf8(cp);
}

// A UTF-8 line centred in the box's 61 columns: start (61 - N) / 2 + 1.
std::string Centred(const std::string& utf8) {
  const int width = 61;
  // The length is counted in CP437 bytes, one per cell, because an umlaut takes two bytes in
  // UTF-8. "Datei nicht gefunden!" has 21 cells: col is (61 - 21) / 2 + 1 = 21, giving 20 blanks
  // on each side.
  const int n = static_cast<int>(Cp(utf8).size());
  // Without the lower limit a text much wider than 61 would make col - 1 negative, which as a
  // string length is a huge count.
  const int col = std::max(1, (width - n) / 2 + 1);
  std::string out(col - 1, ' ');
  out += utf8;
  if (width - (col - 1) - n > 0) out += std::string(width - (col - 1) - n, ' ');
  return out;
}

class DosErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &InstallTestConsole();
    InitUiState();
    // The result is dropped on purpose: codes logged earlier would otherwise show up in the tests
    // that compare the whole log.
    TakeShownDosErrors();
  }

  // Shows the box, keeps the screen of the first wait and answers with a key.
  bool Show(int code, const std::string& name_utf8) {
    idles_ = 0;
    console_->on_idle = [this](TestConsole& c) {
      // Later idles must not overwrite the copy, since the first one holds the box as it stood
      // when it began to wait.
      if (idles_++ == 0) seen_ = Screen();
      c.PushKey(' ');
    };
    const bool ok = DosErrorBox(code, Cp(name_utf8));
    // The hook captures this fixture, so it is removed before the console can call it again
    // outside Show.
    console_->on_idle = nullptr;
    return ok;
  }
  // Rows 7..11, columns 10..70: the text area.
  std::vector<std::string> TextArea() const {
    // Reads the saved copy, because the box has already been taken off the live screen when Show
    // returns.
    std::vector<std::string> rows;
    for (int r = 7; r <= 11; ++r) rows.push_back(Span(seen_, r, 10, 70));
    return rows;
  }

  TestConsole* console_ = nullptr;
  TextScreen seen_;
  int idles_ = 0;
};

struct DosCase {
  int code;
  bool name_line;        // the name stands above the message, in black: every
                         // box about a file names it; the printer's lines hold it
  std::string message;   // with the name "Printer" or "A.FRM" filled in
};

// The name passed is "A.FRM" for the file codes and "Printer" for 501-550.
const std::vector<DosCase>& AllDosErrors() {
  // The order matters: the codes collected from this table are compared element by element with
  // DosErrorCodes(), so a new code must be added at the same position in both.
  static const std::vector<DosCase> cases = {
      {2, true, "Datei nicht gefunden!"},
      {3, true, "Pfad nicht gefunden!"},
      {4, true, "Zu viele Dateien eröffnet!"},
      {5, true, "Zugriff auf Datei nicht möglich (Schreibschutz)!"},
      {8, true, "Nicht genügend freier Haupt-Speicher!"},
      {13, true, "Ungültige Daten!"},
      {15, true, "Ungültige Laufwerksangabe!"},
      {19, true, "Datenträger ist schreibgeschützt!"},
      {21, true, "Laufwerk ist nicht bereit!"},
      {23, true, "CRC-Fehler!"},
      {26, true, "Kein MS-DOS-Datenträger!"},
      {27, true, "Sektor nicht gefunden!"},
      {29, true, "Fehler beim Schreiben!"},
      {30, true, "Fehler beim Lesen!"},
      {31, true, "Allgemeiner Fehler!"},
      {100, true, "Lesefehler auf der Diskette!"},
      {101, true, "Schreibfehler auf der Diskette!"},
      {103, true, "Datei ist nicht offen!"},
      {104, true, "Datei nicht für Leseoperation offen!"},
      {105, true, "Datei nicht für Schreiboperation offen!"},
      {150, true, "Diskette ist schreibgeschützt!"},
      {152, true, "Laufwerk ist nicht bereit!"},
      {154, true, "CRC-Fehler!"},
      {156, true, "Kopf-Positionierungsfehler auf der Disk!"},
      {157, true, "Unbekanntes Sektorformat!"},
      {158, true, "Sektor nicht gefunden!"},
      {159, true, "Printer hat kein Papier mehr!"},
      {501, false, "Printer ist ausgeschaltet!"},
      {502, false, "Kein Papier im Printer!"},
      {503, false, "Printer ist im off-line Mode!"},
      {504, false, "Kein Printer angeschlossen!"},
      {505, false, "Kein Printerport auf dieser Adresse!"},
      {549, false, "Nicht interpretierter Fehler auf dem Printer!"},
      {550, false, "Falsche Printeradresse ( > 2 )!"},
  };
  return cases;
}

// Whatever the message, it stands on line 2 and the prompt on line 4: with a
// name line the prompt's new line scrolls the five-line area up by one.
TEST_F(DosErrorTest, EveryCodeShowsItsLines) {
  std::vector<int> covered;
  const std::string prompt = Centred("Weiter mit beliebiger Taste...");
  for (const DosCase& c : AllDosErrors()) {
    SCOPED_TRACE(c.code);
    // Code 159 is below the limit and is passed "A.FRM", so the word "Printer" in its message is
    // fixed text, not the name.
    const std::string name = c.code > 500 ? "Printer" : "A.FRM";
    EXPECT_FALSE(Show(c.code, name));
    const std::vector<std::string> expected = {
        c.name_line ? Centred(name) : Centred(""), Centred(c.message), Centred(""), prompt,
        Centred("")};
    EXPECT_EQ(TextArea(), expected);
    covered.push_back(c.code);
  }
  EXPECT_EQ(covered, DosErrorCodes());
  // Each box adds one entry to the log, in the order shown.
  EXPECT_EQ(TakeShownDosErrors(), covered);
}

TEST_F(DosErrorTest, ColoursTitleBeepAndRestore) {
  const TextScreen before = Screen();
  Ui().sound = false;  // the box beeps whatever the setting
  Show(2, "RECHNUNG.FRM");
  EXPECT_EQ(console_->beep_log(), std::vector<int>{250});
  EXPECT_NE(Span(seen_, 6, 1, 80).find("╡ DOS - Fehler ╞"), std::string::npos);
  // "RECHNUNG.FRM" (12) starts at (61 - 12) / 2 + 1 = 25 -> screen column 34.
  EXPECT_EQ(seen_.cells[6][33].ch, 'R');
  EXPECT_EQ(seen_.cells[6][33].attr, 0x40);  // black on red
  // The 21-cell message starts at screen column 30, so index 30, which is column 31, lies on its
  // second letter.
  EXPECT_EQ(seen_.cells[7][30].attr, 0x4E);  // message in yellow
  EXPECT_EQ(seen_.cells[9][30].attr, 0x4F);  // prompt in white
  EXPECT_FALSE(seen_.cursor_visible);
  // Compares characters and attributes of the whole cell array, so a leftover frame or shadow
  // would fail too.
  EXPECT_EQ(std::memcmp(before.cells, Screen().cells, sizeof before.cells), 0);
  EXPECT_EQ(Ui().depth, 0);
}

TEST_F(DosErrorTest, LineBreakInNameStaysOnTheLine) {
  // The break counts as one blank cell. If it were printed as a new line, the message would no
  // longer stand on the second row.
  Show(2, "EIN\nNAME.GEB");
  EXPECT_EQ(TextArea()[0], Centred("EIN NAME.GEB"));
  EXPECT_EQ(TextArea()[1], Centred("Datei nicht gefunden!"));
}

TEST_F(DosErrorTest, CodeZeroShowsNothing) {
  const TextScreen before = Screen();
  // Zero means no error and gives true, whereas the codes in the table give false.
  EXPECT_TRUE(DosErrorBox(0, "X"));
  EXPECT_EQ(console_->beeps(), 0);
  EXPECT_EQ(console_->presents(), 0);
  EXPECT_EQ(std::memcmp(before.cells, Screen().cells, sizeof before.cells), 0);
  EXPECT_TRUE(TakeShownDosErrors().empty());
}

// The number is right-aligned to at least three places: 7 gets two blanks in front, and 1234
// widens the line instead of being cut.
TEST_F(DosErrorTest, UnknownCodeShowsItsNumberInThreePlaces) {
  struct {
    int code;
    const char* line;
  } cases[] = {
      {106, "Nicht interpretieter Datei-Fehler mit der Nr.: 106"},
      {7, "Nicht interpretieter Datei-Fehler mit der Nr.:   7"},
      {1234, "Nicht interpretieter Datei-Fehler mit der Nr.: 1234"},
  };
  for (const auto& c : cases) {
    Show(c.code, "A.GEB");
    EXPECT_EQ(TextArea()[0], Centred("A.GEB")) << c.code;
    EXPECT_EQ(TextArea()[1], Centred(c.line)) << c.code;
  }
}

TEST_F(DosErrorTest, WaitsWithoutTimeLimitForKeyOrButton) {
  // Hours pass with only pointer movement; the box stays until a click.
  int rounds = 0;
  bool still_open = true;
  console_->on_idle = [&](TestConsole& c) {
    // Once false, the flag stays false, so a box that vanished in any round is noticed at the end.
    // Row 8 is the message row of the text area.
    still_open = still_open && TestConsole::LiveRow(8).find("Datei nicht gefunden!") != std::string::npos;
    // Rounds 1 to 4 each add an hour and move the pointer to a new column; round 5 clicks, so four
    // hours pass in all.
    if (++rounds < 5) {
      c.AdvanceMs(3600 * 1000);
      c.PushMove(rounds, 1);
    } else {
      // The click lands at the screen corner, outside the text area, which shows that its position
      // does not matter.
      c.PushClick(MouseButton::kButtonLeft, 1, 1);
    }
  };
  DosErrorBox(2, "X");
  // The hook refers to local variables of this test and must be gone before they are.
  console_->on_idle = nullptr;
  EXPECT_EQ(rounds, 5);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(Ui().depth, 0);
}

// The direction decides the code for EIO (100 reading, 101 writing) and EINVAL (30 reading, 29
// writing), so both are listed twice.
TEST(DosCodeFromErrno, MapsErrnoToDosCodes) {
  struct {
    int err;
    bool writing;
    int code;
  } cases[] = {
      {0, true, 0},         {ENOENT, false, 2},    {ENOTDIR, false, 3},  {ENAMETOOLONG, true, 3},
      {EMFILE, false, 4},    {ENFILE, true, 4},     {EACCES, true, 5},    {EPERM, false, 5},
      {EISDIR, true, 5},     {EEXIST, true, 5},     {ENOMEM, false, 8},   {EXDEV, true, 17},
      {ENXIO, true, 21},     {EAGAIN, true, 32},    {EBUSY, false, 32},   {EBADF, false, 103},
      {EROFS, true, 150},    {ENOSPC, true, 101},   {EDQUOT, true, 101},  {EFBIG, true, 101},
      {EIO, false, 100},     {EIO, true, 101},      {EINVAL, false, 30},  {EINVAL, true, 29},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosCodeFromErrno(c.err, c.writing), c.code) << std::strerror(c.err);
  }
}

// With a path given, ENOENT is split by whether the directory part exists: 2 if it does, 3 if not.
// A bare name has no directory part and stays 2, and EACCES keeps 5 even below a missing
// directory.
TEST(DosCodeFromErrno, MissingDirectoryIsPathNotFound) {
  char dir[] = "/tmp/dos_errorXXXXXX";
  // mkdtemp writes the final name into the array, so base may be copied from it only afterwards.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base(dir);
  EXPECT_EQ(DosCodeFromErrno(ENOENT, false, base + "/VELANOX.GEB"), 2);
  EXPECT_EQ(DosCodeFromErrno(ENOENT, true, base + "/fehlt/VELANOX.GEB"), 3);
  EXPECT_EQ(DosCodeFromErrno(ENOENT, false, "VELANOX.GEB"), 2);
  EXPECT_EQ(DosCodeFromErrno(EACCES, false, base + "/fehlt/X"), 5);
  // Succeeds because the paths above are just names; no file is created in the directory.
  rmdir(dir);
}

// Results have a fixed width of two or four digits with leading zeros, and higher bits are
// dropped: 0x12345 keeps its low 16 bits and gives "2345".
TEST(Hex, DigitsHighFirst) {
  EXPECT_EQ(HexByte(0x00), "00");
  EXPECT_EQ(HexByte(0xAB), "AB");
  EXPECT_EQ(HexByte(0x1F7), "F7");  // low 8 bits only
  EXPECT_EQ(HexWord(0x03F8), "03F8");
  EXPECT_EQ(HexWord(0xBEEF), "BEEF");
  EXPECT_EQ(HexWord(0x12345), "2345");
}

}  // namespace
}  // namespace ui
