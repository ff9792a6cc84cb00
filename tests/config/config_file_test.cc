// DIREZAR.DAT on disk: loading a full, damaged, longer, shorter or missing
// file, the working values it sets, and saving through the temporary file.
#include "config/config_file.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace config {
namespace {

struct ProgramEnded {
  int code;
};
void ThrowOnExit(int code) { throw ProgramEnded{code}; }

std::vector<uint8_t> Encode(const Config& c) {
  std::vector<uint8_t> bytes(Config::kEncodedLength);
  c.EncodeTo(bytes.data());
  return bytes;
}

// A record in which every interesting field differs from its default.
Config SampleConfig() {
  Config c = DefaultConfig();
  c.ComPort = 2;
  c.ComIrq = 3;
  c.Sound = false;
  c.MainTextColor = 15;
  c.MainBackColor = 4;
  c.HotKeyColor = 10;
  c.FileTextColor = 0;
  c.FileBackColor = 7;
  c.FastCpu = false;
  c.PrinterPort = 3;
  c.Currency.Set("Fr");
  c.PricePerUnit = records::Real48::FromDouble(0.2);
  c.SubscriberFilter = 21;
  c.Groups[0][0] = 21;
  c.Reserved58 = 0x58;
  c.PbxType = 2;
  c.PageLength = 72;
  c.Projects[0].Name.Set("Alpha");
  c.EntryProject[7] = 1;
  c.Subscribers[12].Known = true;
  c.Subscribers[12].Name.Set("Anna");
  c.Factors[0] = records::Real48::FromDouble(2.0);
  c.FirmwareVersion = 1;
  c.BaudRate = 4800;
  c.ReceptionLog = 2;
  ConfigChecksum(c);
  return c;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/config_file_test.XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    path_ = dir_ + "/DIREZAR.DAT";
    SetConfigFilePath(path_);
    console_ = &ui::InstallTestConsole();
    ui::InitUiState();
    ResetConfig();
    SetFilterLink({});
    ui::ResetErrorHints();
    ui::TakeShownDosErrors();
    ui::SetExitHandler(ThrowOnExit);
    // Every box and help page is answered with Esc; the screens seen are kept.
    console_->on_idle = [this](ui::TestConsole& c) {
      seen_.push_back(c.ScreenText());
      c.PushKey(ui::kEsc);
    };
  }
  void TearDown() override {
    ui::SetExitHandler(nullptr);
    console_->on_idle = nullptr;
    SetConfigFilePath("DIREZAR.DAT");
    SetFilterLink({});
    ResetConfig();
    ui::InitUiState();
    for (const std::string& name : DirNames()) ::unlink((dir_ + "/" + name).c_str());
    ::rmdir(dir_.c_str());
  }

  void WriteFile(const std::vector<uint8_t>& bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> ReadFile() const {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> DirNames() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(d);
    }
    return names;
  }
  bool SawText(const std::string& utf8) const {
    for (const std::string& s : seen_) {
      if (s.find(utf8) != std::string::npos) return true;
    }
    return false;
  }
  static bool LiveScreenHas(const std::string& utf8) {
    for (int r = 1; r <= ui::ScreenRows(); ++r) {
      if (ui::TestConsole::LiveRow(r).find(utf8) != std::string::npos) return true;
    }
    return false;
  }
  // Runs LoadConfig; the exit code when it ended the program, else -1.
  int Load() {
    try {
      LoadConfig();
    } catch (const ProgramEnded& e) {
      return e.code;
    }
    return -1;
  }

  std::string dir_, path_;
  ui::TestConsole* console_ = nullptr;
  std::vector<std::string> seen_;
};

