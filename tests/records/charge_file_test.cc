#include "records/charge_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <deque>

#include "config/config.h"
#include "directory/directory.h"
#include "records/log_import.h"
#include "tests/records/record_fixture.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/screen.h"

namespace records::testing {
namespace {

class ChargeFileTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    directory::ResetDirectory();
    config::ResetConfig();
    config::Cfg().FastCpu = true;
    SetImportWriteFault(0);
  }
  void TearDown() override {
    SetImportWriteFault(0);
    directory::ResetDirectory();
    config::ResetConfig();
    RecordsTest::TearDown();
  }
  // Row r of the screen as drawn now, without its trailing blanks.
  static std::string Row(int r) {
    std::string s = ui::TestConsole::LiveRow(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<std::string> DirectoryNames() {
    std::vector<std::string> names;
    DIR* d = ::opendir(".");
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ChargeFileTest, StartUpImportAppendsTheLogAndMarksItsRecordsNew) {
  WriteFile("ABC.GEB", Numbered(10));
  WriteFile("DIREZAR.LOG", Numbered(3, 101));
  ImportLogFiles(true);
  LoadChargeFile(true);

  const Bytes file = ReadFile("ABC.GEB");
  ASSERT_EQ(file.size(), 13u * 46);
  EXPECT_EQ(Bytes(file.begin() + 10 * 46, file.end()), Numbered(3, 101));
  EXPECT_FALSE(FileExists("DIREZAR.LOG"));
  EXPECT_EQ(Store().FileName, "ABC.GEB");
  EXPECT_EQ(Store().NewCount, 3);
  ASSERT_EQ(Store().Count, 13);
  for (int i = 1; i <= 13; ++i) EXPECT_EQ(NodeAt(i).Mark(), i <= 10 ? kMarkNormal : kMarkNew) << i;

  EXPECT_EQ(Row(1), "Übernehme neue Gebührendaten.");
  EXPECT_EQ(Row(2), "3 Einträge aus dem Log-File in ABC.GEB übernommen.");
  EXPECT_EQ(Row(4), "Lese Einträge aus ABC.GEB");
  EXPECT_EQ(Row(5), "13 Einträge gelesen ( 1.1% Speicherbelegung).");
  EXPECT_TRUE(Hints().empty());
}

// The import pauses 500 ms after its lines when it showed them and took
// more than one record over, so that they can be read.
TEST_F(ChargeFileTest, ImportPausesHalfASecondAfterMoreThanOneRecordShown) {
  struct Case {
    int records;
    bool progress;
    int64_t pause_ms;
  } cases[] = {{3, true, 500}, {2, true, 500}, {1, true, 0}, {0, true, 0}, {3, false, 0}};
  console_->on_idle = nullptr;  // no key cuts the pause short
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.records << " " << c.progress);
    WriteFile("ABC.GEB", Numbered(10));
    WriteFile("DIREZAR.LOG", Numbered(c.records, 101));
    const int64_t before = console_->SteadyMs();
    ImportLogFiles(c.progress);
    EXPECT_FALSE(FileExists("DIREZAR.LOG"));
    EXPECT_EQ(console_->SteadyMs() - before, c.pause_ms);
  }
}

// In the live reception the pause ends as soon as the PBX has sent more:
// its lines wait in the ring meanwhile, and the PBX behind them.
TEST_F(ChargeFileTest, LivePollPausesOnlyWhileThePbxSendsNothing) {
  static bool waiting = false;
  console_->on_idle = nullptr;
  for (const bool more : {false, true}) {
    SCOPED_TRACE(more);
    waiting = more;
    WriteFile("ABC.GEB", Numbered(10));
    WriteFile("DIREZAR.LOG", Numbered(3, 101));
    const int64_t before = console_->SteadyMs();
    EXPECT_TRUE(PollLiveLog(true, [] { return waiting; }));
    EXPECT_EQ(ReadFile("ABC.GEB").size(), 13u * 46);
    if (more) {
      EXPECT_LT(console_->SteadyMs() - before, 500);
    } else {
      EXPECT_GE(console_->SteadyMs() - before, 500);
    }
  }
}

TEST_F(ChargeFileTest, LogImportWithoutChargeFileCreatesTheDefaultFile) {
  WriteFile("DIREZAR.LOG", Numbered(3, 7));
  ImportLogFiles(false);
  EXPECT_EQ(Store().FileName, "VELANOX.GEB");
  EXPECT_EQ(ReadFile("VELANOX.GEB"), Numbered(3, 7));
  EXPECT_FALSE(FileExists("DIREZAR.LOG"));
}

// Names on disk are UTF-8: the progress lines show them in CP437, the
// upper-cased ones with their umlauts upper-cased too.
TEST_F(ChargeFileTest, ProgressShowsAnUmlautNameUpperCased) {
  WriteFile("m\u00fcller.geb", Numbered(2));
  WriteFile("DIREZAR.LOG", Numbered(1, 40));
  ImportLogFiles(true);
  LoadChargeFile(true);
  EXPECT_EQ(ReadFile("m\u00fcller.geb").size(), 3u * 46);
  EXPECT_EQ(Row(2), "1 Einträge aus dem Log-File in MÜLLER.GEB übernommen.");
  EXPECT_EQ(Row(4), "Lese Einträge aus müller.geb");
}

TEST_F(ChargeFileTest, NoLogFileLeavesEverythingAsItIs) {
  WriteFile("ABC.GEB", Numbered(2));
  ImportLogFiles(true);
  EXPECT_EQ(Store().NewCount, 0);
  EXPECT_EQ(Row(1), "Keine neuen Gebührendaten gefunden.");
  EXPECT_EQ(ReadFile("ABC.GEB"), Numbered(2));
  EXPECT_FALSE(PollNewData(true));
}

// The beep after a log import sounds with Sound on whether or not the
// progress is shown (an import during a memory dump shows none).
TEST_F(ChargeFileTest, ImportBeepsWithSoundOnAlsoWithoutProgress) {
  struct Case {
    bool sound, progress, log;
    int beeps;
  } cases[] = {{true, true, true, 1},  {true, false, true, 1}, {false, true, true, 0},
               {false, false, true, 0}, {true, true, false, 0}, {true, false, false, 0}};
  WriteFile("ABC.GEB", Numbered(1));
  for (const Case& c : cases) {
    config::Cfg().Sound = c.sound;
    if (c.log) WriteFile("DIREZAR.LOG", Numbered(1, 5));
    const int before = console_->beeps();
    ImportLogFiles(c.progress);
    EXPECT_EQ(console_->beeps() - before, c.beeps) << c.sound << c.progress << c.log;
  }
}

// A first start finds neither a charge file nor a log: the program goes on
// with the default file, created empty.
TEST_F(ChargeFileTest, FirstStartCreatesAnEmptyDefaultFile) {
  ImportLogFiles(true);
  LoadChargeFile(true);
  EXPECT_EQ(Store().FileName, "VELANOX.GEB");
  EXPECT_TRUE(FileExists("VELANOX.GEB"));
  EXPECT_EQ(ReadFile("VELANOX.GEB").size(), 0u);
  EXPECT_EQ(Store().Count, 0);
  EXPECT_TRUE(Hints().empty());
}

// A first start whose log could not be taken (its writer held it) took the
// default name for the import without the file ever being created, and the
// load then ended the program with [4]. The load now chooses as if no log had
// been there, and the log waits for the next round.
TEST_F(ChargeFileTest, LogNotTakenAtAFirstStartLeavesTheChoiceToTheLoad) {
  WriteFile("EMPFANG.LOG", Numbered(2, 50));
  const int writer = ::open("EMPFANG.LOG", O_RDWR);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  ImportLogFiles(true);
  // Else the load would end the program.
  ASSERT_TRUE(Store().FileName.empty() || FileExists(Store().FileName)) << Store().FileName;
  LoadChargeFile(true);
  ::close(writer);
  EXPECT_EQ(Store().FileName, "VELANOX.GEB");
  EXPECT_EQ(ReadFile("VELANOX.GEB").size(), 0u);
  EXPECT_EQ(Store().Count, 0);
  EXPECT_EQ(ReadFile("EMPFANG.LOG"), Numbered(2, 50));
  EXPECT_TRUE(Hints().empty());
}

TEST_F(ChargeFileTest, PatternsIgnoreCaseAndAnExistingDefaultFileIsUsed) {
  WriteFile("velanox.geb", Numbered(2));
  WriteFile("direzar.log", Numbered(1, 50));
  ImportLogFiles(false);
  EXPECT_EQ(Store().FileName, "velanox.geb");
  EXPECT_EQ(ReadFile("velanox.geb").size(), 3u * 46);
  EXPECT_FALSE(FileExists("VELANOX.GEB"));
  EXPECT_EQ(ResolveFileName("VELANOX.GEB"), "velanox.geb");
  EXPECT_EQ(ResolveFileName("NONE.GEB"), "NONE.GEB");
}

// A file found on disk is opened by its whole name, however long: a name
// longer than the 40 characters of DOS days is neither cut nor lost, both when
// it is read and when a log is appended to it.
TEST_F(ChargeFileTest, LongFileNameFoundOnDiskIsUsedWhole) {
  const std::string name = "Gebuehren_der_Firma_Muster_im_Maerz_2026_komplett.GEB";
  WriteFile(name, Numbered(4));
  WriteFile("DIREZAR.LOG", Numbered(1, 50));
  ImportLogFiles(false);
  EXPECT_EQ(Store().FileName, name);
  LoadChargeFile(false);
  EXPECT_EQ(Store().Count, 5);
  EXPECT_EQ(ReadFile(name).size(), 5u * 46);
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{});
}

