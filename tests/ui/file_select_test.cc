/*
 * Drives SelectFile with scripted keys and mouse events on a test console and checks the drawn
 * cells, the returned name and the DOS search code. Each fixture test works in its own temporary
 * directory, which is the current directory while it runs, so relative patterns meet only files
 * the test created. Script has to be installed before SelectFile is called: the steps run inside
 * that call, when it waits for input, and the last step pushes the key or click that ends it.
 * CheckBaseName and UpperCaseGerman work on strings and are tested without the fixture.
 */
#include "ui/file_select.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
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

// Characters of the live screen, row and column from 1 (CP437 bytes).
std::string Cells(int row, int col, int len) {
  std::string out;
  // GetCell takes the column first, the reverse of this helper's own order.
  for (int c = col; c < col + len; ++c) out.push_back(static_cast<char>(GetCell(c, row).ch));
  return out;
}

// The file name on a list row of the window (text area starts at column 19).
std::string ListName(int row) {
  // Column 19 is a blank margin, so the name field is columns 20 to 32. Short names are padded
  // before the dot; dropping the blanks turns "A       .GEB" back into "A.GEB".
  std::string name = Cells(row, 20, 13);
  std::string out;
  for (char c : name) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// The list row drawn on the black background, 0 when none.
int SelectedRow() {
  for (int row = 5; row <= 14; ++row) {
    // Bits 4 to 6 hold the background: the bar's 0x0E gives 0, the other lines' 0x6E gives 0x60.
    // The topmost hit wins.
    if ((GetCell(19, row).attr & 0x70) == 0) return row;
  }
  return 0;
}

// Each wait of the program runs the next step: it looks at the screen and
// pushes the keys that follow.
void Script(TestConsole& console, std::vector<std::function<void(TestConsole&)>> steps) {
  auto index = std::make_shared<size_t>(0);
  // Position and steps sit behind shared pointers because a std::function may be copied; every
  // copy then advances the same counter. Once the steps are used up the hook does nothing, and a
  // new Script call replaces it.
  auto shared = std::make_shared<std::vector<std::function<void(TestConsole&)>>>(std::move(steps));
  console.on_idle = [index, shared](TestConsole& c) {
    if (*index < shared->size()) (*shared)[(*index)++](c);
  };
}

class FileSelectTest : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so no files are created outside the
  // temporary directory.
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/file_select_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    console_ = &InstallTestConsole();
    InitUiState();
    ResetErrorHints();
  }
  void TearDown() override {
    // Leave the directory before it is deleted; if that fails, ASSERT returns and nothing is
    // removed.
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    std::system(("chmod -R u+w " + dir_ + " && rm -rf " + dir_).c_str());
  }

  static void MakeFile(const std::string& name, size_t size = 0, time_t mtime = 0) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    for (size_t i = 0; i < size; ++i) std::fputc('x', f);
    std::fclose(f);
    if (mtime != 0) {
      // Access and modification time are set after fclose, since writing would move the
      // modification time again. An mtime of 0 skips this and keeps the current time.
      timespec times[2] = {{mtime, 0}, {mtime, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    }
  }

  // Counts from 1. With a zero-padded format such as "F%02d.GEB" the order by name is also the
  // order by number, which the list checks rely on.
  static void MakeNumbered(int count, const char* format) {
    for (int i = 1; i <= count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, format, i);
      MakeFile(name);
    }
  }

  std::string dir_, old_cwd_;
  TestConsole* console_ = nullptr;
};

