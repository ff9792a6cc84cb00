/*
 * Runs the whole converter on real files in a throwaway directory and compares its exit code, the
 * bytes it leaves on disk and a transcript of what it showed. The transcript also tells how far a
 * run came: the type line appears once the header is accepted, and errors of the target follow it,
 * because the source is examined before the target is opened. The fixture changes the current
 * directory, which belongs to the whole process, so its tests cannot run side by side in one
 * process. The tests behind it call the helpers directly with tables of cases: help triggers, name
 * derivation, record conversion and error texts.
 */
#include "converter/converter.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/old_file_fixture.h"
#include "ui/cp437.h"

namespace converter {
namespace {

using namespace converter::testing;

// The first line of a run on an old file with the header kHeader.
const std::string kTypeLine = "\nDatei-Typ: Dudirizudoduvi KIT 1.0  - Version 1.0\n";

// Each test runs in a fresh directory of its own, which becomes the current one.
class ConverterRun : public ::testing::Test {
 protected:
  // The old directory is noted before the change, so that TearDown can go back to it. Relative
  // names in the tests then all land in dir_.
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/umsetzer_testXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Leaving comes before deleting: in a deleted current directory the current_path() call of the
    // next SetUp would fail.
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so an empty result does not prove that
  // the file exists; Exists or Listing tells the two apart. The stream buffer iterator keeps
  // blanks and 0 bytes.
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  // Gives the names of one level in their exact spelling, so KIT.LOG and kit.log count as two
  // entries. Files inside a subdirectory do not appear.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  // The transcript is cleared first, so each comparison covers one run even when a test makes
  // several. The fixed month keeps the derived years independent of the clock.
  int Run(const std::vector<std::string>& parameters) {
    out_.transcript.clear();
    return RunConverter(parameters, kMarch2026, out_);
  }

