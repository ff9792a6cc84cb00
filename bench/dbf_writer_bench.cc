// The dBase writer: a table of 1200 rows in the reception log's layout (11
// fields, 124 bytes a row), written row by row and field by field, set
// against writing the same file's bytes with one write. Reported as the
// counter "ratio_to_one_write".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "records/real48.h"
#include "reports/dbf_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each entry gives name, type, width and decimals. The widths add up to 123, and the deletion flag
// that starts every dBase record makes it 124 bytes a row.
std::vector<reports::DbfField> Fields() {
  return {{"TYP", 'C', 3, 0},        {"TLN", 'N', 3, 0},       {"NAME", 'C', 5, 0},
          {"ZEIT", 'C', 5, 0},       {"DATUM", 'C', 10, 0},    {"ZIEL", 'C', 25, 0},
          {"RUFNUMMER", 'C', 25, 0}, {"EINHEITEN", 'N', 6, 0}, {"DIREZAR", 'N', 8, 2},
          {"KWZ", 'N', 3, 0},        {"PROJEKT", 'C', 30, 0}};
}

// The column layout is part of a dBase header, so Fields is filled before DbfCreate. Each row is
// then opened with DbfAppendBlank before its fields are set. The values vary with the row but stay
// inside their columns: TLN runs from 21 to 90 in a width of 3.
void WriteTable(int rows) {
  reports::DbfWriter w;
  w.Fields = Fields();
  w.DbfCreate("BENCH.DBF");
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
    // At most 499 * 0.12 = 59.88, which fits the width of 8 with two decimals.
    w.DbfSetField("DIREZAR", records::Real48::FromDouble((i % 500) * 0.12));
    w.DbfSetField("KWZ", records::Real48::FromInt(104));
    w.DbfSetField("PROJEKT", "Umbau Lagerhalle");
  }
  w.DbfClose();
}

// Both files have relative names, so the change into the fresh directory must come before the
// first WriteTable. The writer's time is summed by hand because the ratio needs it as a number
// after the loop.
void BM_DbfTable(benchmark::State& state) {
  char tmpl[] = "/tmp/dbf-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr || ::chdir(tmpl) != 0) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const int rows = static_cast<int>(state.range(0));
  double writer_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    WriteTable(rows);
    writer_s += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  // The same bytes with one write (and the same sync at the end).
  std::string bytes;
  {
    // Every iteration writes the same name, so this reads back the table of the last one.
    int fd = ::open("BENCH.DBF", O_RDONLY);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    ::close(fd);
  }
  double one_s = 0;
  const int reps = 20;
  for (int i = 0; i < reps; ++i) {
    auto t0 = Clock::now();
    int fd = ::open("ONE.DBF", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) state.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
    one_s += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  // Mean time per table over mean time per single write: 30 ms against 10 ms gives 3.
  state.counters["ratio_to_one_write"] = (writer_s / static_cast<double>(state.iterations())) / (one_s / reps);
  ::unlink("BENCH.DBF");
  ::unlink("ONE.DBF");
  ::chdir("/tmp");
  ::rmdir(tmpl);
}

}  // namespace

BENCHMARK(BM_DbfTable)->Arg(1200)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
