// The test bed of the exports and analyses: the reports' working directory
// and console, records put straight into the store, a small directory, and a
// python3 for the peers that read the files this system writes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <string>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_file.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "tests/reports/report_fixture.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/keys.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace reports::testing {

inline records::ChargeRecord Call(char kind, uint8_t subscriber, std::string number, uint16_t units,
                                  uint32_t amount) {
  records::ChargeRecord r;
  r.kind = static_cast<uint8_t>(kind);
  r.subscriber = subscriber;
  r.number = std::move(number);
  r.units = units;
  r.amount = amount;
  r.day = 5;
  r.month = 3;
  r.year = 97;
  r.hour = 10;
  r.minute = 30;
  return r;
}

// A python3 that can import "module" ("" when none can): the one on the path
// first, then Debian's own, where the python3-* packages install.
inline std::string PythonWith(const std::string& module) {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    int status = -1;
    RunCommand(std::string(python) + " -c 'import " + module + "' >/dev/null 2>&1", &status);
    if (status == 0) return python;
  }
  return "";
}

// Runs "run" while no file of this process may grow beyond "bytes": writes
// past that fail as on a full disk (EFBIG, reported as ENOSPC is).
inline bool WithFileSizeLimit(rlim_t bytes, const std::function<bool()>& run) {
  struct rlimit old {};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  limit.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool ran = run();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  return ran;
}

class ExportTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    config::Cfg().Sound = false;
    records::Store().FileName = "VELANOX.GEB";
  }
  void TearDown() override {
    records::ResetStore();
    ReportsTest::TearDown();
  }

  // Appends a record to the store, links it to the directory and rebuilds
  // the shown list.
  records::ChargeNode& Add(const records::ChargeRecord& r) {
    uint8_t bytes[records::ChargeRecord::kEncodedLength];
    r.EncodeTo(bytes);
    records::ChargeNode* node = records::AppendNode(bytes);
    EXPECT_NE(node, nullptr);
    records::LinkDirectory();
    records::RebuildView();
    return *node;
  }

  // Directory entry k with number and name; part 1 usable (and part 2 with "both").
  static void Entry(int k, const std::string& number, const std::string& name_cp437) {
    directory::Dir().Entry(k).Number = number;
    directory::SetNameText(directory::Dir().Entry(k), name_cp437);
  }
  static void UseDirectory(int loaded_parts, const std::string& base = "DIREZAR") {
    directory::Dir().LoadedParts = loaded_parts;
    directory::Dir().DirectoryBaseName = base;
  }

};

}  // namespace reports::testing
