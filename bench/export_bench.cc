// The charge exports of a full store (1200 records, a directory of 400
// entries with projects) to delimited text and to dBase.
//
// Measured: the function the Extras menu calls (ExportText, ExportDbase),
// with its window and progress marks on the test console, writing the real
// file on disk in a directory below the current one: the temporary file
// beside the target, its writes, its sync, the rename over the target and
// the sync of the directory.
//
// Baseline: the same durable work for the same bytes and nothing more: the
// program's temporary file for the target, one write of the bytes the
// export produced, a sync, the rename over the target and the sync of the
// directory.
//
// Reported as the counter "ratio_to_one_write" (export time / baseline
// time), export and baseline taking turns in each iteration so that both
// see the same disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_file.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "reports/export_dbase.h"
#include "reports/export_text.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/temp_file.h"
#include "ui/test_console.h"

namespace {

using Clock = std::chrono::steady_clock;

void FillDirectory() {
  directory::ResetDirectory();
  directory::Directory& dir = directory::Dir();
  dir.LoadedParts = directory::kBothParts;
  for (int k = 1; k <= directory::kEntryCount; ++k) {
    dir.Entry(k).Number = "0" + std::to_string(30000000 + k * 7919);
    directory::SetNameText(dir.Entry(k), "Eintrag " + std::to_string(k));
    config::Cfg().EntryProject[static_cast<size_t>(k)] = static_cast<uint8_t>(k % 26);
  }
}

// A full store; every third record calls a number of the directory.
void FillStore() {
  records::ResetStore();
  for (int i = 0; i < records::MaxRecords; ++i) {
    records::ChargeRecord r;
    r.kind = "GGGKVM"[i % 6];
    r.subscriber = static_cast<uint8_t>(10 + i % 90);
    r.units = static_cast<uint16_t>(i % 40);
    r.amount = static_cast<uint32_t>(i * 13 % 5000);
    r.day = static_cast<uint8_t>(1 + i % 28);
    r.month = static_cast<uint8_t>(1 + i % 12);
    r.year = static_cast<uint8_t>(i % 2 ? 97 : 26);
    r.number = i % 3 == 0 ? "0" + std::to_string(30000000 + (1 + i % 400) * 7919)
                          : "089" + std::to_string(1000000 + i);
    uint8_t b[records::ChargeRecord::kEncodedLength];
    r.EncodeTo(b);
    records::AppendNode(b);
  }
  records::Store().FileName = "BENCH.GEB";
  records::LinkDirectory();
  records::RebuildView();
}

std::string ReadAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The baseline: the bytes written once, durably, under the target's name.
bool WriteAndSync(const std::string& target, const std::string& bytes) {
  std::string temp;
  const int fd = ui::CreateTempFileFor(target, &temp);
  if (fd < 0) return false;
  bool ok = ui::WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  ui::SyncDirectoryOf(target);
  return ok;
}

template <typename Export>
void RunExport(benchmark::State& state, Export run, const char* target) {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return;
  // On the disk of the current directory, not a /tmp that may be in memory.
  char tmpl[] = "export-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr || ::chdir(tmpl) != 0) {
    state.SkipWithError("no temporary directory");
    return;
  }
  ui::InstallTestConsole(25);  // the closing wait of 15 s passes on its fake clock
  config::ResetConfig();
  config::Cfg().Sound = false;
  FillDirectory();
  FillStore();
  if (!run()) state.SkipWithError("the export failed");
  const std::string bytes = ReadAll(target);

  double export_s = 0, write_s = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(run());
    export_s += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    if (!WriteAndSync(target, bytes)) state.SkipWithError("the baseline write failed");
    write_s += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (ReadAll(target) != bytes || !ui::TakeShownDosErrors().empty()) {
    state.SkipWithError("the export wrote other bytes or reported an error");
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["ratio_to_one_write"] = export_s / write_s;

  records::ResetStore();
  directory::ResetDirectory();
  config::ResetConfig();
  ui::TakeShownHints();
  if (::chdir(cwd) == 0) std::system((std::string("rm -rf ") + tmpl).c_str());
}

void BM_ExportText(benchmark::State& state) {
  RunExport(state, [] { return reports::ExportText(';'); }, "BENCH.TXT");
}
void BM_ExportDbase(benchmark::State& state) {
  RunExport(state, [] { return reports::ExportDbase(); }, "BENCH.DBF");
}
BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportDbase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