// Twelve files on ten rows allow three first lines, F01 to F03 (12 - 10 + 1 = 3).
TEST_F(FileSelectTest, TwelveFilesScrollByOneAndPage) {
  MakeNumbered(12, "F%02d.GEB");
  Script(*console_,
         {[](TestConsole& c) {
            // Ten lines in a window whose frame closes on row 15.
            EXPECT_EQ(ListName(5), "F01.GEB");
            EXPECT_EQ(ListName(14), "F10.GEB");
            EXPECT_EQ(GetCell(17, 15).ch, 0xC8);  // ╚
            EXPECT_EQ(SelectedRow(), 5);
            for (int i = 0; i < 9; ++i) c.PushKey(kDown);
          },
          [](TestConsole& c) {
            EXPECT_EQ(SelectedRow(), 14);
            EXPECT_EQ(ListName(5), "F01.GEB");
            // The tenth Down finds no row below, so the list scrolls by one file and the bar stays
            // on row 14.
            c.PushKey(kDown);
          },
          [](TestConsole& c) {
            EXPECT_EQ(ListName(5), "F02.GEB");
            EXPECT_EQ(ListName(14), "F11.GEB");
            EXPECT_EQ(SelectedRow(), 14);
            c.PushKey(kEnd);
          },
          [](TestConsole& c) {
            EXPECT_EQ(ListName(5), "F03.GEB");
            EXPECT_EQ(ListName(14), "F12.GEB");
            EXPECT_EQ(SelectedRow(), 14);
            // From the last row PgUp first goes to the top visible line without scrolling, so
            // Enter then takes F03.
            c.PushKey(kPgUp);
          },
          [](TestConsole& c) {
            EXPECT_EQ(SelectedRow(), 5);
            c.PushKey(kEnter);
          }});
  EXPECT_EQ(SelectFile("*.GEB", kAttrArchive), "F03.GEB");
  // 18 is the DOS code for "no more files": the search ran to its end.
  EXPECT_EQ(LastSearchResult(), 18);
  EXPECT_EQ(Ui().depth, 0);
}

// The page keys over 25 files: each row starts a fresh list, types the keys
// and expects the first shown and the selected file.
TEST_F(FileSelectTest, PageKeysFollowTheirFormulas) {
  MakeNumbered(25, "N%02d.LOG");
  struct Case {
    std::vector<Key> keys;
    const char* top;
    const char* selected;
  };
  // A page step moves the selection by 9, one less than the rows shown. PgDn goes from 1 to 10 to
  // 19, and a third one is held at 25 with the first line at 25 - 10 + 1 = 16. PgUp mirrors it:
  // 25, 16, 7, then held at 1. Keys the list does not know, such as F1 and x, change nothing.
  const Case cases[] = {
      {{kPgDn}, "N01.LOG", "N10.LOG"},
      {{kPgDn, kPgDn}, "N10.LOG", "N19.LOG"},
      {{kPgDn, kPgDn, kPgDn}, "N16.LOG", "N25.LOG"},
      {{kEnd, kPgUp}, "N16.LOG", "N16.LOG"},
      {{kEnd, kPgUp, kPgUp}, "N07.LOG", "N07.LOG"},
      {{kEnd, kPgUp, kPgUp, kPgUp}, "N01.LOG", "N01.LOG"},
      {{kUp}, "N01.LOG", "N01.LOG"},
      {{kDown, kDown, kDown, kHome}, "N01.LOG", "N01.LOG"},
      {{kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown}, "N02.LOG", "N11.LOG"},
      {{kEnd, kDown, kHome, kUp}, "N01.LOG", "N01.LOG"},
      {{kF1, 'x', kEnd}, "N16.LOG", "N25.LOG"},
  };
  for (const Case& tc : cases) {
    std::string top, selected;
    // Capturing locals by reference works because SelectFile runs both steps before this pass of
    // the loop ends. The second step reads the screen after all the keys of the first have been
    // handled.
    Script(*console_, {[&](TestConsole& c) {
                         for (Key k : tc.keys) c.PushKey(k);
                       },
                       [&](TestConsole& c) {
                         top = ListName(5);
                         selected = ListName(SelectedRow());
                         c.PushKey(kEsc);
                       }});
    EXPECT_EQ(SelectFile("*.log", kAttrArchive), kSelectCancelled);
    EXPECT_EQ(top, tc.top) << "after key " << tc.keys.size();
    EXPECT_EQ(selected, tc.selected) << "after key " << tc.keys.size();
  }
  // A cancelled selection leaves 0, where a chosen file leaves 18.
  EXPECT_EQ(LastSearchResult(), 0);
}

