#include "records/log_import.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_file.h"
#include "tests/records/record_fixture.h"

namespace records::testing {
namespace {

class LogImportTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    directory::ResetDirectory();
    config::ResetConfig();
    config::Cfg().FastCpu = true;
  }
  void TearDown() override {
    SetImportCrashPoint(0);
    SetImportWriteFault(0);
    directory::ResetDirectory();
    config::ResetConfig();
    RecordsTest::TearDown();
  }
  // Every name in the working directory, hidden ones included.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    DIR* d = ::opendir(".");
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  // A new start of the program after a crash: nothing in memory survives.
  static void Restart() {
    SetImportCrashPoint(0);
    ResetStore();
    RecoverAfterCrash();
    ImportLogFiles(false);
  }
  static Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

// A direzar killed anywhere between the first record appended and the
// deletion of the log imported the same log again at the next start, so
// its records were in the charge file twice. Each case stops the import
// where a crash would, then starts again: every record must be there once.
TEST_F(LogImportTest, KilledImportLeavesEveryRecordOnceAfterRestart) {
  struct Case {
    int import_step;    // where the import dies (see SetImportCrashPoint)
    int recovery_step;  // where the recovery at the next start dies too, 0 none
    bool partial;       // the charge file ends in an incomplete record
  } cases[] = {
      {1, 0, false}, {2, 0, false}, {3, 0, false}, {4, 0, false}, {5, 0, false}, {6, 0, false},
      {3, 3, false}, {3, 4, false}, {3, 5, false}, {3, 6, false}, {6, 0, true},  {3, 5, true},  {2, 0, true},  {4, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.import_step << "/" << c.recovery_step << "/" << c.partial);
    for (const std::string& n : Names()) ::unlink(n.c_str());
    Bytes old = Numbered(10);
    if (c.partial) old.push_back(0x41);
    WriteFile("ABC.GEB", old);
    WriteFile("DIREZAR.LOG", Numbered(6, 101));
    ResetStore();
    SetImportCrashPoint(c.import_step);
    ImportLogFiles(false);
    if (c.recovery_step != 0) {
      ResetStore();
      SetImportCrashPoint(c.recovery_step, true);
      RecoverAfterCrash();
    }
    Restart();
    EXPECT_EQ(ReadFile("ABC.GEB"), Join(Numbered(10), Numbered(6, 101)));
    EXPECT_EQ(Names(), std::vector<std::string>{"ABC.GEB"});
    EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  }
}

// The charge file is cut back by its length on disk, not by the records in
// the store: those beyond the 1200 loaded ones stay.
TEST_F(LogImportTest, RecordsBeyondTheStoreSurviveAnInterruptedImport) {
  WriteFile("ABC.GEB", Numbered(1250));
  WriteFile("DIREZAR.LOG", Numbered(6, 2001));
  LoadChargeFile(false);
  ui::TakeShownHints();
  ASSERT_EQ(Store().Count, MaxRecords);
  SetImportCrashPoint(3);
  PollNewData(false);
  Restart();
  EXPECT_EQ(ReadFile("ABC.GEB"), Join(Numbered(1250), Numbered(6, 2001)));
  EXPECT_EQ(Names(), std::vector<std::string>{"ABC.GEB"});
}

// A resident receiver starts a new log of the same name as soon as the old
// one is taken; it may even get the old one's inode number. Neither may be
// mistaken for the log of the interrupted import.
TEST_F(LogImportTest, NewLogOfTheSameNameAfterAKillIsImportedToo) {
  for (const int step : {2, 3, 5, 6}) {
    SCOPED_TRACE(step);
    for (const std::string& n : Names()) ::unlink(n.c_str());
    WriteFile("ABC.GEB", Numbered(10));
    WriteFile("DIREZAR.LOG", Numbered(6, 101));
    ResetStore();
    SetImportCrashPoint(step);
    ImportLogFiles(false);
    WriteFile("DIREZAR.LOG", Numbered(2, 201));
    Restart();
    EXPECT_EQ(ReadFile("ABC.GEB"), Join(Join(Numbered(10), Numbered(6, 101)), Numbered(2, 201)));
    EXPECT_EQ(Names(), std::vector<std::string>{"ABC.GEB"});
  }
}

// The records of the interrupted import count as new when the import into
// the current file finishes them.
TEST_F(LogImportTest, FinishedInterruptedImportMarksItsRecordsNew) {
  WriteFile("ABC.GEB", Numbered(10));
  WriteFile("DIREZAR.LOG", Numbered(6, 101));
  LoadChargeFile(false);
  SetImportCrashPoint(3);
  ImportLogFiles(false);
  SetImportCrashPoint(0);
  ImportLogFiles(false);
  EXPECT_EQ(Store().NewCount, 6);
  LoadChargeFile(false);
  EXPECT_EQ(Store().Count, 16);
  EXPECT_EQ(NodeAt(10).Mark(), kMarkNormal);
  EXPECT_EQ(NodeAt(11).Mark(), kMarkNew);
}

// A charge file replaced whole after the crash (another copy put back) does
// not hold the log's records: the log is imported into it like any other.
TEST_F(LogImportTest, ReplacedChargeFileGetsTheClaimedLogAsANewImport) {
  WriteFile("ABC.GEB", Numbered(10));
  WriteFile("DIREZAR.LOG", Numbered(6, 101));
  SetImportCrashPoint(3);
  ImportLogFiles(false);
  ASSERT_EQ(ReplaceFileContents("ABC.GEB", Numbered(4).data(), 4 * 46), 0);
  Restart();
  EXPECT_EQ(ReadFile("ABC.GEB"), Join(Numbered(4), Numbered(6, 101)));
  EXPECT_EQ(Names(), std::vector<std::string>{"ABC.GEB"});
}

// An import that a running program holds (its intent is locked) is not
// touched by a second program started in the same directory.
TEST_F(LogImportTest, ImportHeldByAnotherProgramIsLeftAlone) {
  WriteFile("ABC.GEB", Numbered(10));
  WriteFile("DIREZAR.LOG", Numbered(6, 101));
  SetImportCrashPoint(3);
  ImportLogFiles(false);
  SetImportCrashPoint(0);
  const Bytes half = ReadFile("ABC.GEB");
  const int held = ::open(kImportIntentName.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ResetStore();
  RecoverAfterCrash();
  ImportLogFiles(false);
  EXPECT_EQ(ReadFile("ABC.GEB"), half);
  EXPECT_EQ(Store().NewCount, 0);
  ::close(held);
  Restart();
  EXPECT_EQ(ReadFile("ABC.GEB"), Join(Numbered(10), Numbered(6, 101)));
}

// A failed import (a full disk) keeps the log under its own name, or under a
// free log name when a new log of that name came meanwhile.
TEST_F(LogImportTest, FailedImportGivesTheLogItsNameBack) {
  WriteFile("ABC.GEB", Numbered(10));
  WriteFile("DIREZAR.LOG", Numbered(6, 101));
  LoadChargeFile(false);
  SetImportWriteFault(3);
  const ImportResult r = ImportLogInto("DIREZAR.LOG", "ABC.GEB");
  EXPECT_EQ(r.outcome, ImportResult::Outcome::kFailed);
  EXPECT_EQ(r.code, 101);  // disk full
  EXPECT_EQ(ReadFile("ABC.GEB"), Numbered(10));
  EXPECT_EQ(ReadFile("DIREZAR.LOG"), Numbered(6, 101));
  EXPECT_EQ(Names(), (std::vector<std::string>{"ABC.GEB", "DIREZAR.LOG"}));
  SetImportWriteFault(0);
  ImportLogFiles(false);
  EXPECT_EQ(ReadFile("ABC.GEB"), Join(Numbered(10), Numbered(6, 101)));
}

// The log is imported under the lock a resident receiver takes for each
// record: while the receiver holds it, the import waits and then leaves the
// log for the next round.
TEST_F(LogImportTest, LogLockedByItsWriterIsLeftForTheNextRound) {
  WriteFile("ABC.GEB", Numbered(10));
  WriteFile("EMPFANG.LOG", Numbered(2, 50));
  const int writer = ::open("EMPFANG.LOG", O_RDWR);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  const ImportResult r = ImportLogInto("EMPFANG.LOG", "ABC.GEB");
  EXPECT_EQ(r.outcome, ImportResult::Outcome::kBusy);
  EXPECT_EQ(ReadFile("ABC.GEB"), Numbered(10));
  ::close(writer);
  EXPECT_EQ(ImportLogInto("EMPFANG.LOG", "ABC.GEB").outcome, ImportResult::Outcome::kDone);
  EXPECT_EQ(ReadFile("ABC.GEB"), Join(Numbered(10), Numbered(2, 50)));
}

// An intent file is read from a directory that others may write to. One
// whose fields do not describe an import of ours (a claim that is not the
// log's claim name, a charge file of another inode, an offset with more than
// the log's beginning behind it, a charge file that is no *.GEB file) made
// the recovery append, cut, rename or overwrite files it had never touched.
// Such an intent is reported naming itself and the file that does not fit,
// and every other file keeps its bytes, through the imports after it too.
TEST_F(LogImportTest, IntentThatDoesNotFitChangesNoOtherFile) {
  struct Case {
    const char* what;
    const char* charge;   // the charge file the intent names
    int inode_offset;     // added to that file's inode
    int64_t start;        // -1: behind its last whole record
    const char* claim;    // the claim name, nullptr: the log's own
    const char* misfit;   // the file the report names
  } cases[] = {
      {"claim names a charge file", "DIREZAR.DAT", 0, -1, "VELANOX.GEB", "VELANOX.GEB"},
      {"claim of another inode", "VELANOX.GEB", 1, -1, "DIREZAR.DAT", "DIREZAR.DAT"},
      {"offset before old records", "VELANOX.GEB", 0, 0, nullptr, "VELANOX.GEB"},
      {"charge file not *.GEB", "NOTES.TXT", 0, 0, nullptr, "NOTES.TXT"},
  };
  const Bytes dat(2715, 0x5a);
  const Bytes notes = {'T', 'e', 'l', '.', ' ', '2', '1', '\r', '\n'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : Names()) ::unlink(n.c_str());
    ui::TakeShownDosErrors();
    WriteFile("VELANOX.GEB", Numbered(63));
    WriteFile("DIREZAR.DAT", dat);
    WriteFile("NOTES.TXT", notes);
    WriteFile(ClaimNameOf("DIREZAR.LOG"), Numbered(5, 101));
    struct stat st {};
    ASSERT_EQ(::stat(c.charge, &st), 0);
    const int64_t start = c.start >= 0 ? c.start : st.st_size / 46 * 46;
    const std::string claim = c.claim != nullptr ? c.claim : ClaimNameOf("DIREZAR.LOG");
    const std::string intent =
        ImportIntentText(c.charge, st.st_dev, st.st_ino + static_cast<uint64_t>(c.inode_offset),
                         start, "DIREZAR.LOG", claim);
    WriteFile(kImportIntentName, Bytes(intent.begin(), intent.end()));
    const std::vector<std::string> names = Names();

    ResetStore();
    RecoverAfterCrash();
    EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{13});  // "Ungültige Daten!"
    // Shown once; the intent stays and keeps the imports back.
    const ImportResult r = RecoverInterruptedImport();
    EXPECT_EQ(r.outcome, ImportResult::Outcome::kFailed);
    EXPECT_EQ(r.concerned, kImportIntentName + ": " + c.misfit);
    ImportLogFiles(false);
    EXPECT_TRUE(ui::TakeShownDosErrors().empty());
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(ReadFile("VELANOX.GEB"), Numbered(63));
    EXPECT_EQ(ReadFile("DIREZAR.DAT"), dat);
    EXPECT_EQ(ReadFile("NOTES.TXT"), notes);
    EXPECT_EQ(ReadFile(ClaimNameOf("DIREZAR.LOG")), Numbered(5, 101));
  }
}