  // Text, beeps, error output and key waits go into one string as markers such as <beep> and
  // <stderr>, which lets the tests check their order as well.
  RecordingOutput out_;
  std::filesystem::path old_cwd_, dir_;
};

// The row of D grows by one for each converted record, three here.
TEST_F(ConverterRun, ConvertsEveryRecordByteForByte) {
  Put("KIT.GEB", OldFile(kHeader, 3, ThreeRecords()));
  EXPECT_EQ(Run({"KIT"}), kExitConverted);
  EXPECT_EQ(Get("KIT.LOG"), ExpectedThreeRecords());
  // The header is shown as read, its 0 byte as a blank.
  EXPECT_EQ(out_.transcript,
            "\n"
            "Datei-Typ: Dudirizudoduvi KIT 1.0  - Version 1.0\n"
            "3 Datensätze in der Datei.\n"
            "Konvertiere KIT.GEB nach KIT.LOG\n"
            "DDD\n"
            "Alle Datensätze gelesen und konvertiert.\n");
}

TEST_F(ConverterRun, ReplacesAnExistingTarget) {
  Put("KIT.GEB", OldFile(kHeader, 3, ThreeRecords()));
  // Longer than the 3 * 46 = 138 bytes of the result, so a target that was overwritten without
  // being emptied would keep a tail of x.
  Put("NEU.LOG", std::string(500, 'x'));
  EXPECT_EQ(Run({"KIT.GEB", "NEU"}), kExitConverted);
  EXPECT_EQ(Get("NEU.LOG"), ExpectedThreeRecords());
  EXPECT_FALSE(Exists("KIT.LOG"));
}

// KIT becomes KIT.GEB, which matches kit.geb only when case is ignored. The upper-case names in
// the transcript are for display and differ from the paths used on disk.
TEST_F(ConverterRun, FindsTheSourceWithoutRegardToCaseAndCreatesAnUpperCaseTarget) {
  std::filesystem::create_directory("Daten");
  Put("Daten/kit.geb", OldFile(kHeader, 3, ThreeRecords()));
  EXPECT_EQ(Run({"Daten/KIT"}), kExitConverted);
  EXPECT_EQ(Get("Daten/KIT.LOG"), ExpectedThreeRecords());
  EXPECT_NE(out_.transcript.find("Konvertiere DATEN/KIT.GEB nach DATEN/KIT.LOG\n"),
            std::string::npos);
  // The directory keeps the user's spelling; nothing is made in "DATEN".
  EXPECT_EQ(Listing(), (std::set<std::string>{"Daten"}));
}

TEST_F(ConverterRun, VersionTextWarnsButConverts) {
  struct Case {
    std::string header;
    bool version_one;
  };
  // Only the character before the final byte counts, so "2.0" passes.
  const Case cases[] = {
      {"Dudirizudoduvi 1.0", true},
      {"Dudirizudoduvi 2.0", true},
      {"Dudirizudoduvi 1.1", false},
      {"Dudirizudoduvi", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Put("KIT.GEB", OldFile(c.header, 3, ThreeRecords()));
    EXPECT_EQ(Run({"KIT"}), kExitConverted);
    EXPECT_EQ(Get("KIT.LOG"), ExpectedThreeRecords());
    const std::string shown = "Datei-Typ: " + c.header + "  - ";
    // An unknown version changes nothing but the transcript: the exit code and the converted bytes
    // are the same in all four cases.
    const std::string expected =
        c.version_one ? shown + "Version 1.0\n"
                      : shown +
                            "Version unbekannt\n"
                            "<b>Bitte prüfen Sie die Übersetzung und holen Sie sich</b>\n"
                            "<b>gegebenenfalls eine Update dieses Programmes</b>\n";
    // Position 1 skips the line break at the start, and the comparison ends with the version part
    // because the later lines are checked elsewhere.
    EXPECT_EQ(out_.transcript.substr(1, expected.size()), expected);
  }
}

TEST_F(ConverterRun, ShortFileKeepsTheRecordsConvertedBeforeTheReadError) {
  const std::vector<OldRecord> recs = ThreeRecords();
  // The header promises five records but only three are whole. The error therefore comes after
  // three D, with the three finished records kept in the target and the source named as the faulty
  // file.
  std::string file = OldFile(kHeader, 5, recs);
  file += Encode(recs[0]).substr(0, 10);  // the fourth record is cut off
  Put("KIT.GEB", file);
  EXPECT_EQ(Run({"KIT"}), kExitError);
  EXPECT_EQ(Get("KIT.LOG"), ExpectedThreeRecords());
  const std::string tail = "DDD<beep>\n<stderr>Lesefehler bei Datei KIT.GEB\n";
  // Guards the subtraction below: with a shorter transcript it would wrap around and substr would
  // throw.
  ASSERT_GE(out_.transcript.size(), tail.size());
  EXPECT_EQ(out_.transcript.substr(out_.transcript.size() - tail.size()), tail);
}

// The target may be opened only after the header and the record count have been accepted, since
// opening it empties it. The first three cases fail at the header, before the type line is shown,
// and the last two at the count, after it.
TEST_F(ConverterRun, SourceThatIsNoConvertibleFileLeavesTheTargetAlone) {
  struct Case {
    const char* what;
    std::string source_bytes;
    std::string transcript;
  };
  // A charge file of direzar itself: 46-byte records, no header.
  const std::string direzar_file = ExpectedThreeRecords();
  // The explicit length 19 keeps the 0 byte inside the wrong header; without it the string would
  // end after its first 8 characters.
  const Case cases[] = {
      {"wrong header", std::string("Dudirizu\0doduvi 1.0", 19),
       "\n<beep>\n<stderr>Falscher Datei-Typ: KIT.GEB\n"},
      {"direzar charge file", direzar_file, "\n<beep>\n<stderr>Falscher Datei-Typ: KIT.GEB\n"},
      {"empty file", "", "\n<beep>\n<stderr>Falscher Datei-Typ: KIT.GEB\n"},
      {"no records", OldFile(kHeader, 0, {}),
       kTypeLine + "<beep>\n<stderr>Keine Dateninhalte: KIT.GEB\n"},
      {"count cut off", kHeader + std::string("\0\x01", 2),
       kTypeLine + "<beep>\n<stderr>Lesefehler bei Datei KIT.GEB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("KIT.GEB", c.source_bytes);
    // A log file waiting for direzar, and no file at all.
    for (bool existing : {true, false}) {
      if (existing) Put("KIT.LOG", direzar_file);
      EXPECT_EQ(Run({"kit.geb"}), kExitError);
      EXPECT_EQ(out_.transcript, c.transcript);
      if (existing) {
        EXPECT_EQ(Get("KIT.LOG"), direzar_file);
        // Clears the way for the second pass, which checks that a refused source does not create a
        // target either.
        std::filesystem::remove("KIT.LOG");
      } else {
        EXPECT_FALSE(Exists("KIT.LOG"));
      }
    }
  }
}

// A charge file of direzar given as the source in place of an old file must
// not empty the log file waiting beside it.
TEST_F(ConverterRun, ChargeFileAsSourceKeepsTheWaitingLog) {
  Put("VELANOX.GEB", ExpectedThreeRecords());
  // One 46-byte record, so the comparison below notices both an emptied log and one that was added
  // to.
  const std::string waiting = ExpectedThreeRecords().substr(0, 46);
  Put("DIREZAR.LOG", waiting);
  EXPECT_EQ(Run({"velanox", "DIREZAR"}), kExitError);
  EXPECT_EQ(Get("DIREZAR.LOG"), waiting);
}

// A missing file in an existing directory and a missing directory give different messages. For the
// target the type line comes first, as the source has already been opened and accepted by then.
// The final listing shows that no directory was made for either path.
TEST_F(ConverterRun, MissingFilesAndPaths) {
  Put("KIT.GEB", OldFile(kHeader, 3, ThreeRecords()));
  EXPECT_EQ(Run({"NIX"}), kExitError);
  EXPECT_EQ(out_.transcript, "<beep>\n<stderr>File NIX.GEB nicht gefunden.\n");
  EXPECT_EQ(Run({"fehlt/kit"}), kExitError);
  EXPECT_EQ(out_.transcript, "<beep>\n<stderr>Pfad zu FEHLT/KIT.GEB nicht gefunden.\n");
  EXPECT_EQ(Run({"KIT", "fehlt/neu"}), kExitError);
  EXPECT_EQ(out_.transcript, kTypeLine + "<beep>\n<stderr>Pfad zu FEHLT/NEU.LOG nicht gefunden.\n");
  EXPECT_EQ(Listing(), (std::set<std::string>{"KIT.GEB"}));
}

// A directory under the expected name counts as present but inaccessible, so the message is the
// refusal of access and not "nicht gefunden".
TEST_F(ConverterRun, DirectoriesAreNotFiles) {
  std::filesystem::create_directory("ALT.GEB");
  EXPECT_EQ(Run({"ALT"}), kExitError);
  EXPECT_EQ(out_.transcript, "<beep>\n<stderr>Zugriff auf ALT.GEB verweigert.\n");
  Put("KIT.GEB", OldFile(kHeader, 3, ThreeRecords()));
  std::filesystem::create_directory("NEU.LOG");
  EXPECT_EQ(Run({"KIT", "NEU"}), kExitError);
  EXPECT_EQ(out_.transcript, kTypeLine + "<beep>\n<stderr>Zugriff auf NEU.LOG verweigert.\n");
}

// Creating the target empties it first; when it is the source itself, that
// would destroy the very data being converted.
TEST_F(ConverterRun, RefusesToOverwriteItsOwnSource) {
  // The source already ends in .LOG, so the target derived from it is the same name.
  const std::string original = OldFile(kHeader, 3, ThreeRecords());
  Put("KIT.LOG", original);
  EXPECT_EQ(Run({"KIT.LOG"}), kExitError);
  EXPECT_EQ(out_.transcript, kTypeLine + "<beep>\n<stderr>Zugriff auf KIT.LOG verweigert.\n");
  EXPECT_EQ(Get("KIT.LOG"), original);
  // Here the target is spelled ./KIT.LOG and the source kit.log. Both lead to the same file, so
  // comparing the two texts alone would not notice it.
  EXPECT_EQ(Run({"kit.log", "./KIT"}), kExitError);
  EXPECT_EQ(Get("KIT.LOG"), original);
}

// Names are compared without regard to case: an existing target spelled in
// another case is that target and is replaced, not joined by a second log
// file that direzar would import as well.
TEST_F(ConverterRun, ExistingTargetInAnotherCaseIsReplaced) {
  struct Case {
    std::vector<std::string> parameters;
    const char* existing;
  };
  const Case cases[] = {
      {{"KIT"}, "kit.log"},
      {{"KIT", "neu"}, "Neu.Log"},
      {{"kit.geb", "NEU.log"}, "neu.LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    Put("KIT.GEB", OldFile(kHeader, 3, ThreeRecords()));
    Put(c.existing, "stale");
    EXPECT_EQ(Run(c.parameters), kExitConverted);
    // A target created under the upper-case name would show up as a third entry here.
    EXPECT_EQ(Listing(), (std::set<std::string>{"KIT.GEB", c.existing}));
    EXPECT_EQ(Get(c.existing), ExpectedThreeRecords());
    // Without this the next round would find the log of the previous one beside its own existing
    // target.
    std::filesystem::remove(c.existing);
  }
  // The old file itself under a .LOG name in lower case: still its own source.
  const std::string original = OldFile(kHeader, 3, ThreeRecords());
  Put("kit.log", original);
  // The derived target KIT.LOG finds kit.log when case is ignored, and that is the source again.
  EXPECT_EQ(Run({"kit.log"}), kExitError);
  EXPECT_EQ(out_.transcript, kTypeLine + "<beep>\n<stderr>Zugriff auf KIT.LOG verweigert.\n");
  EXPECT_EQ(Listing(), (std::set<std::string>{"KIT.GEB", "kit.log"}));
  EXPECT_EQ(Get("kit.log"), original);
}

TEST_F(ConverterRun, ReadOnlyTargetIsKept) {
  Put("KIT.GEB", OldFile(kHeader, 3, ThreeRecords()));
  Put("KIT.LOG", "alt");
  // No write permission for anybody. The refusal has to come before the file is emptied, which the
  // unchanged "alt" proves. TearDown can still delete it, because deleting depends on the
  // directory's permissions.
  chmod("KIT.LOG", 0444);
  EXPECT_EQ(Run({"KIT"}), kExitError);
  EXPECT_EQ(out_.transcript, kTypeLine + "<beep>\n<stderr>Zugriff auf KIT.LOG verweigert.\n");
  EXPECT_EQ(Get("KIT.LOG"), "alt");
}

// A log that direzar is importing is locked from its first read until it is
// deleted. The converter waits for that lock and then writes a new log of the
// name instead of records into the deleted file, which nobody would import.
TEST_F(ConverterRun, WaitsForAnImportOfTheTargetAndWritesANewLog) {
  Put("KIT.GEB", OldFile(kHeader, 3, ThreeRecords()));
  Put("KIT.LOG", "waiting records");
  const int importer = ::open("KIT.LOG", O_RDONLY);
  ASSERT_GE(importer, 0);
  // A flock belongs to the open file description, not to the process. The converter opens the log
  // separately, so it has to wait for this lock although it runs as a thread of the same process.
  ASSERT_EQ(::flock(importer, LOCK_EX), 0);
  struct stat held {};
  ASSERT_EQ(::fstat(importer, &held), 0);
  int rc = -1;
  // From here until join the thread owns out_ and rc, so the main thread looks at neither.
  std::thread converter([&] { rc = Run({"KIT"}); });
  // The converter's lock request shows in /proc/locks as a waiter ("->")
  // on the inode of the held log.
  const std::string inode = ":" + std::to_string(held.st_ino) + " ";
  // The colon and the blank around the inode number make it match as a whole, so 12 is not found
  // inside 112 or 123. The loop gives the converter about five seconds, 500 rounds of 10 ms, to
  // reach its lock request.
  bool waiting = false;
  for (int i = 0; i < 500 && !waiting; ++i) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
        waiting = true;
      }
    }
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A plain EXPECT, so that the test goes on to release the lock and join the thread. Returning
  // here would destroy a thread that is still joinable, which ends the whole process.
  EXPECT_TRUE(waiting) << "the converter did not wait for the import's lock";
  EXPECT_EQ(Get("KIT.LOG"), "waiting records");  // not emptied under the import
  // The name goes while the lock is still held, and closing the descriptor then releases it. In
  // the other order the converter could take the lock on the old file, write its records there and
  // lose them with the deletion.
  ASSERT_EQ(::unlink("KIT.LOG"), 0);             // the import is done with it
  ::close(importer);
  converter.join();
  EXPECT_EQ(rc, kExitConverted);
  EXPECT_EQ(Get("KIT.LOG"), ExpectedThreeRecords());
}

// /dev/full can be opened but refuses each write as if the disk were full, so the error appears
// only after the "Konvertiere" line and is charged to the target. TearDown removes the link and
// not the device.
TEST_F(ConverterRun, FullDiskIsAWriteErrorOfTheTarget) {
  Put("KIT.GEB", OldFile(kHeader, 3, ThreeRecords()));
  ASSERT_EQ(symlink("/dev/full", "VOLL.LOG"), 0);
  EXPECT_EQ(Run({"KIT", "voll"}), kExitError);
  const std::string tail =
      "Konvertiere KIT.GEB nach VOLL.LOG\n<beep>\n<stderr>Schreibfehler bei Datei VOLL.LOG\n";
  ASSERT_GE(out_.transcript.size(), tail.size());
  EXPECT_EQ(out_.transcript.substr(out_.transcript.size() - tail.size()), tail);
}

// The directory exists and can be searched, so the message is about access and not about the path.
// Root is not held back by the permission bits, hence the skip.
TEST_F(ConverterRun, UnwritableTargetDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  Put("KIT.GEB", OldFile(kHeader, 3, ThreeRecords()));
  std::filesystem::create_directory("zu");
  chmod("zu", 0555);
  EXPECT_EQ(Run({"KIT", "zu/neu"}), kExitError);
  EXPECT_EQ(out_.transcript, kTypeLine + "<beep>\n<stderr>Zugriff auf ZU/NEU.LOG verweigert.\n");
  chmod("zu", 0755);
}

TEST_F(ConverterRun, UsageTextAndItsTriggers) {
  const std::string usage =
      "<cls>\n"
      "        <b>Parameterhilfe zum Konvertierungsprogramm von RQ3VEX (Ver 1.0a)</b>\n"
      "\n"
      "   Sie müssen das Programm wie folgt aufrufen:\n"
      "\n"
      "<b>   UMSETZER <Quelle>[.GEB] [<Ziel>[.LOG]]</b>\n"
      "\n"
      "   1. Parameter <Quelle>:\n"
      "        Den Namen des Files mit den Daten die durch das KIT-Programm\n"
      "        erzeugt wurde. In der Regel mit der Extension .GEB\n"
      "        Die Quelle kann mit Laufwerk- und Pfadangabe eingegeben werden\n"
      "\n"
      "   2. Parameter <Ziel>: (optional)\n"
      "        Den Namen des Files im Log-Format, welches anschließend durch\n"
      "        das Programm DIREZAR.EXE gelesen werden kann.\n"
      "        Wird der Name nicht angegeben, dann wird der Name des Quell-\n"
      "        Files angenommen und die Extension .LOG vergeben\n"
      "        Das Ziel kann mit Laufwerk- und Pfadangabe eingegeben werden\n"
      "\n"
      "   weiter mit beliebiger Taste...\n"
      "<key>";
  // Help is shown both for no parameter at all and for a help switch in front of a usable name.
  // Either way the run ends before any file is created.
  EXPECT_EQ(Run({}), kExitUsage);
  EXPECT_EQ(out_.transcript, usage);
  EXPECT_EQ(Run({"/h", "KIT"}), kExitUsage);
  EXPECT_EQ(out_.transcript, usage);
  EXPECT_TRUE(Listing().empty());
}

// A switch may stand behind other text: KIT.GEB/? and even kit-h.geb ask for help. "/H" is handled
// more narrowly, because it also begins ordinary path parts: /HILFE asks for help, while
// daten/hans.geb and /home/u/kit.geb do not.
TEST(ConverterHelp, TriggersAfterUpperCasing) {
  struct Case {
    const char* parameter;
    bool help;
  };
  const Case cases[] = {
      {"/h", true},
      {"/H", true},
      {"/?", true},
      {"-h", true},
      {"-?", true},
      {"KIT.GEB/?", true},
      {"kit-h.geb", true},
      {"/HILFE", true},
      {"KIT", false},
      {"kit.geb", false},
      {"/home/u/kit.geb", false},
      {"daten/hans.geb", false},
      {"../Haus/kit", false},
      // A character the screen cannot show is no "?" typed by the user.
      {"daten/łódź.geb", false},
      {"kit-€", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsHelpRequest(c.parameter), c.help) << c.parameter;
  }
}

// The paths follow the user's spelling for the source and for directories, but the target's own
// file name is in upper case; drive letters are dropped and backslashes turned into slashes. A
// derived target is cut at the first dot, even one in a directory name: C:\ALT.DIR\KIT.GEB leaves
// C:\ALT and gives C:\ALT.LOG. Leading dots as in ./kit and ../alt/kit are exempt.
TEST(ConverterNames, ExtensionsAndTheDerivedTarget) {
  struct Case {
    const char* source;
    const char* target;
    const char* source_shown;  // UTF-8 here, CP437 in the program
    const char* target_shown;
    const char* source_path;
    const char* target_path;
  };
  const Case cases[] = {
      {"KIT", "", "KIT.GEB", "KIT.LOG", "KIT.GEB", "KIT.LOG"},
      {"kit", "", "KIT.GEB", "KIT.LOG", "kit.GEB", "KIT.LOG"},
      {"A:\\DATEN\\KIT.GEB", "C:\\LOG\\NEU", "A:\\DATEN\\KIT.GEB", "C:\\LOG\\NEU.LOG",
       "/DATEN/KIT.GEB", "/LOG/NEU.LOG"},
      {"C:\\ALT.DIR\\KIT.GEB", "", "C:\\ALT.DIR\\KIT.GEB", "C:\\ALT.LOG", "/ALT.DIR/KIT.GEB",
       "/ALT.LOG"},
      {"daten/kit.dat", "", "DATEN/KIT.DAT", "DATEN/KIT.LOG", "daten/kit.dat", "daten/KIT.LOG"},
      {"kit.geb.alt", "", "KIT.GEB.ALT", "KIT.LOG", "kit.geb.alt", "KIT.LOG"},
      {"kit", "neu.txt", "KIT.GEB", "NEU.TXT", "kit.GEB", "NEU.TXT"},
      {"kit", "/?", "KIT.GEB", "/?.LOG", "kit.GEB", "/?.LOG"},
      {"./kit", "", "./KIT.GEB", "./KIT.LOG", "./kit.GEB", "./KIT.LOG"},
      {"../alt/kit", "../neu/ziel", "../ALT/KIT.GEB", "../NEU/ZIEL.LOG", "../alt/kit.GEB",
       "../neu/ZIEL.LOG"},
      {"Küche/bär.geb", "", "KÜCHE/BÄR.GEB", "KÜCHE/BÄR.LOG", "Küche/bär.geb", "Küche/BÄR.LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.target);
    const ConverterNames n = DeriveNames(c.source, c.target);
    // The shown names are converted back from CP437 before comparing, while the paths are compared
    // as they are, in UTF-8.
    EXPECT_EQ(ui::Cp437ToUtf8(n.source_shown), c.source_shown);
    EXPECT_EQ(ui::Cp437ToUtf8(n.target_shown), c.target_shown);
    EXPECT_EQ(n.target_path, c.target_path);
    EXPECT_EQ(n.source_path, c.source_path);
  }
}

// The number is read half a byte at a time, high half first, and ends at the first value above 9:
// 08 91 23 4F gives 0891234 and stops at F, and F0 gives no digit at all. Without such an end it
// is cut at 15 digits, as in the last case. The extension is decimal by halves too, so 0x21 is 21
// and not 33.
TEST(ConverterRecord, ExtensionNumberAndYear) {
  struct Case {
    uint8_t extension_bcd;
    uint8_t month;
    std::array<uint8_t, 12> number;
    uint8_t subscriber;
    uint8_t year;
    const char* digits;
  };
  // Run in March 2026: stored years are years since 1900.
  const Case cases[] = {
      {0x21, 3, {0x08, 0x91, 0x23, 0x4F}, 21, 126, "0891234"},
      {0x10, 12, {0xF0}, 10, 125, ""},
      {0x99, 4, {0x1A}, 99, 125, "1"},
      {0x55, 2, {0x00, 0x00, 0xC0}, 55, 126, "0000"},
      {0x47,
       1,
       {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00, 0x11, 0x22},
       47,
       126,
       "112233445566778"},
  };
  for (const Case& c : cases) {
    OldRecord old;
    old.extension_bcd = c.extension_bcd;
    old.month = c.month;
    old.number_bcd = c.number;
    // Kept in a variable because RecordFromOld gets only a pointer into these bytes, which have to
    // live until the call is done.
    const std::string bytes = Encode(old);
    const records::ChargeRecord r =
        RecordFromOld(reinterpret_cast<const uint8_t*>(bytes.data()), kMarch2026);
    EXPECT_EQ(r.subscriber, c.subscriber);
    EXPECT_EQ(r.year, c.year);
    EXPECT_EQ(r.number, c.digits);
    EXPECT_EQ(r.kind, 'M');
    EXPECT_EQ(r.units, 0);
  }
  // A run in January: only January itself is in the current year.
  OldRecord jan;
  jan.month = 1;
  OldRecord feb;
  feb.month = 2;
  const std::string a = Encode(jan), b = Encode(feb);
  // Year and month of the run are passed directly: with January 2027, month 1 gives 127 and month
  // 2 already falls back to 126.
  EXPECT_EQ(RecordFromOld(reinterpret_cast<const uint8_t*>(a.data()), {2027, 1}).year, 127);
  EXPECT_EQ(RecordFromOld(reinterpret_cast<const uint8_t*>(b.data()), {2027, 1}).year, 126);
}

// Codes without a text of their own, such as 4, get the general message with the number in it. The
// texts for 15 and 150 do not occur in the runs above and are checked only here.
TEST(ConverterErrors, ReportTexts) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {2, "File X.GEB nicht gefunden."},
      {3, "Pfad zu X.GEB nicht gefunden."},
      {5, "Zugriff auf X.GEB verweigert."},
      {15, "Ungültige Laufwerksangabe für X.GEB"},
      {100, "Lesefehler bei Datei X.GEB"},
      {101, "Schreibfehler bei Datei X.GEB"},
      {150, "Datenträger schreibgeschützt: X.GEB"},
      {200, "Falscher Datei-Typ: X.GEB"},
      {201, "Keine Dateninhalte: X.GEB"},
      {4, "Unspezifizierter Fehler Nr: 4 bei Datei X.GEB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::Cp437ToUtf8(ErrorText(c.code, "X.GEB")), c.text);
  }
}

}  // namespace
}  // namespace converter