TEST_F(FileSelectTest, OneMatchIsTakenWithoutWindowAndNoMatchIsEmpty) {
  MakeFile("RECHNUNG.FRM");
  MakeFile("VELANOX.GEB");
  // If it counted, *.FRM would have two matches and the list would open.
  mkdir("ORDNER.FRM", 0755);  // a directory is never listed
  console_->PushKey('x');  // must stay unread: no window waits
  EXPECT_EQ(SelectFile("*.FRM", kAttrArchive), "RECHNUNG.FRM");
  EXPECT_EQ(LastSearchResult(), 18);
  EXPECT_TRUE(KeyPressed());

  EXPECT_EQ(SelectFile("*.KWZ", kAttrArchive), "");
  EXPECT_EQ(LastSearchResult(), 18);
  EXPECT_EQ(Ui().depth, 0);
  // The text area is still blank, so neither call drew a window.
  EXPECT_EQ(Cells(5, 19, 10), std::string(10, ' '));
}

TEST_F(FileSelectTest, DisplayLinesAlignTheExtension) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 9;
  tm.tm_min = 7;
  tm.tm_isdst = -1;
  // mktime reads the fields as local time, with tm_isdst -1 letting it work out summer time. The
  // list has to show local time too, or 9:07 would fail outside UTC.
  const time_t when = mktime(&tm);
  MakeFile("A.GEB", 46, when);
  MakeFile("DIREZAR.GEB", 12345, when);
  MakeFile("NOEXT", 0, when);
  MakeFile("langername1.geb", 7, when);  // beyond 8.3: cut, the columns stay
  MakeFile("tab\tname", 1, when);        // a control byte never reaches the screen
  Script(*console_, {[](TestConsole& c) {
           EXPECT_EQ(Cells(5, 19, 42), " A       .GEB       46   5. 3.2026   9:07 ");
           EXPECT_EQ(Cells(6, 19, 42), " DIREZAR .GEB    12345   5. 3.2026   9:07 ");
           // The name field holds 13 characters, so "langername1.geb" loses its last two. Its
           // place between DIREZAR and NOEXT shows that sorting ignores case: by byte value "l"
           // would come after "N".
           EXPECT_EQ(Cells(7, 19, 42), " LANGERNAME1.G       7   5. 3.2026   9:07 ");
           EXPECT_EQ(Cells(8, 19, 42), " NOEXT               0   5. 3.2026   9:07 ");
           EXPECT_EQ(Cells(9, 19, 42), " TAB?NAME            1   5. 3.2026   9:07 ");
           // The selected line on black, the others on the list background.
           EXPECT_EQ(GetCell(19, 5).attr, 0x0E);
           // The 42 cells of the line are columns 19 to 60; column 61 lies just past the bar and
           // keeps the list background.
           EXPECT_EQ(GetCell(61, 5).attr, 0x6E);
           EXPECT_EQ(GetCell(19, 6).attr, 0x6E);
           EXPECT_NE(c.RowText(4).find("File-Auswahl"), std::string::npos);
           c.PushKey(kEnter);
         }});
  // As in DOS, *.* also matches a name without a dot, here NOEXT.
  EXPECT_EQ(SelectFile("*.*", kAttrArchive), "A.GEB");
}

TEST_F(FileSelectTest, MatchesWithoutRegardToCaseAndHonoursReadOnly) {
  MakeFile("a.geb");
  MakeFile("B.Geb");
  MakeFile("c.txt");
  MakeFile("R.GEB");
  chmod("R.GEB", 0444);
  Script(*console_, {[](TestConsole& c) {
           EXPECT_EQ(ListName(5), "A.GEB");
           EXPECT_EQ(ListName(6), "B.GEB");
           EXPECT_EQ(GetCell(17, 7).ch, 0xC8);  // two lines: R.GEB is read-only, not asked for
           c.PushKey(kEnter);
         }});
  EXPECT_EQ(SelectFile("*.GEB", kAttrArchive), "a.geb");  // the name as on disk

  Script(*console_, {[](TestConsole& c) {
           EXPECT_EQ(ListName(7), "R.GEB");
           c.PushKey(kEnd);
           c.PushKey(kEnter);
         }});
  EXPECT_EQ(SelectFile("*.geb", kAttrArchive | kAttrReadOnly), "R.GEB");
}

