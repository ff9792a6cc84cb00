// The .KWZ and .KW2 files: field codec, whole files on disk, loading with
// damaged files, saving with its fall-backs.
#include "directory/directory_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/config.h"
#include "directory/directory.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/file_select.h"
#include "ui/input.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace directory {
namespace {

namespace fs = std::filesystem;

// What the program passes: the configuration's values at the call.
DirectorySettings FileSettings() { return {config::Cfg().PbxType, config::Cfg().Sound}; }

// Gives two hex digits per byte with a blank between bytes, so a mismatch shows up byte by byte.
// The loop variable is unsigned because a signed char such as 0xFF would shift to a negative
// index; here it yields 15 and 15, "FF".
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Fields built by hand, the way the PBX's configuration software writes them.
std::string NumberField(const std::string& digits) {
  // The result is 25 bytes: the digits, a zero byte, 0xFF up to byte 23, and a fixed zero as byte
  // 24. "555" thus gives 3 digits, one zero, 20 fill bytes and the last zero.
  std::string f = digits;
  f.push_back('\0');
  f.resize(24, '\xFF');
  f.push_back('\0');
  return f;
}
// A name field is 39 bytes: text, zero byte, 0xFF fill. The text must stay at 38 characters or
// fewer, or the resize cuts off its zero byte.
std::string NameField(const std::string& text) {
  std::string f = text;
  f.push_back('\0');
  f.resize(39, '\xFF');
  return f;
}
// The codec keeps this form apart from NameField(""): this one decodes to an empty string, the
// other to a string holding one zero byte. A pair can therefore be written back byte for byte.
const std::string kNoZeroName(39, '\xFF');  // the other way to write an empty name

// Raw contents of one pair. kwz carries header, entries 1-200 and the 240-byte block; kw2 carries
// entries 201-400 with neither header nor block.
struct Files {
  std::string kwz, kw2;
};

// A pair with a few entries of every kind in both parts.
Files SampleFiles() {
  // Numbers and names are collected apart because a part stores its 200 number fields first (5000
  // bytes) and its 200 name fields after them (7800 bytes). Each pass must append exactly one
  // field to both strings, or the later entries shift.
  std::string numbers, names;
  for (int k = 1; k <= 200; ++k) {
    switch (k) {
      case 1: numbers += NumberField("0891234567"), names += NameField("Kunde Eins"); break;
      case 2: numbers += NumberField("1234567890123456"), names += NameField(std::string(29, 'N')); break;
      case 3: numbers += NumberField("555"), names += kNoZeroName; break;
      case 200: numbers += NumberField("0"), names += NameField("Zentrale \x84\x94\x81"); break;
      default: numbers += NumberField(""), names += NameField(""); break;
    }
  }
  std::string block;
  // The values wrap modulo 256, and since 7 shares no factor with 256 the 240 bytes all differ. A
  // block read from a shifted position cannot match by chance.
  for (int i = 0; i < 240; ++i) block.push_back(static_cast<char>(i * 7 + 1));
  Files f;
  // The zero byte is added as a char because a string literal converted to std::string would end
  // before it. With the 19-character header the file has 19 + 1 + 5000 + 7800 + 240 = 13060 bytes.
  f.kwz = std::string("KwDaten VELANOX 18x") + '\0' + numbers + names + block;

  numbers.clear(), names.clear();
  for (int k = 201; k <= 400; ++k) {
    if (k == 201) {
      numbers += NumberField("0891234xx"), names += NameField("Filiale Sued");
    } else if (k == 400) {
      numbers += NumberField("4711"), names += kNoZeroName;
    } else {
      // Odd entries get the empty name with a zero byte, even ones the field of pure 0xFF, so both
      // forms have to survive loading and saving.
      numbers += NumberField(""), names += (k % 2 ? NameField("") : kNoZeroName);
    }
  }
  f.kw2 = numbers + names;
  return f;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a mismatch
// against the expected bytes.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// A failed open is not reported. A file that loading has marked read-only must be removed before
// it is written anew.
void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
std::string LiveScreen() {
  std::string out;
  for (int r = 1; r <= ui::ScreenRows(); ++r) {
    std::string row = ui::TestConsole::LiveRow(r);
    // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row is
    // erased. Expected texts can then be written without trailing blanks.
    row.erase(row.find_last_not_of(' ') + 1);
    out += row + "\n";
  }
  return out;
}
bool IsReadOnly(const std::string& path) {
  struct stat st;
  // Tests the owner's write bit itself, since an attempt to write would succeed for root in spite
  // of it. A missing file counts as not read-only.
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

// Runs each test in a fresh temporary directory made the working directory, so the bare file names
// in the tests resolve there. The console callback answers the dialogs and keeps a copy of every
// screen it is called on, which Seen and NamedInDosBox search afterwards.
class DirectoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array.
    char templ[] = "/tmp/direzar_directory_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    fs::current_path(dir_);
    console_ = &ui::InstallTestConsole();
    ui::InitUiState();
    ui::Ui().sound = false;
    config::ResetConfig();
    config::Cfg().Sound = false;
    ui::ResetErrorHints();
    ui::TakeShownDosErrors();
    ResetDirectory();
    // Every question is answered J, every box closed by that key, and the
    // file selection left with Esc.
    console_->on_idle = [this](ui::TestConsole& c) {
      // The screen is stored before the key is pushed, so a question is still recorded after its
      // answer removes it. One key is pushed per call.
      screens_.push_back(c.ScreenText());
      c.PushKey(screens_.back().find("File-Auswahl") != std::string::npos ? ui::kEsc : 'J');
    };
  }
  void TearDown() override {
    // The working directory is left before it is deleted. Files marked read-only do not hinder
    // remove_all, since deleting needs write permission on the directory, not on the file.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    ResetDirectory();
    config::ResetConfig();
    ui::ResetErrorHints();
  }
  // File names in the working directory.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Searches the screens stored by the idle callback since the last clear. Text that came and went
  // between two idle calls is not found; progress lines are checked through LiveScreen instead.
  bool Seen(const std::string& text) const {
    for (const std::string& s : screens_) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // True when a DOS box showed the text on its name line (screen row 7).
  bool NamedInDosBox(const std::string& name) const {
    for (const std::string& s : screens_) {
      // Screens without the error box are skipped, so a file name in a progress message does not
      // count as named by the box.
      if (s.find("DOS - Fehler") == std::string::npos) continue;
      size_t row = 0;
      // Each pass moves row just past the next newline, so six passes end at the first character
      // of screen row 7.
      for (int r = 1; r < 7 && row != std::string::npos; ++r) row = s.find('\n', row) + 1;
      if (s.substr(row, s.find('\n', row) - row).find(name) != std::string::npos) return true;
    }
    return false;
  }

  fs::path old_cwd_, dir_;
  ui::TestConsole* console_ = nullptr;
  std::vector<std::string> screens_;
};

TEST(DirectoryFieldTest, FieldsAreWrittenWithTheirFill) {
  uint8_t f[39];
  EncodeNumberField("0891", f);
  EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(f), 25)),
            "30 38 39 31 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00");
  EncodeNumberField("12345678901234567", f);  // cut to 16: the zero byte still fits
  // Bytes 15 to 24 of the field: the sixteenth digit '6', its zero byte at 16, seven fill bytes
  // and the fixed zero at 24. The seventeenth digit has left no trace.
  EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(f) + 15, 10)),
            "36 00 FF FF FF FF FF FF FF 00");
  // In memory a name carries its own zero byte, so the strings are built with an explicit length;
  // "Abc\0" is 4 characters. The last case has 30 characters and no zero byte: it is cut to 29 to
  // make room for one.
  struct Case {
    std::string stored;
    std::string field;
  } names[] = {
      {std::string("Abc\0", 4), NameField("Abc")},
      {std::string("\0", 1), NameField("")},
      {"", kNoZeroName},
      {std::string(29, 'z') + '\0', NameField(std::string(29, 'z'))},
      {std::string(30, 'z'), NameField(std::string(29, 'z'))},  // no zero byte in memory
  };
  for (const Case& c : names) {
    EncodeNameField(c.stored, f);
    EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(f), 39)), Hex(c.field)) << c.stored;
  }
}

