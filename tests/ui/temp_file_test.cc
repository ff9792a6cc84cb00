#include "ui/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_file.h"
#include "directory/directory.h"
#include "directory/directory_file.h"
#include "records/charge_file.h"
#include "records/charge_store.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace {
// Runs just before every rename(2) of this test binary while set: the moment
// at which a rewrite puts its temporary file in place.
std::function<void(const char* from)> g_before_rename;
}  // namespace

// The test binary's own rename: the hook above, then the real call.
extern "C" int rename(const char* from, const char* to) noexcept {
  if (g_before_rename) g_before_rename(from);
  return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace ui {
namespace {

directory::DirectorySettings FileSettings() {
  return {config::Cfg().PbxType, config::Cfg().Sound};
}

class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/temp-file-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const std::string& n : Names()) {
      const std::string p = dir_ + "/" + n;
      if (::rmdir(p.c_str()) != 0) ::unlink(p.c_str());
    }
    ::rmdir(dir_.c_str());
  }
  void Touch(const std::string& name) { std::ofstream(dir_ + "/" + name) << "x"; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir_.c_str());
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};

// A temporary file becomes the file it replaces: in a directory shared by a
// group it must already have the mode a newly created file gets (0666 less
// the umask), not the private 0600 of mkstemp.
TEST_F(TempFileTest, TemporaryFileGetsTheModeTheUmaskLeaves) {
  for (const mode_t mask : {mode_t{002}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    std::string temp;
    const mode_t old = ::umask(mask);
    const int fd = CreateTempFileFor(dir_ + "/VELANOX.GEB", &temp);
    ::umask(old);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(IsOwnTempName(temp.substr(temp.rfind('/') + 1))) << temp;
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    ::unlink(temp.c_str());
    ::close(fd);
  }
}

// A rewrite killed before its rename left its temporary file for ever; only
// the program's own temporary names may be removed, never a user's file that
// merely looks alike, nor the file of a rewrite still running.
TEST_F(TempFileTest, StaleTemporaryFilesAreRemovedAndLookalikesStay) {
  const std::vector<std::string> stale = {
      ".VELANOX.GEB.direzar-tmp-a1B2c3",
      ".DIREZAR.DAT.direzar-tmp-Zz0099",
      ".DIREZAR.KWZ.direzar-tmp-qwerty",
  };
  const std::vector<std::string> kept = {
      "VELANOX.GEB.direzar-tmp-a1B2c3",    // not hidden
      ".VELANOX.GEB.direzar-tmp-a1B2c",    // five characters
      ".VELANOX.GEB.direzar-tmp-a1B2c3.x", // something behind
      ".VELANOX.GEB.direzar-tmp-a1B2-3",   // not a letter or digit
      ".VELANOX.GEB.direzar-temp-a1B2c3",
      ".direzar-tmp-a1B2c3",               // no name before the marker
      "DIREZAR.DAT.a1B2c3",                // mkstemp beside the name
      ".direzar-import",                   // an import's intent is no temporary file
      ".DIREZAR.LOG.direzar-importing",    // nor is a log being imported
      "VELANOX.GEB",
  };
  for (const std::string& n : stale) Touch(n);
  for (const std::string& n : kept) Touch(n);
  ASSERT_EQ(::mkdir((dir_ + "/.A.direzar-tmp-dir123").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("VELANOX.GEB", (dir_ + "/.B.direzar-tmp-lnk123").c_str()), 0);
  // A rewrite under way in another program holds its temporary file.
  std::string running;
  const int fd = CreateTempFileFor(dir_ + "/KIT.GEB", &running);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(IsOwnTempName(running.substr(running.rfind('/') + 1))) << running;

  EXPECT_EQ(RemoveStaleTempFiles(dir_), 3);
  std::vector<std::string> expected = kept;
  expected.push_back(".A.direzar-tmp-dir123");
  expected.push_back(".B.direzar-tmp-lnk123");
  expected.push_back(running.substr(running.rfind('/') + 1));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);

  ::close(fd);  // the writer is gone: now its file is stale too
  EXPECT_EQ(RemoveStaleTempFiles(dir_), 1);
}

// Every file rewritten whole goes through a temporary name of that shape, and
// none is left after the rewrite.
TEST_F(TempFileTest, RewritesLeaveNoTemporaryFile) {
  const std::string gebfile = dir_ + "/ABC.GEB";
  const uint8_t bytes[46] = {'A', 'G', 21};
  ASSERT_EQ(records::ReplaceFileContents(gebfile, bytes, sizeof bytes), 0);
  config::ResetConfig();
  config::SetConfigFilePath(dir_ + "/DIREZAR.DAT");
  EXPECT_TRUE(config::SaveConfig());
  config::SetConfigFilePath("DIREZAR.DAT");
  EXPECT_EQ(Names(), (std::vector<std::string>{"ABC.GEB", "DIREZAR.DAT"}));
}

// A file rewritten whole is its temporary file renamed: a new one has the
// mode the umask leaves, one it replaces keeps its own.
TEST_F(TempFileTest, RewritesGiveANewFileTheUmasksModeAndKeepAnOldOnes) {
  const uint8_t record[46] = {'A', 'G', 21};
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> rewrite;
  } cases[] = {
      {"ABC.GEB",
       [&](const std::string& path) {
         return records::ReplaceFileContents(path, record, sizeof record) == 0;
       }},
      {"DIREZAR.DAT",
       [](const std::string& path) {
         config::ResetConfig();
         config::SetConfigFilePath(path);
         const bool saved = config::SaveConfig();
         config::SetConfigFilePath("DIREZAR.DAT");
         return saved;
       }},
  };
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  const mode_t old_mask = ::umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/" + c.name;
    EXPECT_TRUE(c.rewrite(path));
    EXPECT_EQ(mode_of(path), 0640u);
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    EXPECT_TRUE(c.rewrite(path));
    EXPECT_EQ(mode_of(path), 0604u);
  }
  ::umask(old_mask);
}