TEST_F(ConfigFileTest, FullFileLoadsSilentlyAndSetsTheWorkingValues) {
  WriteFile(Encode(SampleConfig()));
  ASSERT_EQ(Load(), -1);
  EXPECT_TRUE(ui::TakeShownHints().empty());
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  EXPECT_FALSE(FirstStart);
  EXPECT_FALSE(ConfigChanged);
  EXPECT_EQ(Encode(Cfg()), Encode(SampleConfig()));

  const ui::UiState& u = ui::Ui();
  EXPECT_EQ(u.main_text, 15);
  EXPECT_EQ(u.main_back, 4);
  EXPECT_EQ(u.file_text, 0);
  EXPECT_EQ(u.file_back, 7);
  EXPECT_FALSE(u.animated_windows);
  EXPECT_FALSE(u.sound);
  EXPECT_EQ(Working().hot_key_color, 10);
  EXPECT_EQ(Working().active_port, 2);
  EXPECT_EQ(Working().active_irq, 3);
  EXPECT_EQ(Working().printer_device, "DIREZAR.PRN");
  EXPECT_EQ(Working().PbxName, "Tandemix");
  EXPECT_EQ(Subscribers()[12].Name.str(), "Anna");
  EXPECT_TRUE(Subscribers()[12].Known);
  EXPECT_EQ(Subscribers()[101].Name.str(), "P01");  // slots above 99 are not stored
}

// Files copied from a DOS disk often carry lower-case names: the settings in
// direzar.dat are read, and saving replaces that file instead of writing a
// second one beside it.
TEST_F(ConfigFileTest, FileNamedInAnotherCaseIsReadAndReplaced) {
  const std::vector<uint8_t> sample = Encode(SampleConfig());
  {
    std::ofstream out(dir_ + "/direzar.dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(sample.data()), static_cast<std::streamsize>(sample.size()));
  }
  ASSERT_EQ(Load(), -1);
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  EXPECT_FALSE(FirstStart);
  EXPECT_EQ(Encode(Cfg()), sample);

  Cfg().PageLength = 72;
  ASSERT_TRUE(SaveConfig());
  EXPECT_EQ(DirNames(), std::vector<std::string>{"direzar.dat"});
}

TEST_F(ConfigFileTest, DamagedByteEndsTheProgramAndLeavesTheFile) {
  for (size_t offset : {size_t{0}, size_t{27}, size_t{1500}, size_t{2714}}) {
    std::vector<uint8_t> bytes = Encode(SampleConfig());
    bytes[offset] ^= 0x01;
    WriteFile(bytes);
    ResetConfig();
    EXPECT_EQ(Load(), 1) << offset;
    EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{301}) << offset;
    EXPECT_TRUE(SawText("[41] Prüfsumme in der Konfigurationsdatei falsch")) << offset;
    EXPECT_EQ(ReadFile(), bytes) << offset;
    EXPECT_EQ(Encode(Cfg()), Encode(DefaultConfig())) << "record untouched, offset " << offset;
  }
}

// The hints shown while the file is read beep by the file's own Sound setting,
// not by the start value of the screen's copy.
TEST_F(ConfigFileTest, HintsWhileLoadingBeepOnlyWhenTheFileHasSoundOn) {
  struct Case {
    bool damaged;  // full record with a wrong sum (hint 301), else 2711 bytes (hint 401)
    bool sound;
  } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "damaged " << k.damaged << " sound " << k.sound);
    ResetConfig();
    ui::InitUiState();
    Config c = SampleConfig();
    c.Sound = k.sound;
    ConfigChecksum(c);
    std::vector<uint8_t> bytes = Encode(c);
    if (k.damaged) {
      bytes[offset::kPageLength] ^= 0x01;
    } else {
      bytes.resize(2711);
    }
    WriteFile(bytes);
    const int before = console_->beeps();
    EXPECT_EQ(Load(), k.damaged ? 1 : -1);
    EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{k.damaged ? 301 : 401});
    EXPECT_EQ(console_->beeps() > before, k.sound);
  }
}

TEST_F(ConfigFileTest, LongerFileLoadsItsFirstRecordAndSavesWithoutTheRest) {
  std::vector<uint8_t> bytes = Encode(SampleConfig());
  bytes.insert(bytes.end(), {'x', 'y', 'z', 0x01});
  WriteFile(bytes);
  ASSERT_EQ(Load(), -1);
  EXPECT_TRUE(ui::TakeShownHints().empty());
  EXPECT_EQ(Cfg().Currency.str(), "Fr");
  ASSERT_TRUE(SaveConfig());
  EXPECT_EQ(ReadFile(), Encode(SampleConfig()));
}