TEST(DirectoryFieldTest, FieldsAreReadLeniently) {
  auto number = [](std::string field) {
    // Padding with 0xFF up to the field size keeps the decoder inside valid memory and adds no
    // zero byte of its own, so a missing terminator stays missing.
    field.resize(25, '\xFF');
    return DecodeNumberField(reinterpret_cast<const uint8_t*>(field.data()));
  };
  EXPECT_EQ(number(NumberField("0891234xx")), "0891234xx");
  EXPECT_EQ(number(std::string(" 08 91") + '\0'), "0891");  // blanks dropped
  EXPECT_EQ(number(std::string(25, '7')), "");              // no zero byte: empty
  // Twenty digits before the zero byte are cut to the first 16, whereas the line above, without
  // any zero byte, gives up the whole field.
  EXPECT_EQ(number(std::string(20, '7') + '\0'), std::string(16, '7'));

  auto name = [](std::string field) {
    field.resize(39, '\xFF');
    return DecodeNameField(reinterpret_cast<const uint8_t*>(field.data()));
  };
  // The decoded name keeps its zero byte, hence the length 6 for five letters. An empty text
  // decodes to length 1, a field without zero byte to length 0.
  EXPECT_EQ(name(NameField("Kunde")), std::string("Kunde\0", 6));
  EXPECT_EQ(name(NameField("")), std::string("\0", 1));
  EXPECT_EQ(name(kNoZeroName), "");
  // A text of 35 characters keeps 29 and its zero byte, so it survives the
  // next save instead of turning into a field without zero byte.
  EXPECT_EQ(name(std::string(35, 'L') + '\0'), std::string(29, 'L') + '\0');
}

