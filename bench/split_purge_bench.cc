// Purge and split of a large charge file (100,000 records, far beyond the
// store's 1200): the purge before a date, the split by month and the split
// by extension, each set against copying the same file through the same
// write path (read it whole, write it to a temporary file, sync, rename).
// Reported as the counter "ratio_to_copy" (time of the operation / time of
// the copy); "files" counts the files the operation writes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_file.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "screen/split_menu.h"
#include "ui/error_hint.h"
#include "ui/test_console.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecords = 100000;

std::vector<uint8_t> ChargeFile(int n) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(n) * records::ChargeRecord::kEncodedLength);
  for (int i = 0; i < n; ++i) {
    records::ChargeRecord r;
    r.kind = "GGGKVM"[i % 6];
    r.subscriber = static_cast<uint8_t>(10 + i % 40);
    r.units = static_cast<uint16_t>(i % 40);
    r.amount = static_cast<uint32_t>(i * 13 % 5000);
    r.day = static_cast<uint8_t>(1 + i % 28);
    r.month = static_cast<uint8_t>(1 + i / 97 % 12);
    r.year = static_cast<uint8_t>(i < n / 2 ? 97 : 126);  // half before the purge date
    r.number = "089" + std::to_string(1000000 + i);
    uint8_t b[records::ChargeRecord::kEncodedLength];
    r.EncodeTo(b);
    out.insert(out.end(), b, b + sizeof b);
  }
  return out;
}

void WriteRaw(const char* path, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// The copy the operations are measured against.
double CopySeconds(int repeats) {
  const auto start = Clock::now();
  for (int i = 0; i < repeats; ++i) {
    std::ifstream in("BENCH.GEB", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    records::ReplaceFileContents("COPY.GEB", bytes.data(), bytes.size());
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / repeats;
}

enum Operation { kPurge, kByMonth, kBySubscriber };

void BM_SplitPurge(benchmark::State& state) {
  const auto op = static_cast<Operation>(state.range(0));
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return;
  char tmpl[] = "/tmp/split-purge-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr || ::chdir(tmpl) != 0) {
    state.SkipWithError("no temporary directory");
    return;
  }
  ui::TestConsole& console = ui::InstallTestConsole(25);
  console.on_idle = [](ui::TestConsole& c) { c.PushKey(ui::kEsc); };  // hints and waits
  config::ResetConfig();
  config::InitSubscriberTable();
  config::Cfg().FastCpu = true;
  directory::ResetDirectory();
  records::ResetStore();
  records::ResetFilter();
  const std::vector<uint8_t> bytes = ChargeFile(kRecords);
  WriteRaw("BENCH.GEB", bytes);
  records::Store().FileName = "BENCH.GEB";
  screen::Split().PurgeDays = records::DayNumber(126, 1, 1);

  const double copy_s = CopySeconds(20);
  double op_s = 0;
  for (auto _ : state) {
    // The purge shortens the file: every round starts from the whole one.
    WriteRaw("BENCH.GEB", bytes);
    records::LoadChargeFile(false);
    ui::TakeShownHints();
    const auto start = Clock::now();
    switch (op) {
      case kPurge:
        screen::PurgeBeforeDate();
        break;
      case kByMonth:
        screen::SplitByMonth();
        break;
      case kBySubscriber:
        screen::SplitBySubscriber();
        break;
    }
    op_s += std::chrono::duration<double>(Clock::now() - start).count();
    ui::TakeShownHints();
  }
  state.counters["records"] = kRecords;
  state.counters["files"] = op == kPurge ? 1 : op == kByMonth ? 12 : 40;
  state.counters["ratio_to_copy"] = op_s / static_cast<double>(state.iterations()) / copy_s;

  records::ResetStore();
  config::ResetConfig();
  if (::chdir(cwd) == 0) std::system((std::string("rm -rf ") + tmpl).c_str());
}
// 0 purge before 1.1.26 (keeps half), 1 split by month, 2 split by extension.
BENCHMARK(BM_SplitPurge)->Arg(kPurge)->Arg(kByMonth)->Arg(kBySubscriber)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