// Older versions of the file are prefixes of the current record; each prefix
// length gets the rows of the upgrade that belong to it.
TEST_F(ConfigFileTest, ShortFilesAreUpgraded) {
  struct Case {
    size_t n;
    const char* currency;
    double price;
    uint8_t subscriber_filter, group_member, reserved58, pbx_type, page_length;
    const char* project1;
    const char* subscriber12;
    double factor0;
    uint8_t firmware;
    uint16_t baud;
    uint8_t reception_log;
    bool hint401;
  } cases[] = {
      // Currency and price arrive with the 26th/33rd byte; before that the
      // defaults, and a record cut inside the price leaves it 0.
      {24, "DM", 0.121, 0, 0, 0, 0, 60, "Projekt 1", " 12", 1.0, 2, 9600, 0, true},
      {25, "DM", 0.121, 0, 0, 0, 0, 60, "Projekt 1", " 12", 1.0, 2, 9600, 0, true},
      {27, "Fr", 0.0, 0, 0, 0, 0, 60, "Projekt 1", " 12", 1.0, 2, 9600, 0, true},
      {33, "Fr", 0.2, 0, 0, 0, 0, 60, "Projekt 1", " 12", 1.0, 2, 9600, 0, true},
      {34, "Fr", 0.2, 21, 0, 0, 0, 60, "Projekt 1", " 12", 1.0, 2, 9600, 0, true},
      // Up to 59 bytes the groups, model, page length and projects are reset.
      {59, "Fr", 0.2, 21, 0, 0, 0, 60, "Projekt 1", " 12", 1.0, 2, 9600, 0, true},
      // From 60 bytes on the file's model counts; page length and projects
      // lie beyond the end and stay 0.
      {60, "Fr", 0.2, 21, 21, 0, 2, 0, "", " 12", 1.0, 2, 9600, 0, true},
      {1411, "Fr", 0.2, 21, 21, 0, 2, 72, "Alpha", " 12", 1.0, 2, 9600, 0, true},
      {1412, "Fr", 0.2, 21, 21, 0, 2, 72, "Alpha", "", 1.0, 2, 9600, 0, true},
      {2111, "Fr", 0.2, 21, 21, 0, 2, 72, "Alpha", "Anna", 1.0, 2, 9600, 0, true},
      {2112, "Fr", 0.2, 21, 21, 0x58, 2, 72, "Alpha", "Anna", 2.0, 2, 9600, 0, true},
      {2711, "Fr", 0.2, 21, 21, 0x58, 2, 72, "Alpha", "Anna", 2.0, 2, 9600, 0, true},
      // 2712-2714 bytes: no row, no hint; what is missing stays 0 (only the
      // low byte of 4800 = 0x12C0 is there at 2712).
      {2712, "Fr", 0.2, 21, 21, 0x58, 2, 72, "Alpha", "Anna", 2.0, 1, 0xC0, 0, false},
      {2714, "Fr", 0.2, 21, 21, 0x58, 2, 72, "Alpha", "Anna", 2.0, 1, 4800, 2, false},
  };
  const std::vector<uint8_t> full = Encode(SampleConfig());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    ResetConfig();
    WriteFile(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(k.n)));
    ASSERT_EQ(Load(), -1);
    const Config& c = Cfg();
    EXPECT_EQ(c.Currency.str(), k.currency);
    EXPECT_DOUBLE_EQ(c.PricePerUnit.value(), records::Real48::FromDouble(k.price).value());
    EXPECT_EQ(c.SubscriberFilter, k.subscriber_filter);
    EXPECT_EQ(c.Groups[0][0], k.group_member);
    EXPECT_EQ(c.Reserved58, k.reserved58);
    EXPECT_EQ(c.PbxType, k.pbx_type);
    EXPECT_EQ(c.PageLength, k.page_length);
    EXPECT_EQ(c.Projects[0].Name.str(), k.project1);
    EXPECT_EQ(c.Subscribers[12].Name.str(), k.subscriber12);
    EXPECT_EQ(c.Factors[0].value(), k.factor0);
    EXPECT_EQ(c.FirmwareVersion, k.firmware);
    EXPECT_EQ(c.BaudRate, k.baud);
    EXPECT_EQ(c.ReceptionLog, k.reception_log);
    EXPECT_EQ(ui::TakeShownHints(), k.hint401 ? std::vector<int>{401} : std::vector<int>{});
    // Colours and ports always come from the file; no first start.
    EXPECT_EQ(c.MainTextColor, 15);
    EXPECT_EQ(c.ComPort, 2);
    EXPECT_FALSE(FirstStart);
    EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  }
}