TEST(DirectoryFieldTest, HeaderAndBlankBlock) {
  // Type 7 stands for a value outside the known ones and must get the same header as type 0.
  struct {
    int type;
    const char* header;
  } cases[] = {{0, "KwDaten VELANOX 18x"},
               {1, "KwDaten QUORIS IS-x"},
               {2, "KwDaten TANDEMIX 10 TYP1/2/3"},
               {3, "KwDaten DORVANT ISDN 2001/2002"},
               {7, "KwDaten VELANOX 18x"}};
  for (const auto& c : cases) EXPECT_EQ(KwzHeaderFor(c.type), c.header) << c.type;

  std::string block = BlankLocalBarredBlock();
  ASSERT_EQ(block.size(), 240u);
  EXPECT_EQ(Hex(block.substr(0, 12)), "20 20 20 20 20 00 20 20 20 20 20 00");
  // The block is 40 groups of six bytes, five blanks and a zero. Offset 234 is 39 * 6, the start
  // of the last group.
  EXPECT_EQ(block.substr(234), std::string("     \0", 6));
}

TEST_F(DirectoryFileTest, PairIsReadAndWrittenBackByteForByte) {
  const Files f = SampleFiles();
  WriteFile("KUNDEN.KWZ", f.kwz);
  WriteFile("KUNDEN.KW2", f.kw2);

  LoadDirectoryFiles("KUNDEN.KWZ", FileSettings());
  Directory& d = Dir();
  EXPECT_EQ(d.LoadedParts, kBothParts);
  const std::string progress = LiveScreen();
  // The adjacent literals join into one string, so the loop runs once and checks that these rows
  // appear directly below one another in this order.
  for (const char* text : {"Lese Kurzwahldaten aus KUNDEN.KWZ\nKwDaten VELANOX 18x\n"
                           "--------------------------------\n200 Daten eingelesen\n"
                           "Nahbereichs- und Sperrnummern gelesen.\nLese Zuordnung 2 aus KUNDEN.KW2\n"
                           "--------------------------------\n200 Daten aus Block 2 eingelesen\n"}) {
    EXPECT_NE(progress.find(text), std::string::npos) << progress;
  }
  EXPECT_EQ(d.DirectoryBaseName, "KUNDEN");
  EXPECT_EQ(d.KwzHeader, "KwDaten VELANOX 18x");
  EXPECT_EQ(d.Entry(1).Number, "0891234567");
  EXPECT_EQ(NameText(d.Entry(1)), "Kunde Eins");
  EXPECT_EQ(d.Entry(2).Number, "1234567890123456");
  EXPECT_EQ(d.Entry(3).Name, "");  // no zero byte: empty name
  EXPECT_EQ(NameText(d.Entry(200)), "Zentrale \x84\x94\x81");
  EXPECT_EQ(d.Entry(201).Number, "0891234xx");
  // The last byte of the block, 239 * 7 + 1 = 1674, stored as 138. It is right only if header,
  // numbers and names were all read at their full length.
  EXPECT_EQ(d.LocalBarredBlock[239], static_cast<uint8_t>(239 * 7 + 1));
  EXPECT_TRUE(IsReadOnly("KUNDEN.KWZ"));
  EXPECT_TRUE(IsReadOnly("KUNDEN.KW2"));
  EXPECT_TRUE(ui::TakeShownHints().empty());
  // The nine digits fit entry 201, "0891234xx", with 5 and 6 in the places of the x. Entry 1
  // begins with the same digits but has a tenth, and must not be the result.
  EXPECT_EQ(LookupNumber("089123456").index, 201);

  // Both parts written again, over their read-only files.
  d.Part1Changed = d.Part2Changed = true;
  SaveDirectory(FileSettings());
  EXPECT_FALSE(d.Part1Changed);
  EXPECT_FALSE(d.Part2Changed);
  EXPECT_EQ(Hex(ReadFile("KUNDEN.KWZ")), Hex(f.kwz));
  EXPECT_EQ(Hex(ReadFile("KUNDEN.KW2")), Hex(f.kw2));
  EXPECT_TRUE(IsReadOnly("KUNDEN.KWZ"));
  EXPECT_TRUE(IsReadOnly("KUNDEN.KW2"));
  // No temporary file is left behind.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"KUNDEN.KW2", "KUNDEN.KWZ"}));
}

