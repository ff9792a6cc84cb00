// Small helpers of the record tests: records built field by field, charge and
// log files written from them, and a temporary working directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace records::testing {

using Bytes = std::vector<uint8_t>;

inline ChargeRecord Call(char kind, uint8_t subscriber, uint16_t units, uint32_t amount,
                         std::string number = "0301234567") {
  ChargeRecord r;
  r.kind = static_cast<uint8_t>(kind);
  r.subscriber = subscriber;
  r.units = units;
  r.amount = amount;
  r.number = std::move(number);
  r.day = 5;
  r.month = 3;
  r.year = 97;
  r.hour = 10;
  r.minute = 30;
  return r;
}

inline Bytes Encode(const ChargeRecord& r) {
  Bytes b(ChargeRecord::kEncodedLength);
  r.EncodeTo(b.data());
  return b;
}

// n records whose Units count 1, 2, 3 ... from "first", so each is recognisable.
inline Bytes Numbered(int n, int first = 1) {
  Bytes out;
  for (int i = 0; i < n; ++i) {
    Bytes b = Encode(Call('G', 21, static_cast<uint16_t>(first + i), 0));
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Units of record i (1-based) in a file's bytes.
inline int UnitsAt(const Bytes& file, int i) {
  const size_t off = static_cast<size_t>(i - 1) * ChargeRecord::kEncodedLength + 38;
  return file[off] | (file[off + 1] << 8);
}

// A fresh working directory with the test console, an empty store, the
// default filter and no hints; the old working directory comes back after.
class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    char tmpl[] = "/tmp/records-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    console_ = &ui::InstallTestConsole(25);
    // Boxes shown by earlier tests of this process are not this test's.
    ui::TakeShownHints();
    ui::TakeShownDosErrors();
    // Every box that waits gets this key: J answers yes/no questions and
    // closes error boxes.
    console_->on_idle = [this](ui::TestConsole& c) {
      // A wait that no key ends would spin here for ever: stop it loudly.
      if (++idle_calls_ > 5000) {
        std::fprintf(stderr, "endless wait:\n%s\n", c.ScreenText().c_str());
        std::abort();
      }
      c.PushKey(answer_);
    };
    ui::InitUiState();
    ui::ResetErrorHints();
    ui::SetHeapLimit(-1);
    ResetStore();
    ResetFilter();
    List() = ListPosition{};
  }
  void TearDown() override {
    ResetStore();
    ui::SetHeapLimit(-1);
    ASSERT_EQ(::chdir(old_cwd_.c_str()), 0);
    std::string cmd = "chmod -R u+w " + dir_ + " && rm -rf " + dir_;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::vector<int> Hints() { return ui::TakeShownHints(); }
  static int CountOf(const std::vector<int>& hints, int code) {
    int n = 0;
    for (int h : hints) n += h == code;
    return n;
  }

  std::string old_cwd_, dir_;
  ui::TestConsole* console_ = nullptr;
  ui::Key answer_ = 'J';
  int idle_calls_ = 0;
};

}  // namespace records::testing