// The upgrade of an older, shorter file was never offered for saving, so the
// file stayed old and the upgrade (and its hint) came back at every start.
TEST_F(ConfigFileTest, UpgradedShortFileIsOfferedForSavingAtQuit) {
  const std::vector<uint8_t> full = Encode(SampleConfig());
  for (const size_t n : {size_t{59}, size_t{2711}, size_t{2714}, Config::kEncodedLength}) {
    SCOPED_TRACE(n);
    ResetConfig();
    WriteFile(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(n)));
    Load();
    ui::TakeShownHints();
    EXPECT_EQ(ConfigChanged, n < Config::kEncodedLength);
  }
}

TEST_F(ConfigFileTest, FiftyNineByteFileGetsDefaultProjectsAndFactors) {
  const std::vector<uint8_t> full = Encode(SampleConfig());
  WriteFile(std::vector<uint8_t>(full.begin(), full.begin() + 59));
  ASSERT_EQ(Load(), -1);
  for (int p = 1; p <= kProjectCount; ++p) {
    EXPECT_EQ(Cfg().Projects[p - 1].Name.str(), "Projekt " + std::to_string(p));
    EXPECT_EQ(Cfg().Projects[p - 1].Rate, records::Real48::FromDouble(0.121));
  }
  for (int k = 1; k < kEntryProjectCells; ++k) EXPECT_EQ(Cfg().EntryProject[k], 0) << k;
  for (const records::Real48& f : Cfg().Factors) EXPECT_EQ(f.value(), 1.0);
}

TEST_F(ConfigFileTest, UnknownPbxModelIsUsedAndSavedAsVelanox) {
  Config c = SampleConfig();
  c.PbxType = 7;
  ConfigChecksum(c);
  WriteFile(Encode(c));
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(Working().PbxName, "Velanox");
  EXPECT_EQ(Cfg().PbxType, 0);
  ASSERT_TRUE(SaveConfig());
  EXPECT_EQ(ReadFile()[offset::kPbxType], 0);
}