TEST_F(DirectoryFileTest, NamesAreMatchedWithoutRegardToCase) {
  const Files f = SampleFiles();
  WriteFile("kunden.kwz", f.kwz);
  WriteFile("kunden.kw2", f.kw2);
  LoadDirectoryFiles("kunden.kwz", FileSettings());
  EXPECT_EQ(Dir().LoadedParts, kBothParts);
  SetNameText(Dir().Entry(5), "Neu");
  Dir().Entry(5).Number = "030";
  Dir().Part1Changed = true;
  SaveDirectory(FileSettings());
  // The existing files are replaced; no upper-case twins appear.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"kunden.kw2", "kunden.kwz"}));
  EXPECT_NE(ReadFile("kunden.kwz"), f.kwz);
  // Only the part-1 flag was set, so the second file must keep its bytes although both parts are
  // loaded.
  EXPECT_EQ(ReadFile("kunden.kw2"), f.kw2);
}

// A directory file found on disk is read and saved by its whole name: a name
// longer than the 40 characters of DOS days is not cut to another file's.
TEST_F(DirectoryFileTest, LongNameFoundOnDiskIsReadAndSavedWhole) {
  // The name has 46 characters. Cut to 40 it would end in "_N", and the listing after the save
  // would show a different file.
  const std::string base = "Telefonbuch_der_Firma_Muster_mit_allen_Nummern";
  const Files f = SampleFiles();
  WriteFile(base + ".KWZ", f.kwz);
  WriteFile(base + ".KW2", f.kw2);
  LoadDirectoryFiles(base + ".KWZ", FileSettings());
  EXPECT_EQ(Dir().LoadedParts, kBothParts);
  EXPECT_EQ(Dir().DirectoryBaseName, base);
  SetNameText(Dir().Entry(5), "Neu");
  Dir().Entry(5).Number = "030";
  Dir().Part1Changed = true;
  SaveDirectory(FileSettings());
  EXPECT_EQ(Listing(), (std::vector<std::string>{base + ".KW2", base + ".KWZ"}));
  EXPECT_NE(ReadFile(base + ".KWZ"), f.kwz);
}

