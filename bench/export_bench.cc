// The charge exports of a full store (1200 records, a directory of 400
// entries with projects) to delimited text and to dBase, each set against
// writing the same file's bytes with one write(). Reported as the counter
// "ratio_to_one_write" (time of the export, window and progress marks
// included / time of create + one write + close of its bytes).
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
#include "ui/error_hint.h"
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

double OneWriteSeconds(const std::string& bytes, int repeats) {
  const auto start = Clock::now();
  for (int i = 0; i < repeats; ++i) {
    const int fd = ::open("ONE.OUT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / repeats;
}

template <typename Export>
void RunExport(benchmark::State& state, Export run, const char* target) {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return;
  char tmpl[] = "/tmp/export-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr || ::chdir(tmpl) != 0) {
    state.SkipWithError("no temporary directory");
    return;
  }
  ui::InstallTestConsole(25);  // the closing wait of 15 s passes on its fake clock
  config::ResetConfig();
  config::Cfg().Sound = false;
  FillDirectory();
  FillStore();

  double export_s = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(run());
    export_s += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const std::string bytes = ReadAll(target);
  const double write_s = OneWriteSeconds(bytes, 200);
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["ratio_to_one_write"] =
      export_s / static_cast<double>(state.iterations()) / write_s;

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