TEST_F(ConfigFileTest, MissingFileRunsTheFirstStartAndTheSaveCreatesIt) {
  console_->SetRows(50);
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{2});
  EXPECT_TRUE(SawText("Konfig-File DIREZAR.DAT"));
  EXPECT_TRUE(FirstStart);
  EXPECT_TRUE(ConfigChanged);
  EXPECT_EQ(Encode(Cfg()), Encode(DefaultConfig()));
  EXPECT_TRUE(LiveScreenHas("Gebührenauswertung für VELANOX 18x (Linux)"));
  EXPECT_TRUE(LiveScreenHas("*.**"));
  EXPECT_EQ(ui::ScreenRows(), 50);  // HiRes is on by default
  EXPECT_EQ(Working().PbxName, "Velanox");
  EXPECT_EQ(Working().active_port, kPortOffline);

  ASSERT_TRUE(SaveConfig());
  const std::vector<uint8_t> bytes = ReadFile();
  ASSERT_EQ(bytes.size(), Config::kEncodedLength);
  EXPECT_EQ(ByteSum(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(DirNames(), std::vector<std::string>{"DIREZAR.DAT"});  // no temporary file left
}

TEST_F(ConfigFileTest, EmptyFileIsTakenAsMissing) {
  WriteFile({});
  ASSERT_EQ(Load(), -1);
  EXPECT_TRUE(FirstStart);
  EXPECT_TRUE(ui::TakeShownHints().empty());
  EXPECT_EQ(Cfg().MainBackColor, 1);
  EXPECT_EQ(Cfg().ComPort, kPortOffline);
}

TEST_F(ConfigFileTest, UnreadableFileFallsBackToDefaults) {
  ASSERT_EQ(::mkdir(path_.c_str(), 0755), 0);  // opens, but cannot be read
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
  EXPECT_TRUE(SawText("Konfig-File DIREZAR.DAT"));  // the same name as for a missing file
  EXPECT_TRUE(FirstStart);
  ::rmdir(path_.c_str());
}

// Filter fields as the main screen would keep them.
struct FakeFilter {
  bool show_g = true;
  uint8_t from_day = 0;
  bool loaded = false;
};
FakeFilter g_fake_filter;

TEST_F(ConfigFileTest, SaveTakesTheWorkingValuesBackAndLoadRestoresThem) {
  g_fake_filter = FakeFilter{};
  SetFilterLink({[](const Config& c) {
                   g_fake_filter.show_g = c.ShowOutgoing;
                   g_fake_filter.from_day = c.DateFromDay;
                   g_fake_filter.loaded = true;
                 },
                 [](Config& c) {
                   c.ShowOutgoing = g_fake_filter.show_g;
                   c.DateFromDay = g_fake_filter.from_day;
                 }});
  WriteFile(Encode(SampleConfig()));
  ASSERT_EQ(Load(), -1);
  EXPECT_TRUE(g_fake_filter.loaded);

  // Changes made while the program runs live in the working values.
  g_fake_filter.show_g = false;
  g_fake_filter.from_day = 17;
  Working().active_port = 4;
  Working().active_irq = 11;
  Subscribers()[33].Known = true;
  Subscribers()[33].Name.Set("Bert");
  Cfg().Sound = true;
  const int beeps = console_->beeps();
  ASSERT_TRUE(SaveConfig());
  EXPECT_EQ(console_->beeps(), beeps + 1);
  EXPECT_NE(ui::TestConsole::LiveRow(3).find("Konfi-File geschrieben."), std::string::npos);

  const std::vector<uint8_t> bytes = ReadFile();
  ASSERT_EQ(bytes.size(), Config::kEncodedLength);
  EXPECT_EQ(ByteSum(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(bytes[offset::kShowOutgoing], 0);
  EXPECT_EQ(bytes[offset::kDateFromDay], 17);
  EXPECT_EQ(bytes[offset::kComPort], 4);
  EXPECT_EQ(bytes[offset::kComIrq], 11);

  ResetConfig();
  g_fake_filter = FakeFilter{};
  ASSERT_EQ(Load(), -1);
  EXPECT_TRUE(ui::TakeShownHints().empty());
  EXPECT_FALSE(g_fake_filter.show_g);
  EXPECT_EQ(g_fake_filter.from_day, 17);
  EXPECT_EQ(Working().active_port, 4);
  EXPECT_EQ(Subscribers()[33].Name.str(), "Bert");
  EXPECT_TRUE(Subscribers()[33].Known);
  EXPECT_EQ(Cfg().Projects[0].Name.str(), "Alpha");
}

TEST_F(ConfigFileTest, FailedSaveKeepsTheOldFile) {
  // A read-only file is not replaced.
  const std::vector<uint8_t> old = Encode(SampleConfig());
  WriteFile(old);
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  Cfg().PageLength = 99;
  EXPECT_FALSE(SaveConfig());
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
  EXPECT_TRUE(SawText("DIREZAR.DAT"));
  EXPECT_EQ(ReadFile(), old);
  EXPECT_EQ(DirNames(), std::vector<std::string>{"DIREZAR.DAT"});

  // A directory that does not exist.
  SetConfigFilePath(dir_ + "/fehlt/DIREZAR.DAT");
  EXPECT_FALSE(SaveConfig());
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{3});
}

TEST_F(ConfigFileTest, SaveKeepsThePermissionsOfTheOldFile) {
  WriteFile(Encode(SampleConfig()));
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  ASSERT_TRUE(SaveConfig());
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace config
