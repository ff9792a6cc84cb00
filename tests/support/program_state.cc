#include "tests/support/program_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "config/command_line.h"
#include "config/config.h"
#include "config/config_file.h"
#include "directory/directory.h"
#include "directory/caller_list.h"
#include "pbx/extended_memory.h"
#include "pbx/link_flags.h"
#include "pbx/reception.h"
#include "pbx/reception_log.h"
#include "pbx/serial_port.h"
#include "records/charge_file.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "reports/printer.h"
#include "screen/list_view.h"
#include "screen/loop_state.h"
#include "screen/split_menu.h"
#include "ui/console.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/input_window.h"
#include "ui/platform.h"
#include "ui/screen.h"
#include "ui/window.h"

extern char** environ;

namespace testsupport {
namespace {

using Environment = std::map<std::string, std::string>;

Environment ReadEnvironment() {
  Environment env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq == nullptr) continue;
    env.emplace(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));
  }
  return env;
}

// Taken before main, that is before any test ran.
struct StartState {
  std::string cwd;
  Environment env;
  StartState() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) != nullptr) cwd = buf;
    env = ReadEnvironment();
  }
};

const StartState& Start() {
  static const StartState state;
  return state;
}

void RestoreEnvironment() {
  const Environment& start = Start().env;
  for (const auto& [name, value] : ReadEnvironment()) {
    if (start.find(name) == start.end()) ::unsetenv(name.c_str());
  }
  for (const auto& [name, value] : start) {
    const char* now = ::getenv(name.c_str());
    if (now == nullptr || value != now) ::setenv(name.c_str(), value.c_str(), 1);
  }
}

class ResetAroundEachTest : public ::testing::EmptyTestEventListener {
 public:
  // Runs before the fixture is built and after it is gone.
  void OnTestStart(const ::testing::TestInfo&) override { ResetProgramState(); }
  void OnTestEnd(const ::testing::TestInfo&) override { ResetProgramState(); }
};

[[maybe_unused]] const bool g_registered = [] {
  Start();
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetAroundEachTest);
  return true;
}();

}  // namespace

void ResetProgramState() {
  // Platform: no console (as before the program opens one), an empty screen,
  // no keys, no mouse, the process ends on ShutdownScreen.
  ui::SetConsole(nullptr);
  ui::ResetScreen(25);
  ui::ResetInput();
  ui::DetectHost();
  ui::SetExitHandler(nullptr);

  // Windows, the saved-screen stack and the input history (its slot numbers
  // live in UiState, so after InitUiState).
  ui::InitUiState();
  ui::ResetInputHistory();

  // Hints, DOS boxes and the heap. The store and the directory give their
  // blocks back before the limit is lifted.
  ui::ResetErrorHints();
  (void)ui::TakeShownDosErrors();
  ui::SetIoErrorTextSource(nullptr);
  ui::SetReceivedLineSource(nullptr);
  records::ResetStore();
  directory::ResetDirectory();
  ui::SetHeapLimit(-1);

  // Records, the filter and the list position.
  records::ResetFilter();
  records::List() = records::ListPosition{};
  records::SetImportWriteFault(0);
  records::ForgetShownImportError();
  records::SetImportCrashPoint(0);
  records::SetLogQuietRules(0, 0);  // logs written by a test are complete at once

  // The printer channel (closed, no echo error waiting).
  reports::ResetPrinter();
  pbx::ResetReceptionLog();

  // Configuration and command line.
  config::ResetConfig();
  config::ResetOptions();
  config::SetConfigFilePath("DIREZAR.DAT");
  config::SetFilterLink({});

  // Main screen.
  screen::ResetView();
  screen::ResetLoopState();
  screen::ResetSplitState();
  directory::ResetCallerList();
  pbx::ResetExtendedMemory();
  pbx::ResetLinkFlags();
  pbx::InitPortTable();
  pbx::ResetReception();

  // Process.
  if (!Start().cwd.empty()) (void)::chdir(Start().cwd.c_str());
  RestoreEnvironment();
}

}  // namespace testsupport