TEST_F(DirectoryFileTest, LongHeaderIsCutButTheEntriesStillFollowIt) {
  Files f = SampleFiles();
  const std::string header(45, 'H');
  // Swaps the text before the first zero byte for 45 characters and keeps everything from that
  // zero byte on.
  f.kwz = header + f.kwz.substr(f.kwz.find('\0'));
  WriteFile("LANG.KWZ", f.kwz);
  LoadDirectoryFiles("LANG.KWZ", FileSettings());
  EXPECT_EQ(Dir().LoadedParts & kPart1, kPart1);
  // Memory holds 30 characters of the header, but the entries start after the zero byte at offset
  // 45. A reader that stopped at 30 would take the remaining 15 as the start of the first number,
  // which the next two checks would reveal.
  EXPECT_EQ(Dir().KwzHeader, std::string(30, 'H'));
  EXPECT_EQ(Dir().Entry(1).Number, "0891234567");
  EXPECT_EQ(Dir().LocalBarredBlock[0], 1);
}

TEST_F(DirectoryFileTest, WithoutFilesPartOneStartsEmptyAndPartTwoIsBuiltIn) {
  // No choice, a cancelled selection and a name that is not on disk must all lead to the same
  // state. The hints are reset in each pass so that hint 6 is expected anew.
  for (const std::string& chosen : {std::string(), ui::kSelectCancelled, std::string("FEHLT.KWZ")}) {
    ui::ResetErrorHints();
    LoadDirectoryFiles(chosen, FileSettings());
    const Directory& d = Dir();
    EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{6}) << chosen;
    // An empty part 1 still counts as loaded: the user can fill it and save it under the default
    // name.
    EXPECT_EQ(d.LoadedParts, kBothParts);
    EXPECT_EQ(d.DirectoryBaseName, "DIREZAR");
    EXPECT_EQ(d.KwzHeader, KwzHeaderFor(0));
    for (int k = 1; k <= 200; ++k) ASSERT_TRUE(IsEmptyEntry(d.Entry(k))) << k;
    for (int k = 201; k <= 206; ++k) {
      EXPECT_FALSE(d.Entry(k).Number.empty()) << k;
      EXPECT_EQ(d.Entry(k).Name.back(), '\0') << k;
    }
    for (int k = 207; k <= 400; ++k) ASSERT_TRUE(IsEmptyEntry(d.Entry(k))) << k;
  }
  EXPECT_TRUE(Listing().empty());  // loading creates nothing
}