// The count of imported records was a 16-bit word: 200,000 records were
// reported as 3392, and a log of exactly 65,536 marked none as new.
TEST_F(LogImportTest, ImportCountIsNotCutTo16Bits) {
  for (const int n : {65536, 200000}) {
    SCOPED_TRACE(n);
    for (const std::string& name : Names()) ::unlink(name.c_str());
    ResetStore();
    ui::ClrScr();
    WriteFile("ABC.GEB", Numbered(10));
    WriteFile("DIREZAR.LOG", Numbered(n, 100));
    ImportLogFiles(true);
    EXPECT_EQ(Store().NewCount, n);
    std::string row = ui::TestConsole::LiveRow(2);
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, std::to_string(n) + " Einträge aus dem Log-File in ABC.GEB übernommen.");
    LoadChargeFile(false);
    ui::TakeShownHints();
    ASSERT_EQ(Store().Count, MaxRecords);
    EXPECT_EQ(NodeAt(10).Mark(), kMarkNormal);
    EXPECT_EQ(NodeAt(11).Mark(), kMarkNew);
    EXPECT_EQ(NodeAt(MaxRecords).Mark(), kMarkNew);
  }
}

}  // namespace
}  // namespace records::testing

namespace records::testing {
namespace {

// A console whose clock runs one millisecond at every look, as a slow import
// or load would, and which keeps the rows of every frame it is shown.
class TickingConsole : public ui::TestConsole {
 public:
  int64_t SteadyMs() const override { return ++ticks_; }
  void Present(const ui::TextScreen& screen) override {
    ui::TestConsole::Present(screen);
    frames.push_back({ui::ScreenRowText(screen, 1), ui::ScreenRowText(screen, 2)});
  }
  std::vector<std::pair<std::string, std::string>> frames;