TEST_F(ChargeFileTest, IncompleteLastRecordIsNeverRead) {
  Bytes bytes = Numbered(1);
  bytes.push_back(0x47);
  WriteFile("ABC.GEB", bytes);
  LoadChargeFile(false);
  EXPECT_EQ(Store().Count, 1);
  EXPECT_TRUE(Hints().empty());

  // An import writes behind the last whole record, over the stray byte.
  WriteFile("DIREZAR.LOG", Numbered(2, 60));
  ImportLogFiles(false);
  Bytes want = Numbered(1);
  Bytes more = Numbered(2, 60);
  want.insert(want.end(), more.begin(), more.end());
  EXPECT_EQ(ReadFile("ABC.GEB"), want);
}

TEST_F(ChargeFileTest, SubscriberIndexesOutsideTheExtensionsBecomeTheCatchAllSlot) {
  struct Case {
    uint8_t stored, loaded;
  } cases[] = {{3, 5}, {9, 5}, {10, 10}, {99, 99}, {100, 5}, {254, 5}, {255, 255}, {0, 5}};
  Bytes file;
  for (const Case& c : cases) {
    Bytes b = Encode(Call('G', c.stored, 1, 0));
    file.insert(file.end(), b.begin(), b.end());
  }
  WriteFile("ABC.GEB", file);
  LoadChargeFile(false);
  ASSERT_EQ(Store().Count, static_cast<int>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(NodeAt(static_cast<int>(i) + 1).Subscriber(), cases[i].loaded) << int(cases[i].stored);
  }
  // The file itself keeps what was stored.
  EXPECT_EQ(ReadFile("ABC.GEB"), file);
}