TEST_F(DirectoryFileTest, NewPartOneIsCreatedWithHeaderAndBlankBlock) {
  // Set before FileSettings() is called, because that function copies the configuration's values
  // at the moment of the call. SetUp had switched the sound off.
  config::Cfg().PbxType = 2;
  config::Cfg().Sound = true;
  LoadDirectoryFiles("", FileSettings());
  Dir().Entry(1).Number = "0301234";
  SetNameText(Dir().Entry(1), "Erster Eintrag");
  Dir().Part1Changed = true;
  SaveDirectory(FileSettings());
  EXPECT_EQ(console_->beeps(), 1);  // the question
  const std::string kwz = ReadFile("DIREZAR.KWZ");
  const std::string header = "KwDaten TANDEMIX 10 TYP1/2/3";
  ASSERT_EQ(kwz.size(), KwzSize(header.size()));
  EXPECT_EQ(kwz.substr(0, header.size() + 1), header + '\0');
  EXPECT_EQ(kwz.substr(header.size() + 1, 25), NumberField("0301234"));
  // The names start after the header, its zero byte and 200 number fields of 25 bytes: header size
  // + 1 + 5000.
  EXPECT_EQ(kwz.substr(header.size() + 5001, 39), NameField("Erster Eintrag"));
  EXPECT_EQ(kwz.substr(kwz.size() - 240), BlankLocalBarredBlock());
  EXPECT_TRUE(IsReadOnly("DIREZAR.KWZ"));
  EXPECT_FALSE(fs::exists("DIREZAR.KW2"));  // part 2 was not changed
}

TEST_F(DirectoryFileTest, PartTwoSavedBesideANewPartOneComesBack) {
  LoadDirectoryFiles("", FileSettings());
  Dir().Entry(230).Number = "0555xx";
  SetNameText(Dir().Entry(230), "Nebenstelle");
  Dir().Part2Changed = true;
  SaveDirectory(FileSettings());
  ASSERT_TRUE(fs::exists("DIREZAR.KW2"));
  ASSERT_FALSE(fs::exists("DIREZAR.KWZ"));
  // The next start finds no .KWZ file, but the saved part 2 is read again
  // instead of the built-in entries replacing it.
  LoadDirectoryFiles("", FileSettings());
  EXPECT_EQ(Dir().Entry(230).Number, "0555xx");
  EXPECT_EQ(Dir().LoadedParts, kBothParts);
}

TEST_F(DirectoryFileTest, DamagedFileIsNotUsedAndStaysOnDisk) {
  const Files f = SampleFiles();
  const size_t h = f.kwz.find('\0');
  // The files end at different stages of reading. The cut in the numbers falls 3 bytes into field
  // 101; the cut in the names falls exactly after 150 whole fields, so the missing data must be
  // noticed even at a field boundary.
  struct {
    const char* what;
    std::string kwz;
  } cases[] = {
      {"empty", ""},
      {"header without zero byte", std::string(60, 'K')},
      {"cut in the number fields", f.kwz.substr(0, h + 1 + 25 * 100 + 3)},
      {"cut in the name fields", f.kwz.substr(0, h + 5001 + 39 * 150)},
      {"cut in the block", f.kwz.substr(0, f.kwz.size() - 1)},
  };
  for (const auto& c : cases) {
    ResetDirectory();
    fs::remove("ALT.KWZ");
    WriteFile("ALT.KWZ", c.kwz);
    WriteFile("ALT.KW2", f.kw2);
    screens_.clear();
    LoadDirectoryFiles("ALT.KWZ", FileSettings());
    const Directory& d = Dir();
    EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{100}) << c.what;
    EXPECT_TRUE(NamedInDosBox("ALT.KWZ")) << c.what;  // the box names the file
    // The parts are judged separately: part 2 is loaded from its own file although part 1 failed.
    EXPECT_EQ(d.LoadedParts, kPart2) << c.what;
    EXPECT_EQ(d.DirectoryBaseName, "ALT") << c.what;
    // Several of the cut files hold intact fields before the cut. None of them may remain in
    // memory, or a later save could write half a directory.
    for (int k = 1; k <= 200; ++k) ASSERT_TRUE(IsEmptyEntry(d.Entry(k))) << c.what << " " << k;
    EXPECT_FALSE(LookupNumber("0891234567").found) << c.what;
    EXPECT_EQ(d.Entry(201).Number, "0891234xx") << c.what;
    EXPECT_FALSE(IsReadOnly("ALT.KWZ")) << c.what;  // only a file read whole is marked

    // Saving part 2 leaves the damaged part-1 file as it is.
    Dir().Part2Changed = true;
    SaveDirectory(FileSettings());
    EXPECT_EQ(ReadFile("ALT.KWZ"), c.kwz) << c.what;
    // Loading has marked this file read-only, so it is removed to let the next pass write it
    // again.
    fs::remove("ALT.KW2");
  }

  // A short .KW2 file: part 2 is not used, and not replaced by the built-in
  // entries either.
  ResetDirectory();
  fs::remove("ALT.KWZ");
  WriteFile("ALT.KWZ", f.kwz);
  // A whole part-2 file has 200 * 25 + 200 * 39 = 12800 bytes; this one lacks the last byte.
  WriteFile("ALT.KW2", f.kw2.substr(0, 12799));
  screens_.clear();
  LoadDirectoryFiles("ALT.KWZ", FileSettings());
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{100});
  EXPECT_TRUE(NamedInDosBox("ALT.KW2"));
  EXPECT_EQ(Dir().LoadedParts, kPart1);
  for (int k = 201; k <= 400; ++k) ASSERT_TRUE(IsEmptyEntry(Dir().Entry(k))) << k;
  EXPECT_EQ(ReadFile("ALT.KW2"), f.kw2.substr(0, 12799));
}