 private:
  mutable int64_t ticks_ = 0;
};

// The progress lines of the start-up import and load never reached the
// terminal: the screen jumped from "Übernehme neue Gebührendaten." to the
// list, because frames went out only while waiting for a key.
TEST_F(LogImportTest, ProgressReachesTheTerminalWhileTheWorkGoesOn) {
  WriteFile("ABC.GEB", Numbered(1100));
  auto owned = std::make_unique<TickingConsole>();
  TickingConsole& console = *owned;
  ui::SetConsole(std::move(owned));
  LoadChargeFile(true);
  ASSERT_FALSE(console.frames.empty());
  EXPECT_EQ(console.frames.front().first.rfind("Lese Einträge aus ABC.GEB", 0), 0u);
  // The clock runs about a tick per record read: a frame at least every
  // 100 ticks shows the count growing by no more than that.
  std::vector<int> counts;
  for (const auto& [line1, line2] : console.frames) {
    if (line2.find(" Datensätze gelesen aus ABC.GEB") != std::string::npos) {
      counts.push_back(std::stoi(line2));
    }
  }
  ASSERT_GE(counts.size(), 10u);
  EXPECT_LE(counts.front(), 101);
  for (size_t i = 1; i < counts.size(); ++i) {
    EXPECT_GT(counts[i], counts[i - 1]);
    EXPECT_LE(counts[i] - counts[i - 1], 101);
  }
  EXPECT_GT(counts.back(), 1000);
}

// A redraw that is done within 100 ms goes out whole at the next wait: no
// frame shows it half drawn.
TEST_F(LogImportTest, QuickRedrawIsNotShownHalfDrawn) {
  ui::TestConsole& console = ui::InstallTestConsole(25);
  console.AdvanceMs(5000);
  const int before = console.presents();
  for (int row = 1; row <= 25; ++row) {
    ui::GotoXY(1, row);
    ui::Write("Zeile");
  }
  EXPECT_EQ(console.presents(), before);
  console.AdvanceMs(100);
  ui::Write("!");
  EXPECT_EQ(console.presents(), before + 1);
}

}  // namespace
}  // namespace records::testing
