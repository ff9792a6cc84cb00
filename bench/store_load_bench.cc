// Loading the charge store: read a charge file into the store, link every
// record to a full directory of 400 entries and rebuild the shown list, set
// against reading the same file's bytes in one go. Reported as the counter
// "ratio_to_read" (time of load + link + rebuild / time of the plain read),
// with "link_ratio_to_read" for the directory pass alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_file.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "ui/error_hint.h"
#include "ui/test_console.h"

namespace {

using Clock = std::chrono::steady_clock;

void FillDirectory() {
  directory::ResetDirectory();
  directory::Directory& dir = directory::Dir();
  dir.LoadedParts = directory::kBothParts;
  for (int k = 1; k <= directory::kEntryCount; ++k) {
    std::string number = "0" + std::to_string(30000000 + k * 7919);
    if (k > 300) number.replace(number.size() - 2, 2, "xx");  // part 2 wildcards
    dir.Entry(k).Number = number;
    directory::SetNameText(dir.Entry(k), "Eintrag " + std::to_string(k));
    if (k <= 400) config::Cfg().EntryProject[static_cast<size_t>(k)] = static_cast<uint8_t>(k % 26);
  }
}

// n records; every third one calls a number of the directory, the others
// numbers it does not know (the lookup then tries every entry).
std::vector<uint8_t> ChargeFile(int n) {
  std::vector<uint8_t> out;
  for (int i = 0; i < n; ++i) {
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
    out.insert(out.end(), b, b + sizeof b);
  }
  return out;
}

double ReadBytesSeconds(const char* path, size_t size, int repeats) {
  std::vector<uint8_t> buf(size + 1);
  const auto start = Clock::now();
  for (int i = 0; i < repeats; ++i) {
    const int fd = ::open(path, O_RDONLY);
    size_t got = 0;
    ssize_t n;
    while ((n = ::read(fd, buf.data() + got, buf.size() - got)) > 0) got += static_cast<size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(buf.data());
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / repeats;
}

void BM_LoadLinkRebuild(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return;
  char tmpl[] = "/tmp/store-load-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr || ::chdir(tmpl) != 0) {
    state.SkipWithError("no temporary directory");
    return;
  }
  ui::TestConsole& console = ui::InstallTestConsole(25);
  console.on_idle = [](ui::TestConsole& c) { c.PushKey(ui::kEsc); };  // closes the hints
  config::ResetConfig();
  config::Cfg().FastCpu = true;
  FillDirectory();
  const std::vector<uint8_t> bytes = ChargeFile(n);
  if (FILE* f = std::fopen("BENCH.GEB", "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  records::ResetStore();
  records::ResetFilter();
  records::Store().FileName = "BENCH.GEB";

  const double read_s = ReadBytesSeconds("BENCH.GEB", bytes.size(), 2000);
  double load_s = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    records::LoadChargeFile(false);
    records::RebuildView();
    load_s += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(records::Store().Total);
    ui::TakeShownHints();
  }
  // The directory pass alone, to show which share of the load it takes.
  const auto link_start = Clock::now();
  for (int i = 0; i < 20; ++i) records::LinkDirectory();
  const double link_s = std::chrono::duration<double>(Clock::now() - link_start).count() / 20;
  state.counters["records"] = records::Store().Count;
  state.counters["link_ratio_to_read"] = link_s / read_s;
  state.counters["ratio_to_read"] = load_s / static_cast<double>(state.iterations()) / read_s;

  records::ResetStore();
  directory::ResetDirectory();
  config::ResetConfig();
  if (::chdir(cwd) == 0) std::system((std::string("rm -rf ") + tmpl).c_str());
}
// 1140 records fill the store just below its limit; 1200 fill it, with the
// occupancy hints that loading a full store shows.
BENCHMARK(BM_LoadLinkRebuild)->Arg(1140)->Arg(1200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
