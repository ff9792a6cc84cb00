/*
 * Runs the split menu and its month split, subscriber split, purge and filtered copy against real
 * files in the temporary directory, and compares what is left on disk byte for byte. Load puts a
 * charge file on disk and into the global store, a script supplies the keys and clicks, and the
 * operation then works on that shared state together with Split(), Filter() and the subscriber
 * table. Script must come before the operation, because it also clears the recorded screens that
 * the checks search afterwards. The lists of shown hints and DOS errors are emptied by taking
 * them, so a test that checks several operations takes them after each one.
 */
#include "screen/split_menu.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config.h"
#include "records/charge_file.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "screen/filter_bounds.h"
#include "tests/screen/scripted_fixture.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/keys.h"

namespace screen {
namespace {

using Bytes = std::vector<uint8_t>;
using records::ChargeRecord;

// Length of one encoded record, and the unit of the file offsets and size limits below. The
// filtered copy of 12 records is expected to be 552 bytes long, which makes it 46.
constexpr size_t kRec = ChargeRecord::kEncodedLength;

Bytes Encode(const ChargeRecord& r) {
  Bytes b(kRec);
  r.EncodeTo(b.data());
  return b;
}
void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Creates or truncates the file. Relative names land in the temporary directory that the fixture
// has made current.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// A missing file reads as empty, just like a file of length zero, so tests that care about the
// difference also ask Exists.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
bool Exists(const std::string& path) { return std::filesystem::exists(path); }
// The fixture's TearDown gives the owner's permissions back before it removes the directory.
void ReadOnly(const std::string& path) { ::chmod(path.c_str(), 0444); }

// A record whose units tell it apart from every other.
Bytes Rec(uint8_t sub, uint8_t day, uint8_t month, uint8_t year, uint16_t units) {
  // Kind and time are the same for all records made here. The amount follows from the units, so
  // the units serve as the record's serial number in byte comparisons.
  return Encode(CallAt('G', sub, day, month, year, 10, 0, units));
}

// Files written while it lives fail beyond a few records, as on a full disk.
class FullDisk {
 public:
  FullDisk() {
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with an error instead, and the code under test can report it.
    // The signal is therefore ignored before the limit drops.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    // Four records are 4 * 46 = 184 bytes, so a file of five records (230 bytes) fails part way
    // through while one of four still fits. Only the soft limit is lowered: the hard limit stays
    // as it was, so the destructor can raise the soft one again without privileges.
    small.rlim_cur = 4 * kRec;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  // Undoes the constructor in reverse order: the limit goes back up while the signal is still
  // ignored.
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

class SplitMenuTest : public ScriptedTest {
 protected:
  // Makes "bytes" the current charge file and loads it.
  void Load(const Bytes& bytes, const std::string& name = "TEST.GEB") {
    // The order matters: the file must exist before it is loaded, and the name is set after the
    // store's reset and before the load, which gets no name as an argument. The view is rebuilt
    // last, from the records just loaded.
    WriteFile(name, bytes);
    records::ResetStore();
    records::Store().FileName = name;
    records::LoadChargeFile(false);
    records::RebuildView();
  }
  void RunMenu(std::vector<Step> steps) {
    // The menu runs inside this call until a scripted key ends it. A step whose text never appears
    // stays at the front of the queue and blocks the ones behind it, which the final check
    // reports.
    Script(steps);
    SplitMenu();
    EXPECT_TRUE(AllStepsTaken());
  }
  // Calls the filtered copy directly, without the menu, so the script starts at the question for
  // the output file.
  void RunSaveFiltered(std::vector<Step> steps) {
    Script(steps);
    SaveFiltered();
    EXPECT_TRUE(AllStepsTaken());
  }
  // The name line (screen row 7) of each DOS box shown, in order (boxes
  // that follow each other show different names here).
  std::vector<std::string> DosBoxNames() const {
    std::vector<std::string> names;
    // Tells whether the previous recorded screen already had a box. One box can be on several
    // recorded screens in a row and must count once.
    bool in_box = false;
    for (size_t i = 0; i < shots_.size(); ++i) {
      const bool box = shots_[i].find("DOS - Fehler") != std::string::npos;
      if (box) {
        std::string name = GridText(grids_[i], 10, 7, 61);
        // A blank line comes out as an empty name: the first erase removes everything, and in the
        // second npos + 1 wraps to 0, which is a valid position in an empty string.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        // A new entry starts when a box appears or when the name changes from one box to the next.
        // names.back() is reached only with in_box set, and by then names has at least one entry.
        if (!in_box || names.back() != name) names.push_back(name);
      }
      in_box = box;
    }
    return names;
  }
  // Purges before the date typed in the menu and runs it.
  void Purge(const char* date) {
    // L opens the date question, the "\r" confirms the date, and Enter back in the menu runs the
    // purge. The wait after the purge has no step and runs out on the fake clock.
    RunMenu({{"Ausführung mit", {'L'}},
             {"Ab welchem Datum", Keys(std::string(date) + "\r")},
             {"Ausführung mit", {ui::kEnter}}});
  }
};

// Checks the drawn menu first, then the mode that keys and clicks select, and last the help.
// Nothing is loaded, as no case here runs a mode.
TEST_F(SplitMenuTest, MenuRowsModesAndMouse) {
  Split().SplitMode = kSplitByMonth;
  RunMenu({{"Ausführung mit", {ui::kEsc}}});
  const ui::TextScreen* g = GridWith("Splitt - Menü");
  ASSERT_NE(g, nullptr);
  const char* rows[] = {
      "",
      "   [M] - Nach Monaten splitten        EIN",
      "   [T] - Nach Teilnehmer splitten     AUS",
      "   [L] - Löschen vor Datum            AUS",
      "   [F] - Gefilterte Daten speichern   AUS",
      "   [-] - Keine Aufteilung",
      "",
      "         Bitte Auswahl treffen.",
      "         Ausführung mit ◄─┘",
      "",
  };
  // Entry r of rows is screen row 7 + r, so [M] is on row 8, [-] on row 12 and the "Ausführung
  // mit" line on row 15. The clicks in this file use the same rows.
  for (int r = 0; r < 10; ++r) {
    std::string text = GridText(*g, 17, 7 + r, 47);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, rows[r]) << "row " << r + 1;
  }
  // The word EIN or AUS starts 38 cells into the text, at column 17 + 38 = 55. The selected mode's
  // word has a different attribute from the others.
  EXPECT_EQ(GridAttr(*g, 55, 8), 0x74);
  EXPECT_EQ(GridAttr(*g, 55, 9), 0x70);
  // Esc cleared the mode and ran nothing.
  EXPECT_EQ(Split().SplitMode, kSplitNone);
  EXPECT_FALSE(Exists("SP_M1.GEB"));

  // A step with an empty key list and a column and row is a pure click. The cases pin both edges:
  // columns 19 and 59 select, while 18 and 60 leave the month mode from the click before.
  struct Case {
    std::vector<Step> steps;
    int mode;
  } cases[] = {
      {{{"Ausführung mit", {'m'}}}, kSplitByMonth},
      {{{"Ausführung mit", {'T'}}}, kSplitBySubscriber},
      {{{"Ausführung mit", {'f'}}}, kSplitFiltered},
      {{{"Ausführung mit", {'M'}}, {"Ausführung mit", {'-'}}}, kSplitNone},  // the menu stays open
      {{{"Ausführung mit", {}, 19, 8}}, kSplitByMonth},
      {{{"Ausführung mit", {}, 59, 9}}, kSplitBySubscriber},
      {{{"Ausführung mit", {}, 30, 11}}, kSplitFiltered},
      {{{"Ausführung mit", {}, 30, 11}, {"Ausführung mit", {}, 30, 12}}, kSplitNone},
      {{{"Ausführung mit", {}, 30, 8}, {"Ausführung mit", {}, 18, 9}, {"Ausführung mit", {}, 60, 9}},
       kSplitByMonth},  // outside columns 19-59 nothing
  };
  for (const Case& c : cases) {
    std::vector<Step> steps = c.steps;
    steps.push_back({"Ausführung mit", {ui::kEsc}});
    Split().SplitMode = kSplitNone;
    Script(steps);
    // Esc clears the mode: look at it just before.
    int mode_before_esc = -1;
    // Wraps the fixture's handler, which is copied into inner before the assignment replaces it.
    // The mode is read before inner runs, because inner removes the step and types its keys. With
    // one step left that step is the Esc, so the value read is the one the case's own steps
    // produced.
    console().on_idle = [this, inner = console().on_idle, &mode_before_esc](ui::TestConsole& con) {
      if (steps_.size() == 1) mode_before_esc = Split().SplitMode;
      inner(con);
    };
    SplitMenu();
    EXPECT_TRUE(AllStepsTaken());
    EXPECT_EQ(mode_before_esc, c.mode) << steps.size();
    // Puts the plain handler back. The wrapper refers to mode_before_esc, which ends with this
    // pass of the loop, and the next pass would otherwise wrap the wrapper.
    SetUpIdle();
  }
  // F1 shows the split help, and the menu stays.
  RunMenu({{"Ausführung mit", {ui::kF1}}, {"Splitt - Hilfe", {' '}}, {"Ausführung mit", {ui::kEsc}}});
  EXPECT_TRUE(Shown("Das ursprüngliche File bleibt erhalten!"));
}

// A single January record gives a single output file. It is removed between the runs, so finding
// it again proves that the next action really ran the split.
TEST_F(SplitMenuTest, EnterAndTheRightButtonRunTheSelectedMode) {
  Load(Rec(21, 5, 1, 97, 1));
  Split().SplitMode = kSplitByMonth;
  RunMenu({{"Ausführung mit", {ui::kEnter}}});
  EXPECT_EQ(ReadFile("SP_M1.GEB"), Rec(21, 5, 1, 97, 1));
  // The mode stays selected for the next opening; the right button runs it.
  std::filesystem::remove("SP_M1.GEB");
  // The right button is pressed on row 12, the [-] row, and still runs the month split: it acts
  // like Enter and does not select the row under it.
  RunMenu({{"Ausführung mit", {}, 40, 12, ui::MouseButton::kButtonRight}});
  EXPECT_TRUE(Exists("SP_M1.GEB"));
  std::filesystem::remove("SP_M1.GEB");
  // A left click on row 15, the "Ausführung mit" line, runs the mode too.
  RunMenu({{"Ausführung mit", {}, 40, 15}});
  EXPECT_TRUE(Exists("SP_M1.GEB"));
  EXPECT_EQ(Split().SplitMode, kSplitByMonth);
}

TEST_F(SplitMenuTest, PurgeDateInputAndReopening) {
  // The test console's clock stands at 1 March 2026.
  struct Case {
    // hints holds the expected error numbers. shown is the date text expected behind [L], without
    // leading zeros ("01.03.26" becomes "1.3.26"), or nullptr where no date is looked for.
    const char* answer;
    int mode;
    std::vector<int> hints;
    const char* shown;
  } cases[] = {
      {"1.2.97", kSplitPurge, {}, "1.2.97"},
      {"01.03.26", kSplitPurge, {}, "1.3.26"},  // today
      {"2.3.26", kSplitNone, {5}, nullptr},     // after today
      {"1.1.79", kSplitNone, {5}, nullptr},     // 2079
      {"1.1.-1", kSplitNone, {5}, nullptr},
      {"32.1.97", kSplitNone, {5}, nullptr},
      {"", kSplitNone, {}, nullptr},            // Enter keeps the placeholder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Split().SplitMode = kSplitByMonth;
    std::vector<Step> steps = {{"Ausführung mit", {'L'}},
                               {"Ab welchem Datum", Keys(std::string(c.answer) + "\r")}};
    // The hint box waits for a key of its own. Should the box not come, this step would stay in
    // front of the Esc and the menu could not be left.
    if (!c.hints.empty()) steps.push_back({"Fehler", {' '}});
    steps.push_back({"Ausführung mit", {ui::kEsc}});
    RunMenu(steps);
    EXPECT_EQ(ui::TakeShownHints(), c.hints);
    if (c.shown != nullptr) {
      // The last recorded screen is used because the ones from before the answer cannot show the
      // new date yet.
      const std::string last = shots_.back();
      EXPECT_NE(last.find(std::string("[L] - Löschen vor Datum            ") + c.shown), std::string::npos)
          << last;
    }
  }
  // A purge chosen in an earlier opening is not run by a later Enter: its
  // date is gone, so is the mode.
  Load(Rec(21, 5, 1, 97, 1));
  RunMenu({{"Ausführung mit", {'L'}}, {"Ab welchem Datum", Keys("1.2.97\r")},
           {"Ausführung mit", {ui::kEsc}}});
  // Sets the mode alone, without a date, as if the earlier choice had survived. Opening the menu
  // must drop it: the first screen already says AUS, and Enter leaves the file untouched.
  Split().SplitMode = kSplitPurge;
  RunMenu({{"Ausführung mit", {ui::kEnter}}});
  EXPECT_TRUE(ShotWith("Ausführung mit").find("[L] - Löschen vor Datum            AUS") !=
              std::string::npos);
  EXPECT_EQ(ReadFile("TEST.GEB"), Rec(21, 5, 1, 97, 1));
  EXPECT_EQ(Split().SplitMode, kSplitNone);
}

TEST_F(SplitMenuTest, SplitByExtensionWritesOneFileEachByteForByte) {
  Bytes file, t21, t22;
  // Odd numbers go to extension 21 and even ones to 22, so the records of the two alternate and
  // each output must keep the file's order.
  for (uint16_t i = 1; i <= 6; ++i) {
    const Bytes r = Rec(i % 2 ? 21 : 22, 5, 3, 97, i);
    Append(file, r);
    Append(i % 2 ? t21 : t22, r);
  }
  // Extensions 5 and 23 are known but have no records. They still get a line in the window, and
  // neither may have a file afterwards.
  config::Subscribers()[5].Known = true;  // "iS0", from an earlier file
  config::Subscribers()[23].Known = true;
  WriteFile("SP_T23.GEB", Rec(23, 1, 1, 97, 99));  // an old split: now empty, so deleted
  Load(file);
  Script({});
  SplitBySubscriber();
  EXPECT_EQ(ReadFile("SP_T21.GEB"), t21);
  EXPECT_EQ(ReadFile("SP_T22.GEB"), t22);
  EXPECT_FALSE(Exists("SP_T5.GEB"));
  EXPECT_FALSE(Exists("SP_T23.GEB"));
  EXPECT_EQ(ReadFile("TEST.GEB"), file);
  // Script({}) answers nothing, so this closing wait runs out by itself and its screen is
  // recorded. Names with records are followed by dots, those without by blanks.
  const std::string shot = ShotWith("Weiter mit beliebiger Taste...");
  for (const char* line : {"Splitt - Window", "Teile auf nach Teilnehmer:", "F: SP_T5.GEB     ",
                           "F: SP_T21.GEB ...", "F: SP_T22.GEB ...", "F: SP_T23.GEB     "}) {
    EXPECT_NE(shot.find(line), std::string::npos) << line << "\n" << shot;
  }
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
}

TEST_F(SplitMenuTest, SplitByMonthMergesYearsByteForByte) {
  const Bytes jan97 = Rec(21, 5, 1, 97, 1), feb97 = Rec(22, 6, 2, 97, 2),
              jan98 = Rec(21, 7, 1, 98, 3), jan26 = Rec(21, 8, 1, 126, 4);
  Bytes file;
  // The three January records of 1997, 1998 and 2026 (stored as 126) all belong in SP_M1.GEB, in
  // file order: the split looks at the month and not at the year.
  for (const Bytes* r : {&jan97, &feb97, &jan98, &jan26}) Append(file, *r);
  WriteFile("sp_m5.geb", Rec(21, 1, 5, 96, 9));  // an old split in lower case: deleted
  Load(file);
  Script({});
  SplitByMonth();
  Bytes m1;
  for (const Bytes* r : {&jan97, &jan98, &jan26}) Append(m1, *r);
  EXPECT_EQ(ReadFile("SP_M1.GEB"), m1);
  EXPECT_EQ(ReadFile("SP_M2.GEB"), feb97);
  for (int m = 3; m <= 12; ++m) EXPECT_FALSE(Exists("SP_M" + std::to_string(m) + ".GEB")) << m;
  EXPECT_FALSE(Exists("sp_m5.geb"));
  const std::string shot = ShotWith("Weiter mit beliebiger Taste...");
  EXPECT_NE(shot.find("F: SP_M12.GEB     "), std::string::npos) << shot;
}

TEST_F(SplitMenuTest, SplitsTakeTheRecordsBeyondTheStore) {
  Bytes file, beyond;
  for (uint16_t i = 1; i <= 1200; ++i) Append(file, Rec(21, 5, 3, 97, i));
  // These 50 records differ from the first 1200 in both month and extension, so each split must
  // put them into a file of their own, and their absence could not go unnoticed.
  for (uint16_t i = 1201; i <= 1250; ++i) {
    const Bytes r = Rec(24, 5, 7, 97, i);
    Append(file, r);
    Append(beyond, r);
  }
  Load(file);
  // The test depends on this: if the store took all 1250 records, nothing would lie beyond it and
  // the comparisons below would prove nothing.
  ASSERT_EQ(records::Store().Count, 1200);
  ui::TakeShownHints();
  Script({});
  SplitByMonth();
  EXPECT_EQ(ReadFile("SP_M7.GEB"), beyond);
  EXPECT_EQ(ReadFile("SP_M3.GEB"), Bytes(file.begin(), file.begin() + 1200 * kRec));
  Script({});
  SplitBySubscriber();  // 24 is known only from the records beyond the store
  EXPECT_EQ(ReadFile("SP_T24.GEB"), beyond);
  EXPECT_EQ(ReadFile("SP_T21.GEB").size(), 1200 * kRec);
}

TEST_F(SplitMenuTest, SplitLeavesTheCurrentFileAndReadOnlyFilesAlone) {
  // The loaded file has records for January and March only. SP_M1.GEB is refused as the current
  // file, SP_M2.GEB would have to be deleted and SP_M3.GEB replaced. The three refusals come in
  // month order, and the split goes on after each box.
  const Bytes jan = Rec(21, 5, 1, 97, 1), feb = Rec(21, 5, 2, 97, 2), mar = Rec(21, 5, 3, 97, 3);
  Bytes file = jan;
  Append(file, mar);
  Load(file, "SP_M1.GEB");
  WriteFile("SP_M2.GEB", feb);  // read-only and now empty: not deleted
  ReadOnly("SP_M2.GEB");
  WriteFile("SP_M3.GEB", feb);  // read-only with records to write: not replaced
  ReadOnly("SP_M3.GEB");
  Script({{"DOS - Fehler", {' '}}, {"DOS - Fehler", {' '}}, {"DOS - Fehler", {' '}}});
  SplitByMonth();
  EXPECT_TRUE(AllStepsTaken());
  EXPECT_EQ(ui::TakeShownDosErrors(), (std::vector<int>{5, 5, 5}));
  EXPECT_EQ(DosBoxNames(), (std::vector<std::string>{"SP_M1.GEB", "SP_M2.GEB", "SP_M3.GEB"}));
  EXPECT_EQ(ReadFile("SP_M1.GEB"), file);
  EXPECT_EQ(ReadFile("SP_M2.GEB"), feb);
  EXPECT_EQ(ReadFile("SP_M3.GEB"), feb);
}

// A split file that finds no room (a file size limit, as a full disk) is
// reported with its own name: the "F:" line of the window may have scrolled
// away by the time the box is read.
TEST_F(SplitMenuTest, SplitFileWithoutRoomIsNamedInItsBox) {
  Bytes file = Rec(21, 5, 1, 97, 1);
  Append(file, Rec(21, 5, 3, 97, 2));
  Load(file);
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  // FullDisk would not do here: it leaves room for four records, and these outputs have one each.
  // With a limit of 0 not even the first byte can be written. The charge file is already on disk
  // by then.
  limit.rlim_cur = 0;
  Script({{"DOS - Fehler", {' '}}, {"DOS - Fehler", {' '}}});
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  SplitByMonth();
  // Lifted before the checks, so that whatever the test itself writes from here on is not limited.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(AllStepsTaken());
  EXPECT_EQ(ui::TakeShownDosErrors(), (std::vector<int>{101, 101}));
  EXPECT_EQ(DosBoxNames(), (std::vector<std::string>{"SP_M1.GEB", "SP_M3.GEB"}));
  EXPECT_FALSE(Exists("SP_M1.GEB"));
  EXPECT_FALSE(Exists("SP_M3.GEB"));
}

TEST_F(SplitMenuTest, PurgeOfALargeFileKeepsTheLaterRecordsInOrder) {
  // 1250 records, alternating January and February 1997; the 50 beyond the
  // store are among them.
  Bytes file, kept;
  for (uint16_t i = 1; i <= 1250; ++i) {
    // The day runs from 1 to 28 and so exists in February too. Record 28 falls on 1 February, the
    // purge date itself, and must be kept: only earlier days go.
    const Bytes r = Rec(21, static_cast<uint8_t>(1 + i % 28), i % 2 ? 1 : 2, 97, i);
    Append(file, r);
    if (i % 2 == 0) Append(kept, r);
  }
  Load(file);
  ui::TakeShownHints();
  Purge("01.02.97");
  EXPECT_EQ(ReadFile("TEST.GEB"), kept);
  EXPECT_EQ(records::Store().Count, 625);
  EXPECT_EQ(records::Store().VisibleCount, 625);
  // The purge loads the shortened file again. Record 1250 was beyond the store before and is now
  // the last of 625, and positions count from 1.
  EXPECT_EQ(records::NodeAt(625).Units(), 1250);
  const std::string shot = ShotWith("Weiter mit beliebiger Taste...");
  EXPECT_NE(shot.find("Lösche alle Gebührensätze vor 1.2.97:"), std::string::npos) << shot;
  EXPECT_NE(shot.find("Schreibe File: TEST.GEB ...."), std::string::npos) << shot;
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
}

TEST_F(SplitMenuTest, PurgeAcrossTheTurnOfTheCentury) {
  // Stored years as they arrive: two digits from the PBX, years since 1900
  // from the PC clock (126 is 2026).
  struct R {
    // The records are in order of their real dates, so what a purge keeps is always an unbroken
    // tail of the file. Sorting by the stored year would put 0, 4 and 5 before 96.
    uint8_t day, month, year;
  } recs[] = {{31, 12, 96}, {31, 1, 97}, {1, 2, 97}, {15, 8, 99}, {1, 1, 0},
              {31, 12, 4},  {1, 1, 5},   {1, 1, 26}, {28, 2, 126}};
  Bytes file;
  uint16_t units = 1;
  for (const R& r : recs) Append(file, Rec(21, r.day, r.month, r.year, units++));
  struct Case {
    const char* date;
    int first_kept;  // index into recs
  } cases[] = {{"01.02.97", 2}, {"1.1.00", 4}, {"1.1.05", 6}, {"1.3.25", 7}, {"31.12.96", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    // Written and loaded afresh for each date, since the purge before it has shortened the file.
    Load(file);
    Purge(c.date);
    // For "1.1.00" the first record kept is number 4 (1 January 2000, the date itself), so the
    // expected file starts at byte 4 * 46 = 184.
    EXPECT_EQ(ReadFile("TEST.GEB"), Bytes(file.begin() + c.first_kept * static_cast<long>(kRec), file.end()));
  }
}

// The purge read a four-digit year by its first two digits: before
// 01.01.2027 purged before 1.1.20 and kept the calls of 2020 to 2026.
TEST_F(SplitMenuTest, PurgeDateWithAFourDigitYear) {
  ui::ClockTime today;
  today.year = 2027;
  today.month = 1;
  today.day = 2;
  // The clock is moved to 2 January 2027, so that 1.1.2027 is in the past and 3.1.2027 is the
  // first day after today.
  console().SetTime(today);
  struct R {
    uint8_t day, month, year;
  } recs[] = {{15, 6, 98}, {10, 3, 20}, {5, 5, 126}, {1, 1, 27}, {2, 1, 27}};
  Bytes file;
  uint16_t units = 1;
  for (const R& r : recs) Append(file, Rec(21, r.day, r.month, r.year, units++));
  struct Case {
    const char* date;
    int first_kept;  // index into recs; -1: refused with [5], nothing purged
    const char* shown;
  } cases[] = {{"01.01.2027", 3, "1.1.27"}, {"1.1.2020", 1, "1.1.20"}, {"1.6.1998", 0, "1.6.98"},
               {"31.12.2026", 3, "31.12.26"}, {"1.1.1979", -1, nullptr}, {"3.1.2027", -1, nullptr},
               {"1.1.2080", -1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    Load(file);
    std::vector<Step> steps = {{"Ausführung mit", {'L'}},
                               {"Ab welchem Datum", Keys(std::string(c.date) + "\r")}};
    if (c.first_kept < 0) steps.push_back({"Fehler", {' '}});
    // Enter follows in the refused cases as well: no mode is selected then, so it closes the menu
    // without purging and the file is compared from its first byte.
    steps.push_back({"Ausführung mit", {ui::kEnter}});
    RunMenu(steps);
    EXPECT_EQ(ui::TakeShownHints(), c.first_kept < 0 ? std::vector<int>{5} : std::vector<int>{});
    const long kept = c.first_kept < 0 ? 0 : c.first_kept * static_cast<long>(kRec);
    EXPECT_EQ(ReadFile("TEST.GEB"), Bytes(file.begin() + kept, file.end()));
    if (c.shown != nullptr) {
      EXPECT_NE(ShotWith("Lösche alle").find(std::string("Lösche alle Gebührensätze vor ") + c.shown),
                std::string::npos);
    }
  }
}

TEST_F(SplitMenuTest, FailedWritesLeaveEveryFileAsItWas) {
  Bytes file;
  // Five records fall in each month. That is one more than FullDisk allows in a file, so the purge
  // (which keeps five), both month files, the subscriber file and the filtered copy all run out of
  // room.
  for (uint16_t i = 1; i <= 10; ++i) Append(file, Rec(21, 5, i % 2 ? 1 : 2, 97, i));
  // A read-only charge file is not purged; the reload shows it unchanged.
  Load(file);
  ReadOnly("TEST.GEB");
  // The arguments are year, month, day. The date is set directly because PurgeBeforeDate is called
  // without the menu, and it stays set for the second call below.
  Split().PurgeDays = records::DayNumber(97, 2, 1);
  Script({{"DOS - Fehler", {' '}}});
  PurgeBeforeDate();
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
  EXPECT_EQ(ReadFile("TEST.GEB"), file);
  EXPECT_EQ(records::Store().Count, 10);
  ::chmod("TEST.GEB", 0644);

  // A full disk: the purge, the splits and the filtered copy all fail and
  // leave what was there.
  const Bytes old_split = Rec(22, 1, 1, 96, 77);
  WriteFile("SP_M1.GEB", old_split);
  WriteFile("SP_T21.GEB", old_split);
  WriteFile("OUT.GEB", old_split);
  {
    // Created after the old files are written and ended with this block, so only the four
    // operations run under the limit.
    FullDisk full;
    Script({{"DOS - Fehler", {' '}}});
    PurgeBeforeDate();
    EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{101});
    Script({{"DOS - Fehler", {' '}}, {"DOS - Fehler", {' '}}});
    SplitByMonth();
    EXPECT_EQ(ui::TakeShownDosErrors(), (std::vector<int>{101, 101}));
    Script({{"DOS - Fehler", {' '}}});
    SplitBySubscriber();
    EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{101});
    // The name is asked again after the error; an empty answer ends.
    RunSaveFiltered({{"Ausgabedatei", Keys("OUT\r")}, {"File existiert", {'J'}},
                     {"DOS - Fehler", {' '}}, {"Ausgabedatei", {'x', ui::kBackspace, ui::kEnter}}});
    EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{101});
  }
  EXPECT_EQ(ReadFile("TEST.GEB"), file);
  EXPECT_EQ(ReadFile("SP_M1.GEB"), old_split);
  EXPECT_FALSE(Exists("SP_M2.GEB"));
  EXPECT_EQ(ReadFile("SP_T21.GEB"), old_split);
  EXPECT_EQ(ReadFile("OUT.GEB"), old_split);
  // No temporary file is left behind.
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    // directory_iterator leaves out "." and "..", so a name that starts with a dot is a real
    // leftover.
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

TEST_F(SplitMenuTest, SaveFilteredWritesExactlyTheShownRecords) {
  Bytes file, shown;
  // The multiples of 8 up to 100 are 8 to 96, which makes 12 records for extension 22 and 12 * 46
  // = 552 bytes in the copy.
  for (uint16_t i = 1; i <= 100; ++i) {
    const Bytes r = Rec(i % 8 == 0 ? 22 : 21, 5, 3, 97, i);
    Append(file, r);
    if (i % 8 == 0) Append(shown, r);
  }
  Load(file);
  records::Filter().SubscriberFilter = 22;
  // The filter takes effect on the view only when it is rebuilt, and Load did that before the
  // filter was set.
  records::RebuildView();
  ASSERT_EQ(records::Store().VisibleCount, 12);
  std::filesystem::create_directory("ARCHIV");
  std::filesystem::create_directory("ARCH.V");
  // Pairs the typed answer with the path expected on disk: letters become capitals, "\\" becomes
  // "/", a drive "C:" is dropped, and .GEB is added where the last part has no extension.
  struct Case {
    const char* answer;
    const char* file;
  } cases[] = {
      {"JAN", "JAN.GEB"},
      {"feb", "FEB.GEB"},
      {"ARCHIV\\JAN.DAT", "ARCHIV/JAN.DAT"},
      {"C:ARCHIV\\MAR", "ARCHIV/MAR.GEB"},
      {"ARCH.V/APR", "ARCH.V/APR.GEB"},  // the "." of a directory is no extension
  };
  for (const Case& c : cases) {
    RunSaveFiltered({{"Ausgabedatei und Pfad festlegen", Keys(std::string(c.answer) + "\r")}});
    EXPECT_EQ(ReadFile(c.file), shown) << c.answer;
    EXPECT_EQ(ReadFile(c.file).size(), 552u);
    EXPECT_TRUE(Shown("Schreibe File: " + std::string(c.file))) << c.answer;
    EXPECT_TRUE(Shown("Gefilterte Daten"));
  }
  EXPECT_EQ(ReadFile("TEST.GEB"), file);
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
}

TEST_F(SplitMenuTest, SaveFilteredNamesThatWriteNothingOrAskAgain) {
  Bytes file;
  for (uint16_t i = 1; i <= 5; ++i) Append(file, Rec(21, 5, 3, 97, i));
  Load(file);
  const Bytes old = Rec(22, 1, 1, 96, 77);
  WriteFile("OLD.GEB", old);
  WriteFile("RO.GEB", old);
  ReadOnly("RO.GEB");
  std::filesystem::create_directory("DIR.GEB");
  // Sorted, because directory iteration has no fixed order. Comparing the whole list also catches
  // a stray file under a name that no case thought of.
  const auto names = [] {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::recursive_directory_iterator(".")) v.push_back(e.path());
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::vector<std::string> before = names();
  // Typing a character and deleting it leaves the field empty, whereas Enter alone would accept
  // the placeholder *.GEB.
  const std::vector<ui::Key> kEmpty = {'x', ui::kBackspace, ui::kEnter};
  // dos lists the expected DOS errors. Where it is empty the copy ends without a box and without
  // asking again; after an error the question returns and needs an empty answer to end. "RO" is
  // asked about overwriting first and refused afterwards, and "test" becomes TEST.GEB, the current
  // file.
  struct Case {
    std::vector<Step> steps;
    std::vector<int> dos;
  } cases[] = {
      {{{"Ausgabedatei", kEmpty}}, {}},
      {{{"Ausgabedatei", {ui::kEnter}}}, {}},  // the placeholder *.GEB
      {{{"Ausgabedatei", Keys("A*.GEB\r")}}, {}},
      {{{"Ausgabedatei", Keys("JA?\r")}}, {}},
      {{{"Ausgabedatei", Keys("OLD\r")}, {"File existiert. Überschreiben?", {'N'}}}, {}},
      // A directory, the current charge file, a read-only file, a missing
      // directory: the DOS box, then the question again.
      {{{"Ausgabedatei", Keys("DIR.GEB\r")}, {"DOS - Fehler", {' '}}, {"Ausgabedatei", kEmpty}}, {5}},
      {{{"Ausgabedatei", Keys("test\r")}, {"DOS - Fehler", {' '}}, {"Ausgabedatei", kEmpty}}, {5}},
      {{{"Ausgabedatei", Keys("RO\r")}, {"File existiert", {'J'}}, {"DOS - Fehler", {' '}},
        {"Ausgabedatei", kEmpty}},
       {5}},
      {{{"Ausgabedatei", Keys("NOPE/JAN\r")}, {"DOS - Fehler", {' '}}, {"Ausgabedatei", kEmpty}}, {3}},
      {{{"Ausgabedatei", Keys("ARCHIV/\r")}, {"DOS - Fehler", {' '}}, {"Ausgabedatei", kEmpty}}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps.size());
    RunSaveFiltered(c.steps);
    EXPECT_EQ(ui::TakeShownDosErrors(), c.dos);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(ReadFile("OLD.GEB"), old);
    EXPECT_EQ(ReadFile("RO.GEB"), old);
    EXPECT_EQ(ReadFile("TEST.GEB"), file);
  }
  // J replaces the old file.
  RunSaveFiltered({{"Ausgabedatei", Keys("old.geb\r")}, {"File existiert. Überschreiben?", {'J'}}});
  // No filter is set in this test, so the copy equals the complete charge file.
  EXPECT_EQ(ReadFile("OLD.GEB"), file);
}

TEST_F(SplitMenuTest, SaveFilteredTakesMatchingRecordsBeyondTheStore) {
  Bytes file, shown;
  for (uint16_t i = 1; i <= 1250; ++i) {
    // Extension 22 has the 12 multiples of 100 and records 1241 to 1250. The last ten lie beyond
    // the 1200 that the store holds, so a copy made from the store alone would end ten records
    // short.
    const Bytes r = Rec(i % 100 == 0 || i > 1240 ? 22 : 21, 5, 3, 97, i);
    Append(file, r);
    if (i % 100 == 0 || i > 1240) Append(shown, r);
  }
  Load(file);
  ui::TakeShownHints();
  records::Filter().SubscriberFilter = 22;
  records::RebuildView();
  RunSaveFiltered({{"Ausgabedatei", Keys("TLN22\r")}});
  EXPECT_EQ(ReadFile("TLN22.GEB"), shown);
}

}  // namespace
}  // namespace screen