TEST_F(DirectoryFileTest, FailedCreationFallsBackToTheDefaultName) {
  const Files f = SampleFiles();
  WriteFile("KUNDEN.KWZ", f.kwz);
  LoadDirectoryFiles("KUNDEN.KWZ", FileSettings());
  Dir().KwzHeader = "KwDaten eigener Kopf";
  Dir().DirectoryBaseName = "fehlt/KUNDEN";  // a directory that does not exist
  Dir().Part1Changed = true;
  // With type 3 the default header differs both from the header set above and from that of type 0,
  // so the check below shows that it was built from the current settings.
  config::Cfg().PbxType = 3;
  ui::ResetErrorHints();
  SaveDirectory(FileSettings());
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{12});
  // The flag stays set after the failure. That is what lets the second save try again under the
  // default name.
  EXPECT_TRUE(Dir().Part1Changed);
  EXPECT_EQ(Dir().DirectoryBaseName, "DIREZAR");
  EXPECT_EQ(Dir().KwzHeader, "KwDaten DORVANT ISDN 2001/2002");
  // The entries came from this file, and the failed save must not have touched it.
  EXPECT_EQ(ReadFile("KUNDEN.KWZ"), f.kwz);

  // The second attempt writes DIREZAR.KWZ.
  SaveDirectory(FileSettings());
  EXPECT_FALSE(Dir().Part1Changed);
  EXPECT_TRUE(fs::exists("DIREZAR.KWZ"));
}

TEST_F(DirectoryFileTest, NothingChangedWritesNothing) {
  LoadDirectoryFiles("", FileSettings());
  // Loading without files fills in the built-in part 2 but sets no change flag, so there is
  // nothing to save.
  SaveDirectory(FileSettings());
  EXPECT_TRUE(Listing().empty());
  EXPECT_TRUE(Seen("Keine neuen Daten zu speichern"));
}