TEST_F(ChargeFileTest, FullFileShowsTheOccupancyHintsAndLoadsEverything) {
  WriteFile("FULL.GEB", Numbered(1200));
  LoadChargeFile(true);
  EXPECT_EQ(Store().Count, 1200);
  EXPECT_EQ(Hints(), (std::vector<int>{33, 34}));
  EXPECT_EQ(Row(2), "1200 Einträge gelesen (100.0% Speicherbelegung).");
}

// Each hint waits 15 s: a load shows the occupancy hint once, when the limit
// is passed, and the full-store hint once, however far the file goes beyond.
TEST_F(ChargeFileTest, OccupancyHintsComeOncePerLoad) {
  struct Case {
    int records;
    std::vector<int> hints;
  } cases[] = {
      {1139, {}},
      {1140, {33}},
      {1199, {33}},
      {1200, {33, 34}},
      {1250, {33, 34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    WriteFile("FULL.GEB", Numbered(c.records));
    Store().FileName = "FULL.GEB";
    LoadChargeFile(false);
    EXPECT_EQ(Store().Count, std::min(c.records, 1200));
    EXPECT_EQ(Hints(), c.hints);
  }
}

// A reload after an import (a received call, a log found by the poll) shows
// no occupancy hint: the info line carries the warning, and the program goes
// on receiving instead of waiting on hints. Calls beyond the store's limit
// reach the file all the same.
TEST_F(ChargeFileTest, ReloadAfterAnImportShowsNoOccupancyHint) {
  WriteFile("FULL.GEB", Numbered(1199));
  Store().FileName = "FULL.GEB";
  LoadChargeFile(false);
  ASSERT_EQ(Hints(), (std::vector<int>{33}));
  for (int call = 1; call <= 3; ++call) {
    SCOPED_TRACE(call);
    WriteFile("DIREZAR.LOG", Numbered(1, 5000 + call));
    for (bool progress : {false, true}) {
      if (progress) WriteFile("DIREZAR.LOG", Numbered(1, 6000 + call));
      ASSERT_TRUE(PollNewData(progress));
      EXPECT_EQ(Store().Count, 1200);
      EXPECT_TRUE(StoreOverLimit());
      EXPECT_TRUE(Hints().empty());
    }
  }
  const Bytes file = ReadFile("FULL.GEB");
  ASSERT_EQ(file.size(), 1205u * 46);
  EXPECT_EQ(UnitsAt(file, 1200), 5001);
  EXPECT_EQ(UnitsAt(file, 1205), 6003);
  // A load the user asks for warns again.
  LoadChargeFile(false);
  EXPECT_EQ(Hints(), (std::vector<int>{33, 34}));
}

TEST_F(ChargeFileTest, RecordsBeyond1200StayOnDiskWhenMarkedRecordsAreDeleted) {
  WriteFile("BIG.GEB", Numbered(1250));
  LoadChargeFile(false);
  ASSERT_EQ(Store().Count, 1200);
  EXPECT_EQ(NodeAt(1200).Units(), 1200);
  EXPECT_EQ(CountOf(Hints(), 34), 1);

  NodeAt(2).SetMark(kMarkMarked);
  NodeAt(1200).SetMark(kMarkMarked);
  DeleteMarkedRecords();
  const Bytes file = ReadFile("BIG.GEB");
  ASSERT_EQ(file.size(), 1248u * 46);
  EXPECT_EQ(UnitsAt(file, 1), 1);
  EXPECT_EQ(UnitsAt(file, 2), 3);
  EXPECT_EQ(UnitsAt(file, 1198), 1199);
  for (int i = 1199; i <= 1248; ++i) ASSERT_EQ(UnitsAt(file, i), i + 2) << i;
}

// The records appended from a log are the last ones of the file; when the
// file holds more than the store takes, only those of them that were loaded
// are drawn as new, never older records at the end of the store.
TEST_F(ChargeFileTest, OnlyLoadedRecordsOfTheLogAreNewInAFileBeyondTheStore) {
  struct Case {
    int old_records, log_records;
    int first_new;  // first store index drawn as new; beyond Count: none
  } cases[] = {
      {1190, 5, 1191},  // all of the log fits into the store
      {1199, 3, 1200},  // one of the three is loaded
      {1250, 2, 1201},  // none is loaded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_records);
    ResetStore();
    WriteFile("BIG.GEB", Numbered(c.old_records));
    WriteFile("DIREZAR.LOG", Numbered(c.log_records, 5001));
    ImportLogFiles(false);
    LoadChargeFile(false);
    ASSERT_EQ(Store().Count, std::min(1200, c.old_records + c.log_records));
    for (int i = 1; i <= Store().Count; ++i) {
      ASSERT_EQ(int{NodeAt(i).Mark()}, int{i >= c.first_new ? kMarkNew : kMarkNormal}) << i;
    }
    std::remove("BIG.GEB");
  }
}

TEST_F(ChargeFileTest, DeletingMarkedRecordsWritesTheRestThroughATemporaryFile) {
  WriteFile("ABC.GEB", Numbered(12));
  ::chmod("ABC.GEB", 0640);
  LoadChargeFile(false);
  for (int i : {1, 4, 5, 9, 12}) NodeAt(i).SetMark(kMarkMarked);
  answer_ = 'J';
  DeleteMarkedRecords();

  const Bytes file = ReadFile("ABC.GEB");
  ASSERT_EQ(file.size(), 7u * 46);
  const int kept[] = {2, 3, 6, 7, 8, 10, 11};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(UnitsAt(file, i + 1), kept[i]);
  // The window says what was written; the count runs into the text.
  std::string screen;
  for (int r = 1; r <= 25; ++r) screen += Row(r) + "\n";
  EXPECT_NE(screen.find("Gebühren-File geschrieben."), std::string::npos) << screen;
  EXPECT_NE(screen.find("7Einträge geschrieben."), std::string::npos) << screen;
  // No temporary file is left, and the file keeps its permissions.
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"ABC.GEB"});
  struct stat st;
  ASSERT_EQ(::stat("ABC.GEB", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The store is not changed: the caller reloads.
  EXPECT_EQ(Store().Count, 12);
}

TEST_F(ChargeFileTest, DeletingIsOfferedOnlyForMarkedRecordsAndNCancels) {
  WriteFile("ABC.GEB", Numbered(3));
  LoadChargeFile(false);
  DeleteMarkedRecords();  // nothing marked: no question, nothing written
  NodeAt(2).SetMark(kMarkMarked);
  answer_ = 'N';
  DeleteMarkedRecords();
  EXPECT_EQ(ReadFile("ABC.GEB"), Numbered(3));
}

TEST_F(ChargeFileTest, ReadOnlyChargeFileIsNotRewritten) {
  WriteFile("ABC.GEB", Numbered(3));
  LoadChargeFile(false);
  ::chmod("ABC.GEB", 0444);
  NodeAt(1).SetMark(kMarkMarked);
  uint32_t written = 99;
  EXPECT_EQ(RewriteChargeFile([](const uint8_t*, const ChargeNode* n) { return !n || n->Mark() != 2; },
                              &written),
            5);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(ReadFile("ABC.GEB"), Numbered(3));
}

// An import that fails after some records must not leave them in the charge
// file while the log is kept, or the next import would append them twice.
TEST_F(ChargeFileTest, FailedImportIsUndoneAndTheLogKept) {
  Bytes original = Numbered(10);
  original.push_back(0x33);  // an incomplete last record must come back too
  WriteFile("ABC.GEB", original);
  WriteFile("DIREZAR.LOG", Numbered(3, 101));
  LoadChargeFile(false);
  SetImportWriteFault(3);
  ImportLogFiles(false);
  EXPECT_EQ(ReadFile("ABC.GEB"), original);
  EXPECT_TRUE(FileExists("DIREZAR.LOG"));
  EXPECT_EQ(Store().NewCount, 0);

  SetImportWriteFault(0);
  EXPECT_TRUE(PollNewData(false));
  const Bytes file = ReadFile("ABC.GEB");
  ASSERT_EQ(file.size(), 13u * 46);
  for (int i = 1; i <= 13; ++i) EXPECT_EQ(UnitsAt(file, i), i <= 10 ? i : 90 + i) << i;
  EXPECT_EQ(Store().Count, 13);
  EXPECT_EQ(Store().VisibleCount, 13);
  EXPECT_FALSE(FileExists("DIREZAR.LOG"));
}

TEST_F(ChargeFileTest, ImportIntoReadOnlyChargeFileKeepsTheLog) {
  WriteFile("ABC.GEB", Numbered(2));
  WriteFile("DIREZAR.LOG", Numbered(1, 9));
  LoadChargeFile(false);
  ::chmod("ABC.GEB", 0444);
  ImportLogFiles(true);
  EXPECT_EQ(ReadFile("ABC.GEB"), Numbered(2));
  EXPECT_TRUE(FileExists("DIREZAR.LOG"));
  EXPECT_EQ(Store().NewCount, 0);
}

// An import that keeps failing (a full disk) is reported once, not at every
// poll; a new error or a success in between brings the box back. A box the
// poll raised closes by itself after 15 s, so that an unattended program goes
// on receiving (a box that waits for a key stops the test console). The
// start-up import's box counts as shown.
TEST_F(ChargeFileTest, PollImportErrorIsShownOnceAndClosesByItself) {
  WriteFile("ABC.GEB", Numbered(4));
  LoadChargeFile(false);
  int64_t box_since = -1;  // fake clock when the last box was first seen
  bool by_key = true;      // the box is closed by a key
  console_->on_idle = [&](ui::TestConsole& c) {
    if (by_key || c.ScreenText().find("DOS - Fehler") == std::string::npos) return c.PushKey('J');
    if (box_since < 0) box_since = c.SteadyMs();  // the clock runs on while nothing comes
  };

  WriteFile("DIREZAR.LOG", Numbered(2, 50));
  SetImportWriteFault(1);
  ImportLogFiles(false);
  EXPECT_EQ(ui::TakeShownDosErrors(), (std::vector<int>{101}));
  by_key = false;

  struct Step {
    const char* what;
    int fault;    // write fault at this record, 0 none
    bool locked;  // charge file read-only
    std::vector<int> boxes;
  } steps[] = {
      {"the same full disk", 1, false, {}},
      {"still full", 1, false, {}},
      {"another error", 0, true, {5}},
      {"that error again", 0, true, {}},
      {"back to the full disk", 1, false, {101}},
      {"an import succeeds", 0, false, {}},
      {"full again after the success", 1, false, {101}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    SetImportWriteFault(step.fault);
    ::chmod("ABC.GEB", step.locked ? 0444 : 0644);
    if (!FileExists("DIREZAR.LOG")) WriteFile("DIREZAR.LOG", Numbered(2, 50));
    box_since = -1;
    PollNewData(false);
    EXPECT_EQ(ui::TakeShownDosErrors(), step.boxes);
    if (!step.boxes.empty()) {
      ASSERT_GE(box_since, 0);
      EXPECT_GE(console_->SteadyMs() - box_since, 14000);
      EXPECT_LE(console_->SteadyMs() - box_since, 16000);
    }
    const bool failed = step.fault != 0 || step.locked;
    EXPECT_EQ(FileExists("DIREZAR.LOG"), failed) << "a failed import keeps its log";
  }
  EXPECT_EQ(ReadFile("ABC.GEB").size(), 6u * 46);  // 4 + the 2 of the one successful import
}

// A log that a writer which does not lock has just written is left for a
// later round: the poll shows nothing and reloads nothing meanwhile.
TEST_F(ChargeFileTest, PollOfALogNotYetCompleteShowsNothing) {
  SetLogQuietRules(60000, 60000);
  WriteFile("ABC.GEB", Numbered(4));
  LoadChargeFile(false);
  for (const bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "torn" : "whole");
    Bytes log = Numbered(2, 30);
    if (torn) log.resize(log.size() + 7, 0x41);
    WriteFile("FREMD.LOG", log);
    const int presents = console_->presents();
    EXPECT_FALSE(PollNewData(true));
    EXPECT_EQ(console_->presents(), presents);
    EXPECT_EQ(ReadFile("FREMD.LOG"), log);
    EXPECT_EQ(ReadFile("ABC.GEB"), Numbered(4));
  }
  SetLogQuietRules(0, 0);
  EXPECT_TRUE(PollNewData(false));
  EXPECT_FALSE(FileExists("FREMD.LOG"));
}

TEST_F(ChargeFileTest, PollShowsTheNewDataWindowAndRestoresTheScreen) {
  WriteFile("ABC.GEB", Numbered(4));
  WriteFile("DIREZAR.LOG", Numbered(2, 30));
  ui::GotoXY(1, 1);
  ui::Write("unterm Fenster");
  std::string seen;
  console_->on_idle = [&](ui::TestConsole& c) {
    for (int r = 1; r <= 25; ++r) seen += Row(r) + "\n";
    c.PushKey('J');
  };
  EXPECT_TRUE(PollNewData(true));
  EXPECT_EQ(Row(1), "unterm Fenster");
  EXPECT_EQ(Store().Count, 6);
  EXPECT_EQ(NodeAt(5).Mark(), kMarkNew);
  EXPECT_EQ(Store().VisibleCount, 6);
  EXPECT_EQ(List().BottomLine, 6);
  EXPECT_NE(seen.find("Neue Daten"), std::string::npos) << seen;
  EXPECT_NE(seen.find("2 Einträge aus dem Log-File in ABC.GEB übernommen."), std::string::npos)
      << seen;
}

TEST_F(ChargeFileTest, ReadErrorEmptiesTheStoreWithHint221) {
  ASSERT_EQ(::mkdir("ODD.GEB", 0755), 0);  // opens, but cannot be read
  Store().FileName = "ODD.GEB";
  LoadChargeFile(false);
  EXPECT_EQ(Store().Count, 0);
  EXPECT_EQ(CountOf(Hints(), 221), 1);
}

TEST_F(ChargeFileTest, DosErrorBoxShowsAnUmlautNameReadably) {
  ASSERT_EQ(::mkdir("\u00f6de.geb", 0755), 0);  // opens, but cannot be read
  Store().FileName = "\u00f6de.geb";
  std::string seen;
  console_->on_idle = [&](ui::TestConsole& c) {
    seen += c.ScreenText();
    c.PushKey('J');
  };
  LoadChargeFile(false);
  EXPECT_NE(seen.find("öde.geb"), std::string::npos) << seen;
}

TEST_F(ChargeFileTest, UnopenableChargeFileEndsTheProgram) {
  Store().FileName = "MISSING.GEB";
  EXPECT_EXIT(LoadChargeFile(false), ::testing::ExitedWithCode(1), "");
}

TEST_F(ChargeFileTest, HeapExhaustionKeepsTheRecordsReadSoFar) {
  WriteFile("ABC.GEB", Numbered(8));
  ui::SetHeapLimit(5 * 49);
  LoadChargeFile(false);
  EXPECT_EQ(Store().Count, 5);
  EXPECT_EQ(Hints(), (std::vector<int>{270, 100}));
  ui::SetHeapLimit(-1);
  // Deleting marked records keeps the three that were not loaded.
  NodeAt(1).SetMark(kMarkMarked);
  DeleteMarkedRecords();
  EXPECT_EQ(ReadFile("ABC.GEB"), Numbered(7, 2));
}

TEST_F(ChargeFileTest, LinkDirectoryUsesAtMostFifteenDigits) {
  directory::Directory& dir = directory::Dir();
  dir.LoadedParts = directory::kBothParts;
  dir.Entry(3).Number = "4711";
  dir.Entry(7).Number = "123456789012345";
  Bytes file = Encode(Call('G', 21, 1, 0, "0221004711"));
  Bytes fifteen = Encode(Call('G', 21, 1, 0, "123456789012345"));
  fifteen[37] = '6';  // a damaged record: the 16th byte must not be read
  Bytes none = Encode(Call('G', 21, 1, 0, "0815"));
  Bytes priv = Encode(Call('G', 21, 1, 0, ""));
  for (const Bytes* b : {&fifteen, &none, &priv}) file.insert(file.end(), b->begin(), b->end());
  WriteFile("ABC.GEB", file);
  LoadChargeFile(false);
  ASSERT_EQ(Store().Count, 4);
  EXPECT_EQ(NodeAt(1).DirectoryIndex(), 3);
  EXPECT_EQ(NodeAt(2).DirectoryIndex(), 7);
  EXPECT_EQ(NodeAt(3).DirectoryIndex(), 0);
  EXPECT_EQ(NodeAt(4).DirectoryIndex(), 0);
}

TEST_F(ChargeFileTest, SlowMachinesSeeTheLinkingProgress) {
  config::Cfg().FastCpu = false;
  WriteFile("ABC.GEB", Numbered(21));
  LoadChargeFile(true);
  EXPECT_EQ(Row(2), "21 Einträge gelesen ( 1.8% Speicherbelegung).");
  EXPECT_EQ(Row(4), "Einen Moment bitte...");
  EXPECT_EQ(Row(5), std::string(21, '.'));
  EXPECT_EQ(ui::WhereY(), 6);
  // A fast machine: no message.
  ui::ClrScr();
  config::Cfg().FastCpu = true;
  LoadChargeFile(true);
  EXPECT_EQ(Row(3), "");
}

TEST_F(ChargeFileTest, CreatedChargeFileGetsItsUpperCaseBaseName) {
  WriteFile("ABC.GEB", Numbered(3));
  LoadChargeFile(false);
  Store().FileName.clear();
  // Each time the input window waits it gets the next answer; any other
  // wait (the hint box) gets Esc.
  std::deque<std::string> answers = {"", "ZEHNLETTER", "C:\\DATEN\\januar.xyz"};
  console_->on_idle = [&](ui::TestConsole& c) {
    const std::string screen = c.ScreenText();
    if (screen.find("Eingabefenster") != std::string::npos && screen.find("[45]") == std::string::npos &&
        !answers.empty()) {
      c.PushKeys(answers.front());
      c.PushKey(ui::kEnter);
      answers.pop_front();
    } else {
      c.PushKey(ui::kEsc);
    }
  };
  // An empty answer creates nothing and keeps the store.
  CreateChargeFile();
  EXPECT_EQ(Store().Count, 3);
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"ABC.GEB"});
  // A base name of 10 letters is refused with [45] and the prompt comes again.
  CreateChargeFile();
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(Hints(), std::vector<int>{305});
  EXPECT_EQ(Store().FileName, "JANUAR.GEB");
  EXPECT_TRUE(FileExists("JANUAR.GEB"));
  EXPECT_EQ(ReadFile("JANUAR.GEB").size(), 0u);
  EXPECT_EQ(Store().Count, 0);
}