TEST_F(FileSelectTest, PatternDirectoryKeepsTheUserSpelling) {
  mkdir("Daten", 0755);
  MakeFile("Daten/Kunde.frm");
  MakeFile("ANDERS.FRM");
  // The drive letter is dropped and the backslash becomes a slash, while "Daten" stays as typed
  // and the file name comes from the disk. A single match needs no script.
  EXPECT_EQ(SelectFile("C:Daten\\*.FRM", kAttrArchive), "Daten/Kunde.frm");
  EXPECT_EQ(SelectFile("Daten/K?NDE.*", kAttrArchive), "Daten/Kunde.frm");
  // A directory that does not exist: nothing found, the DOS code for a missing path.
  EXPECT_EQ(SelectFile("FEHLT/*.FRM", kAttrArchive), "");
  EXPECT_EQ(LastSearchResult(), 3);
}

TEST_F(FileSelectTest, MouseMovesAndChoosesInTheList) {
  MakeNumbered(3, "M%d.GEB");
  Script(*console_, {[](TestConsole& c) {
                       c.PushMove(30, 10);
                       c.PushMove(30, 12);  // 16 mickeys down: one Down key
                     },
                     [](TestConsole& c) {
                       EXPECT_EQ(SelectedRow(), 6);
                       // Row 12 is below the three list lines on rows 5 to 7, so the click
                       // confirms the selected M2 and does not pick a line by position.
                       c.PushClick(MouseButton::kButtonLeft, 30, 12);
                     }});
  EXPECT_EQ(SelectFile("*.GEB", kAttrArchive), "M2.GEB");

  Script(*console_, {[](TestConsole& c) { c.PushClick(MouseButton::kButtonRight, 30, 12); }});
  EXPECT_EQ(SelectFile("*.GEB", kAttrArchive), kSelectCancelled);
}

TEST_F(FileSelectTest, ListStopsAtItsBound) {
  // The expected Z350 fixes the bound at 350, with Z351 to Z360 left out. A directory is read in
  // no promised order, so the names must be sorted before the list is cut.
  MakeNumbered(kMaxFileEntries + 10, "Z%03d.GEB");
  Script(*console_, {[](TestConsole& c) {
           c.PushKey(kEnd);
           c.PushKey(kEnter);
         }});
  EXPECT_EQ(SelectFile("*.GEB", kAttrArchive), "Z350.GEB");
}

// The name is rewritten in place. Eight characters pass, nine fail with hint 305, and a name that
// is too long is still cut out of its path but not shortened.
TEST(CheckBaseName, CutsToTheBaseNameAndLimitsItsLength) {
  struct Case {
    const char* in;
    const char* out;
    bool ok;
  };
  const Case cases[] = {
      {"C:\\DATEN\\GEBUEHR1.GEB", "GEBUEHR1", true},
      {"c:/daten/kunden.geb", "kunden", true},
      {"D:NAME.X", "NAME", true},
      {"NAME", "NAME", true},
      {"..\\ALT\\JAHR", "JAHR", true},
      {"C:\\DATEN.V2\\MAERZ.GEB", "MAERZ", true},  // a "." in a directory does not count
      {"ABCDEFGHIJ.GEB", "ABCDEFGHIJ", false},
      {"C:\\X\\123456789", "123456789", false},
  };
  for (const Case& tc : cases) {
    // Hints left by an earlier row would otherwise show up in this row's comparison.
    ResetErrorHints();
    std::string name = tc.in;
    EXPECT_EQ(CheckBaseName(name), tc.ok) << tc.in;
    EXPECT_EQ(name, tc.out) << tc.in;
    EXPECT_EQ(TakeShownHints(), tc.ok ? std::vector<int>{} : std::vector<int>{305}) << tc.in;
  }
}

TEST(UpperCaseGerman, UpperCasesAsciiAndTheUmlauts) {
  const std::string upper = UpperCaseGerman(Cp("gebühr"));
  EXPECT_EQ(upper, Cp("GEBÜHR"));
  EXPECT_EQ(static_cast<uint8_t>(upper[3]), 0x9A);
  // ß and µ have no capital in CP437 and stay. "{" is the byte right after "z", so it catches a
  // range check that reaches one too far.
  EXPECT_EQ(UpperCaseGerman(Cp("äöü ß µ z9{")), Cp("ÄÖÜ ß µ Z9{"));
}

}  // namespace
}  // namespace ui