// A second direzar started in the same directory clears up stale temporary
// files. The writers let go of their lock when they closed the temporary file,
// before renaming it into place: a clean-up at that moment took the finished
// file for a stale one and removed it, and the rewrite (a settings save at
// quit, say) failed and its changes were lost. The lock must last until the
// rename.
TEST_F(TempFileTest, CleanUpOfAnotherProgramLeavesARewriteAtItsRenameAlone) {
  char* cwd = ::get_current_dir_name();
  const std::string old_cwd = cwd;
  ::free(cwd);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  InstallTestConsole().on_idle = [](TestConsole& c) { c.PushKey('J'); };
  InitUiState();
  Ui().sound = false;
  config::ResetConfig();
  config::Cfg().Sound = false;
  directory::ResetDirectory();
  const uint8_t record[46] = {'A', 'G', 21};
  struct Case {
    const char* what;
    std::function<bool()> rewrite;
    std::vector<std::string> files;
  } cases[] = {
      {"charge file",
       [&] { return records::ReplaceFileContents("ABC.GEB", record, sizeof record) == 0; },
       {"ABC.GEB"}},
      {"settings",
       [] {
         config::SetConfigFilePath("DIREZAR.DAT");
         return config::SaveConfig();
       },
       {"DIREZAR.DAT"}},
      {"directory",
       [] {
         directory::Dir().DirectoryBaseName = "DIREZAR";
         directory::Dir().Part1Changed = directory::Dir().Part2Changed = true;
         directory::SaveDirectory(FileSettings());
         return !directory::Dir().Part1Changed && !directory::Dir().Part2Changed;
       },
       {"DIREZAR.KW2", "DIREZAR.KWZ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int removed = 0;
    g_before_rename = [&](const char*) { removed += RemoveStaleTempFiles("."); };
    const bool ok = c.rewrite();
    g_before_rename = nullptr;
    EXPECT_TRUE(ok);
    EXPECT_EQ(removed, 0);
    for (const std::string& f : c.files) {
      struct stat st;
      EXPECT_EQ(::stat(f.c_str(), &st), 0) << f;
    }
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"ABC.GEB", "DIREZAR.DAT", "DIREZAR.KW2", "DIREZAR.KWZ"}));
  directory::ResetDirectory();
  config::ResetConfig();
  ASSERT_EQ(::chdir(old_cwd.c_str()), 0);
}

}  // namespace
}  // namespace ui