TEST_F(DirectoryFileTest, DeclinedPartKeepsItsFileAndItsChangeFlag) {
  const Files f = SampleFiles();
  WriteFile("KUNDEN.KWZ", f.kwz);
  WriteFile("KUNDEN.KW2", f.kw2);
  LoadDirectoryFiles("KUNDEN.KWZ", FileSettings());
  Dir().Entry(1).Number = "0999";
  Dir().Entry(300).Number = "0888";
  Dir().Part1Changed = Dir().Part2Changed = true;
  // No to the part-1 question, yes to the part-2 question.
  console_->on_idle = [this](ui::TestConsole& c) {
    // The two questions are told apart by the text before "überschreiben": the part-2 question
    // says "das Telefonbuch" and lacks "Kurzwahl/", so it gets J.
    screens_.push_back(c.ScreenText());
    c.PushKey(screens_.back().find("Kurzwahl/Telefonbuch überschreiben") != std::string::npos ? 'N'
                                                                                           : 'J');
  };
  SaveDirectory(FileSettings());
  EXPECT_TRUE(Seen("Wollen Sie das Kurzwahl/Telefonbuch überschreiben [J/N] ?"));
  EXPECT_TRUE(Seen("Wollen Sie das Telefonbuch überschreiben [J/N] ?"));
  EXPECT_TRUE(Dir().Part1Changed);
  EXPECT_FALSE(Dir().Part2Changed);
  EXPECT_EQ(ReadFile("KUNDEN.KWZ"), f.kwz);
  // Entry 300 is the hundredth of part 2, so its number field starts at (300 - 201) * 25 = 2475.
  EXPECT_EQ(ReadFile("KUNDEN.KW2").substr(99 * 25, 25), NumberField("0888"));

  // Parts that were not loaded are offered for creation.
  Dir().LoadedParts = kNoPart;
  // Only this flag has to be set again. Part1Changed is still true from the declined question, so
  // both parts are offered.
  Dir().Part2Changed = true;
  screens_.clear();
  ui::DiscardKeys();  // the key that ended the pause after the last save
  SaveDirectory(FileSettings());
  EXPECT_TRUE(Seen("Wollen Sie ein Kurzwahl/Telefonbuch erzeugen [J/N] ?"));
  EXPECT_TRUE(Seen("Wollen Sie das Telefonbuch erzeugen [J/N] ?"));
}

TEST_F(DirectoryFileTest, WithoutHeapTheDirectoryStaysUnusable) {
  WriteFile("KUNDEN.KWZ", SampleFiles().kwz);
  // Leaves the directory block exactly one byte short, the tightest case in which taking it must
  // fail.
  ui::SetHeapLimit(ui::HeapInUse() + kDirectoryBlockBytes - 1);
  LoadDirectory(FileSettings());
  ui::SetHeapLimit(-1);
  EXPECT_EQ(ui::TakeShownHints(), (std::vector<int>{270, 100}));
  EXPECT_EQ(Dir().LoadedParts, kNoPart);
  EXPECT_FALSE(LookupNumber("0891234567").found);

  // With the heap to spare the block is taken, and given back at the end.
  const long long before = ui::HeapInUse();
  LoadDirectory(FileSettings());
  // There is no .KW2 file here; the built-in entries make up part 2, so both parts count as
  // loaded.
  EXPECT_EQ(Dir().LoadedParts, kBothParts);
  EXPECT_EQ(ui::HeapInUse(), before + static_cast<long long>(kDirectoryBlockBytes));
  ReleaseDirectory();
  EXPECT_EQ(ui::HeapInUse(), before);
}

TEST_F(DirectoryFileTest, LoadDirectoryOffersTheKwzFilesIncludingReadOnlyOnes) {
  const Files f = SampleFiles();
  WriteFile("nur.kwz", f.kwz);
  ::chmod("nur.kwz", 0444);
  LoadDirectory(FileSettings());  // the one file is taken without a window
  EXPECT_FALSE(Seen("File-Auswahl"));
  EXPECT_EQ(Dir().DirectoryBaseName, "nur");
  EXPECT_EQ(Dir().LoadedParts, kBothParts);
  EXPECT_EQ(Dir().Entry(1).Number, "0891234567");

  // Two files open the selection; leaving it with Esc starts without part 1.
  WriteFile("ZWEI.KWZ", f.kwz);
  ui::ResetErrorHints();
  LoadDirectory(FileSettings());
  EXPECT_TRUE(Seen("File-Auswahl"));
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{6});
  EXPECT_EQ(Dir().DirectoryBaseName, "DIREZAR");
  // The first load had filled this entry from nur.kwz. The cancelled selection must clear it and
  // not leave old entries under the default name.
  EXPECT_TRUE(IsEmptyEntry(Dir().Entry(1)));
}

}  // namespace
}  // namespace directory