// The input window works in CP437, names on disk are UTF-8: the current name
// is offered readably and a typed umlaut gives a UTF-8 name on disk.
TEST_F(ChargeFileTest, CreatedNameWithAnUmlautIsUtf8OnDisk) {
  WriteFile("m\u00fcller.geb", Numbered(3));
  Store().FileName = "m\u00fcller.geb";
  std::string seen;
  bool typed = false;
  console_->on_idle = [&](ui::TestConsole& c) {
    seen += c.ScreenText();
    if (!typed) {
      c.PushKeys(ui::Cp("jörg"));
      typed = true;
    }
    c.PushKey(ui::kEnter);
  };
  CreateChargeFile();
  EXPECT_NE(seen.find("müller.geb"), std::string::npos) << seen;
  EXPECT_EQ(Store().FileName, "J\u00d6RG.GEB");
  EXPECT_TRUE(FileExists("J\u00d6RG.GEB"));
}

TEST_F(ChargeFileTest, ExistingFileIsOverwrittenOnlyOnYes) {
  WriteFile("JANUAR.GEB", Numbered(3));
  Store().FileName = "JANUAR.GEB";
  answer_ = 'N';
  console_->PushKey(ui::kEnter);
  CreateChargeFile();
  EXPECT_EQ(ReadFile("JANUAR.GEB"), Numbered(3));
  answer_ = 'J';
  console_->PushKey(ui::kEnter);
  CreateChargeFile();
  EXPECT_EQ(ReadFile("JANUAR.GEB").size(), 0u);
}

}  // namespace
}  // namespace records::testing
