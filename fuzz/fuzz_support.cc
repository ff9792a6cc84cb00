/*
 * Gives each fuzz input a clean start within one process. FreshRun resets the program state,
 * installs the console and the exit handler, then empties the shared temporary directory and
 * enters it. PutFile, GetFile, FileExists and Listing work on names relative to it, so FreshRun
 * has to come first. WorkDir makes the directory on first use and registers its removal.
 */
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/program_state.h"
#include "ui/keys.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace fuzzing {
namespace {

void RemoveWorkDir();

// A plain array, so it still holds the name while the exit handler runs.
const char* WorkDir() {
  static char dir[] = "/tmp/direzar_fuzzXXXXXX";
  // Runs once per process, so all inputs share one directory. mkdtemp writes the final name into
  // dir itself, which therefore must be writable.
  static const bool made = [] {
    if (::mkdtemp(dir) == nullptr) Fail("no temporary directory");
    std::atexit(RemoveWorkDir);
    return true;
  }();
  (void)made;
  return dir;
}

void EmptyDirectory(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return;
  // Names are collected first, so nothing is removed while readdir still walks the directory.
  // unlink removes files, not subdirectories.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : names) ::unlink((path + "/" + name).c_str());
}

[[noreturn]] void ThrowExit(int code) { throw ProgramExit{code}; }

// Removes the directory when the process ends normally (registered when the
// directory is made, so it runs while the name still exists).
void RemoveWorkDir() {
  EmptyDirectory(WorkDir());
  ::rmdir(WorkDir());
}

}  // namespace

void FreshRun() {
  testsupport::ResetProgramState();
  ui::TestConsole& console = ui::InstallTestConsole(25);
  console.on_idle = [](ui::TestConsole& c) { c.PushKey(ui::kEsc); };
  ui::SetExitHandler(ThrowExit);
  EmptyDirectory(WorkDir());
  if (::chdir(WorkDir()) != 0) Fail("chdir");
}

void PutFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write a fixture file");
}

// A missing file gives an empty string, just like an empty one; FileExists tells them apart.
std::string GetFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

std::string Listing() {
  DIR* d = ::opendir(".");
  std::vector<std::string> names;
  if (d != nullptr) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : "/") + n;
  return joined;
}

}  // namespace fuzzing
