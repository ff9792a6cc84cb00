// A fresh working directory for the report tests, with the test console
// answering every wait, and helpers to read files and run peer programs.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "ui/console.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace reports::testing {

// Fills the store with n outgoing calls of extension 21 on 5.3.2026 at
// 10:30: call i has i units costing "cents_per_unit" each and the number
// "prefix" followed by i. The view is rebuilt.
inline void FillCalls(int n, uint32_t cents_per_unit, const std::string& prefix) {
  for (int i = 1; i <= n; ++i) {
    records::ChargeRecord r;
    r.kind = 'G';
    r.subscriber = 21;
    r.units = static_cast<uint16_t>(i);
    r.amount = static_cast<uint32_t>(cents_per_unit * static_cast<uint32_t>(i));
    r.number = prefix + std::to_string(i);
    r.day = 5;
    r.month = 3;
    r.year = 126;
    r.hour = 10;
    r.minute = 30;
    uint8_t bytes[records::ChargeRecord::kEncodedLength];
    r.EncodeTo(bytes);
    ASSERT_NE(records::AppendNode(bytes), nullptr);
  }
  records::RebuildView();
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Output of a shell command (stdout), and its exit status in *status.
inline std::string RunCommand(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  if (status != nullptr) *status = rc;
  return out;
}

inline bool HaveProgram(const std::string& name) {
  int status = 0;
  RunCommand("command -v " + name + " >/dev/null 2>&1", &status);
  return status == 0;
}

// The Debian python3 with its dist-packages (python3-dbf), not a shim first
// in PATH.
inline bool HavePythonDbf() {
  int status = 0;
  RunCommand("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1", &status);
  return status == 0;
}

class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    char tmpl[] = "/tmp/reports-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    console_ = &ui::InstallTestConsole(25);
    ui::TakeShownHints();
    ui::TakeShownDosErrors();
    console_->on_idle = [this](ui::TestConsole& c) {
      if (++idle_calls_ > 5000) {
        std::fprintf(stderr, "endless wait:\n%s\n", c.ScreenText().c_str());
        std::abort();
      }
      if (!keys_.empty()) {
        c.PushKey(static_cast<ui::Key>(static_cast<unsigned char>(keys_.front())));
        keys_.erase(0, 1);
      } else {
        c.PushKey(ui::Key{13});
      }
    };
    ui::InitUiState();
    ui::ResetErrorHints();
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(old_cwd_.c_str()), 0);
    std::string cmd = "chmod -R u+w " + dir_ + " && rm -rf " + dir_;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string old_cwd_, dir_;
  ui::TestConsole* console_ = nullptr;
  std::string keys_;  // typed one by one when a wait finds no key; Enter after them
  int idle_calls_ = 0;
};

}  // namespace reports::testing
