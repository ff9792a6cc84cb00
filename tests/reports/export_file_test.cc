// What every export file shares: it replaces the file of its name whole or
// not at all, and the text exports take the encoding the environment names.
#include "reports/export_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "reports/export_dbase.h"
#include "reports/export_directory.h"
#include "reports/export_text.h"
#include "tests/reports/export_fixture.h"
#include "ui/temp_file.h"

namespace reports {
namespace {

using testing::Call;
using testing::ReadFile;

struct ExportCase {
  const char* name;
  const char* target;  // in the directory "small"
  std::function<bool()> run;
};

const std::vector<ExportCase>& AllExports() {
  static const std::vector<ExportCase> cases = {
      {"charges as text", "small/VELANOX.TXT", [] { return ExportText(';'); }},
      {"charges as dBase", "small/VELANOX.DBF", [] { return ExportDbase(); }},
      {"directory as text", "small/DIREZAR.TXT", [] { return ExportDirectoryText(kTab); }},
      {"directory as phone book", "small/DIREZAR.TLB", [] { return ExportDirectoryTlb(); }},
      {"directory as dBase", "small/DIREZAR.DBF", [] { return ExportDirectoryDbase(); }},
  };
  return cases;
}

std::vector<std::string> TempFilesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (ui::IsOwnTempName(e->d_name)) out.push_back(e->d_name);
    }
    ::closedir(d);
  }
  return out;
}

class ExportFileTest : public testing::ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    ASSERT_EQ(::mkdir("small", 0755), 0);
    records::Store().FileName = "small/VELANOX.GEB";
    UseDirectory(directory::kBothParts, "small/DIREZAR");
  }
  void TearDown() override {
    if (mounted_) ::umount2("small", MNT_DETACH);
    ::unsetenv("DIREZAR_EXPORT_ENCODING");
    ExportTest::TearDown();
  }

  // A few records and entries: what the earlier export holds.
  void FillFew() {
    Entry(1, "0891234567", ui::Cp("Müller"));
    Entry(201, "110", "Polizei");
    Add(Call('G', 21, "0891234567", 12, 145));
    Add(Call('G', 22, "0301", 3, 36));
  }
  // Enough records and entries that no export fits into 8 KiB.
  void FillMany() {
    for (int k = 1; k <= directory::kEntryCount; ++k) {
      Entry(k, "0" + std::to_string(30000000 + k), "Eintrag " + std::to_string(k));
    }
    testing::FillCalls(400, 12, "0891");
  }

  // Runs "run" on a disk that takes only 8 KiB more: a small tmpfs at
  // "small", filled up, when it can be mounted ("tmpfs" true), else a file
  // size limit of 8 KiB (the same write error, EFBIG for ENOSPC).
  bool OnFullDisk(bool tmpfs, const std::function<bool()>& run) {
    if (tmpfs) {
      const int fd = ::open("small/FILL", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      EXPECT_GE(fd, 0);
      const std::string block(4096, 'x');
      off_t size = 0;
      while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
        size += static_cast<off_t>(block.size());
      }
      EXPECT_GE(size, 8192);
      EXPECT_EQ(::ftruncate(fd, size - 8192), 0);
      ::close(fd);
      const bool ran = run();
      ::unlink("small/FILL");
      return ran;
    }
    return testing::WithFileSizeLimit(8192, run);
  }

  bool mounted_ = false;
};

// A full disk while an export is written: the error is reported, and the
// file of that name is what it was before, or still absent, with no
// temporary file left beside it.
TEST_F(ExportFileTest, AFailedExportLeavesTheEarlierFileAsItWas) {
  mounted_ = ::mount("tmpfs", "small", "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") == 0;
  if (!mounted_) {
    std::printf("no tmpfs can be mounted here: the full disk is a file size limit\n");
  }
  bool announced = false;
  console_->on_idle = [&](ui::TestConsole& c) {
    announced |= c.ScreenText().find("abgeschlossen") != std::string::npos;
    c.PushKey(ui::kEnter);
  };
  for (const ExportCase& c : AllExports()) {
    SCOPED_TRACE(c.name);
    records::ResetStore();
    records::Store().FileName = "small/VELANOX.GEB";
    directory::ResetDirectory();
    UseDirectory(directory::kBothParts, "small/DIREZAR");
    FillMany();
    EXPECT_TRUE(OnFullDisk(mounted_, c.run));  // ran to its end, and said why it failed
    EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{101});
    EXPECT_FALSE(announced);
    EXPECT_FALSE(testing::FileExists(c.target));
    EXPECT_TRUE(TempFilesIn("small").empty());

    records::ResetStore();
    records::Store().FileName = "small/VELANOX.GEB";
    directory::ResetDirectory();
    UseDirectory(directory::kBothParts, "small/DIREZAR");
    FillFew();
    ASSERT_TRUE(c.run());
    ASSERT_TRUE(announced);
    announced = false;
    const std::string earlier = ReadFile(c.target);
    ASSERT_FALSE(earlier.empty());

    FillMany();
    EXPECT_TRUE(OnFullDisk(mounted_, c.run));
    EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{101});
    EXPECT_FALSE(announced);
    EXPECT_EQ(ReadFile(c.target), earlier);
    EXPECT_TRUE(TempFilesIn("small").empty());
    ::unlink(c.target);
  }
}

