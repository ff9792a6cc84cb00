// The dBase writer: a table of 1200 rows in the reception log's layout (11
// fields, 124 bytes a row), written row by row and field by field through
// DbfReplace ... DbfClose, the path of the exports: a temporary file beside
// the target written in large blocks, synced, renamed over the target, the
// directory synced. All in a directory below the current one (on its disk,
// not a /tmp that may be in memory).
//
// Baseline: the same durable work for the same bytes and nothing more: the
// program's temporary file for the target, one write, a sync, the rename and
// the directory's sync.
//
// Reported as the counter "ratio_to_one_write" (writer time / baseline
// time), writer and baseline taking turns in each iteration.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "records/real48.h"
#include "reports/dbf_writer.h"
#include "ui/temp_file.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTarget = "BENCH.DBF";

// Each entry gives name, type, width and decimals. The widths add up to 123, and the deletion flag
// that starts every dBase record makes it 124 bytes a row.
std::vector<reports::DbfField> Fields() {
  return {{"TYP", 'C', 3, 0},        {"TLN", 'N', 3, 0},       {"NAME", 'C', 5, 0},
          {"ZEIT", 'C', 5, 0},       {"DATUM", 'C', 10, 0},    {"ZIEL", 'C', 25, 0},
          {"RUFNUMMER", 'C', 25, 0}, {"EINHEITEN", 'N', 6, 0}, {"DIREZAR", 'N', 8, 2},
          {"KWZ", 'N', 3, 0},        {"PROJEKT", 'C', 30, 0}};
}

bool WriteTable(int rows) {
  reports::DbfWriter w;
  w.Fields = Fields();
  if (!w.DbfReplace(kTarget)) return false;
  for (int i = 0; i < rows; ++i) {
    w.DbfAppendBlank();
    w.DbfSetField("TYP", "G");
    w.DbfSetField("TLN", records::Real48::FromInt(21 + i % 70));
    w.DbfSetField("NAME", "Chef");
    w.DbfSetField("ZEIT", "10:30");
    w.DbfSetField("DATUM", "05.03.26");
    w.DbfSetField("ZIEL", "Stadtwerke Musterstadt");
    w.DbfSetField("RUFNUMMER", "0999" + std::to_string(5550000 + i));
    w.DbfSetField("EINHEITEN", records::Real48::FromInt(i % 500));
    w.DbfSetField("DIREZAR", records::Real48::FromDouble((i % 500) * 0.12));
    w.DbfSetField("KWZ", records::Real48::FromInt(104));
    w.DbfSetField("PROJEKT", "Umbau Lagerhalle");
  }
  return w.DbfClose();
}

// The baseline: the bytes written once, durably, under the target's name.
bool WriteOnce(const std::string& bytes) {
  std::string temp;
  const int fd = ui::CreateTempFileFor(kTarget, &temp);
  if (fd < 0) return false;
  bool ok = ui::WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), kTarget) == 0;
  if (!ok) ::unlink(temp.c_str());
  ui::SyncDirectoryOf(kTarget);
  return ok;
}

std::string ReadAll(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void BM_DbfReplace(benchmark::State& state) {
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return;
  char tmpl[] = "dbf-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr || ::chdir(tmpl) != 0) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const int rows = static_cast<int>(state.range(0));
  if (!WriteTable(rows)) state.SkipWithError("the writer failed");
  const std::string bytes = ReadAll(kTarget);
  double writer_s = 0, one_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!WriteTable(rows)) state.SkipWithError("the writer failed");
    writer_s += std::chrono::duration<double>(Clock::now() - t0).count();
    t0 = Clock::now();
    if (!WriteOnce(bytes)) state.SkipWithError("the baseline write failed");
    one_s += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["ratio_to_one_write"] = writer_s / one_s;
  if (::chdir(cwd) == 0) std::system((std::string("rm -rf ") + tmpl).c_str());
}

}  // namespace

BENCHMARK(BM_DbfReplace)->Arg(1200)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