// What stands under the target's name and may not be replaced: the export
// says so before it writes anything, and leaves it alone.
TEST_F(ExportFileTest, ATargetThatMayNotBeReplacedIsRefused) {
  FillFew();
  for (const ExportCase& c : AllExports()) {
    SCOPED_TRACE(c.name);
    const std::string target = c.target;
    // A directory, a device behind a link, a read-only file.
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    EXPECT_FALSE(c.run());
    EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
    ASSERT_EQ(::rmdir(target.c_str()), 0);

    ASSERT_EQ(::symlink("/dev/full", target.c_str()), 0);
    EXPECT_FALSE(c.run());
    EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
    char link[64] = {};
    EXPECT_EQ(::readlink(target.c_str(), link, sizeof link - 1), 9);
    EXPECT_STREQ(link, "/dev/full");
    ASSERT_EQ(::unlink(target.c_str()), 0);

    testing::WriteFile(target, "alt");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    EXPECT_FALSE(c.run());
    EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
    EXPECT_EQ(ReadFile(target), "alt");
    ASSERT_EQ(::unlink(target.c_str()), 0);
    EXPECT_TRUE(TempFilesIn("small").empty());
  }
}

// CP437 unless DIREZAR_EXPORT_ENCODING names UTF-8; the text exports then
// hold the same text in UTF-8 (iconv is the independent converter), the
// dBase tables stay CP437.
TEST_F(ExportFileTest, TextExportsTakeTheEncodingTheEnvironmentNames) {
  UseDirectory(directory::kBothParts, "small/DIREZAR");
  Entry(5, "301234567", ui::Cp("Müller GmbH"));
  Entry(210, "4711", ui::Cp("Büro Süd"));
  config::Cfg().EntryProject[5] = 3;
  Add(Call('G', 21, "0301234567", 12, 145));
  Add(Call('G', 22, "4711", 3, 36));

  const std::vector<const char*> texts = {"small/VELANOX.TXT", "small/DIREZAR.TXT",
                                          "small/DIREZAR.TLB"};
  auto export_all = [] {
    EXPECT_TRUE(ExportText(';'));
    EXPECT_TRUE(ExportDirectoryText(';'));
    EXPECT_TRUE(ExportDirectoryTlb());
    EXPECT_TRUE(ExportDbase());
  };
  export_all();
  std::vector<std::string> cp437;
  for (const char* t : texts) cp437.push_back(ReadFile(t));
  ASSERT_NE(cp437[0].find("M\x81ller GmbH"), std::string::npos);
  ASSERT_NE(cp437[1].find(ui::Cp("Büro Süd")), std::string::npos);
  const std::string dbf = ReadFile("small/VELANOX.DBF");

  const bool have_iconv = testing::HaveProgram("iconv");
  const struct {
    const char* value;  // nullptr: not set
    bool utf8;
  } cases[] = {{nullptr, false}, {"cp437", false}, {"utf8", true},
               {"UTF-8", true},  {"utf-8", true},  {"latin1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(not set)");
    if (c.value)
      ::setenv("DIREZAR_EXPORT_ENCODING", c.value, 1);
    else
      ::unsetenv("DIREZAR_EXPORT_ENCODING");
    export_all();
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(texts[i]);
      const std::string got = ReadFile(texts[i]);
      if (!c.utf8) {
        EXPECT_EQ(got, cp437[i]);
      } else if (have_iconv) {
        testing::WriteFile("cp437.in", cp437[i]);
        EXPECT_EQ(got, testing::RunCommand("iconv -f CP437 -t UTF-8 cp437.in"));
      } else {
        EXPECT_NE(got, cp437[i]);
      }
    }
    EXPECT_EQ(ReadFile("small/VELANOX.DBF"), dbf);
  }
}

// The UTF-8 export as spreadsheets and CSV readers open it: python3's csv
// module and gnumeric's ssconvert find the umlauts.
TEST_F(ExportFileTest, Utf8TextExportOpensInSpreadsheetReaders) {
  Entry(5, "301234567", ui::Cp("Müller GmbH"));
  Add(Call('G', 21, "0301234567", 12, 145));
  ::setenv("DIREZAR_EXPORT_ENCODING", "utf8", 1);
  ASSERT_TRUE(ExportText(';'));
  bool any = false;
  if (const std::string python = testing::PythonWith("csv"); !python.empty()) {
    any = true;
    int status = -1;
    const std::string out = testing::RunCommand(
        python +
            " -c \"import csv\nrows = list(csv.reader(open('small/VELANOX.TXT', "
            "encoding='utf-8', newline=''), delimiter=';'))\n"
            "print(rows[0][7], rows[1][8], len(rows))\" 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "Gebühr Müller GmbH 2\n");
  }
  if (testing::HaveProgram("ssconvert")) {
    any = true;
    int status = -1;
    const std::string out =
        testing::RunCommand("ssconvert small/VELANOX.TXT sheet.csv 2>&1 && cat sheet.csv", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Gebühr"), std::string::npos) << out;
    EXPECT_NE(out.find("Müller GmbH"), std::string::npos) << out;
  }
  if (!any) GTEST_SKIP() << "neither python3 nor ssconvert (gnumeric) installed";
}

}  // namespace
}  // namespace reports
