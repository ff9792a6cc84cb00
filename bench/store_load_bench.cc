// The reload of a nearly full store after a received call, as the running
// program does it.
//
// Measured: direzar's own binary runs on a pseudo-terminal
// (bench/process_harness.h) with its files on disk: a charge file of 1139
// records (just below the limit, so the start-up shows no hint), a full
// directory of 400 entries and DIREZAR.DAT receiving on COM1, a second
// pseudo-terminal where this benchmark plays the PBX. Nobody presses a key.
// Three call lines are sent one after the other at 9600 baud; the store then
// grows over its limit to 1140, 1141 and 1142 records. For each call the
// time runs from its line's last byte until the call is drawn on the
// terminal: the reception writes it to DIREZAR.LOG, the import appends it to
// the charge file, the store is read again whole (with its occupancy check),
// linked to the directory and priced, and the list drawn. Any wait on the way
// (a hint that waits 15 s for a key) counts.
// Baseline: the same durable work for one record and nothing more, done
// here on the same disk (bench::DurableWorkOfOneCall: the log's write and
// sync, the intent's, the claim, the charge file's append and sync, the
// deletions, with the directory syncs the import does).
// "ratio_to_baseline" is the mean time per call / baseline time; "ms_per_call"
// the mean time per call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_harness.h"
#include "config/config.h"
#include "directory/directory.h"
#include "directory/directory_file.h"
#include "records/charge_record.h"

namespace {

constexpr int kBaseRecords = 1139;
constexpr int kCalls = 3;
constexpr int kBaud = 9600;

std::string Encoded(const records::ChargeRecord& r) {
  uint8_t b[records::ChargeRecord::kEncodedLength];
  r.EncodeTo(b);
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// Each call's number differs from every other number drawn at every digit,
// so its whole row is rewritten and its digits reach the terminal together.
std::string CallNumber(int i) { return std::string(10, static_cast<char>('0' + i)); }

// The files of the working directory: old records call "0000000000", which
// the directory knows; the directory's other numbers are unknown to the calls.
void WriteFiles(const std::filesystem::path& dir) {
  std::string calls;
  for (int i = 0; i < kBaseRecords; ++i) {
    records::ChargeRecord r;
    r.kind = 'G';
    r.subscriber = static_cast<uint8_t>(21 + i % 8);
    r.day = static_cast<uint8_t>(1 + i % 28);
    r.month = 3;
    r.year = 26;
    r.hour = static_cast<uint8_t>(8 + i % 10);
    r.minute = static_cast<uint8_t>(i % 60);
    r.number = CallNumber(0);
    r.units = static_cast<uint16_t>(1 + i % 30);
    r.amount = r.units * 12u;
    calls += Encoded(r);
  }
  bench::WriteBytes(dir / "VELANOX.GEB", calls);
  directory::Directory d;
  d.KwzHeader = directory::KwzHeaderFor(0);
  for (int k = 1; k <= directory::kEntryCount; ++k) {
    d.Entry(k).Number = k == 1 ? CallNumber(0) : "0999" + std::to_string(100000 + k);
    directory::SetNameText(d.Entry(k), "Teilnehmer Nummer " + std::to_string(k));
  }
  bench::WriteBytes(dir / "DIREZAR.KWZ", directory::EncodeKwz(d, false));
  bench::WriteBytes(dir / "DIREZAR.KW2", directory::EncodeKw2(d));
  config::Config c = config::DefaultConfig();
  c.HiRes = false;
  c.ComPort = 1;
  c.FirmwareVersion = 1;
  c.BaudRate = kBaud;
  c.NumberAssignment = false;  // the list shows the numbers themselves
  config::ConfigChecksum(c);
  std::string cfg(config::Config::kEncodedLength, '\0');
  c.EncodeTo(reinterpret_cast<uint8_t*>(cfg.data()));
  bench::WriteBytes(dir / "DIREZAR.DAT", cfg);
}

// A printer-port call line of firmware 1: type G, extension 23, the number,
// i units for i * 12 Pfennig; ended by LF CR NUL.
std::string CallLine(int i) {
  std::string line(61, ' ');
  auto put = [&](size_t col, const std::string& text) { line.replace(col - 1, text.size(), text); };
  char buf[16];
  put(2, "G");
  put(4, " 23");
  put(8, "|");
  put(10, "24.12.26");
  std::snprintf(buf, sizeof buf, "08:%02d", i);
  put(20, buf);
  put(28, CallNumber(i));
  std::snprintf(buf, sizeof buf, "%5d", i);
  put(46, buf);
  std::snprintf(buf, sizeof buf, "%4d,%02d", i * 12 / 100, i * 12 % 100);
  put(55, buf);
  return line + std::string("\n\r\0", 3);
}

// Writes the line at the pace of the line's baud rate (10 bits a byte).
void SendPaced(int fd, const std::string& bytes) {
  const bench::Clock::time_point start = bench::Clock::now();
  const double byte_s = 10.0 / kBaud;
  for (size_t k = 0; k < bytes.size(); k += 8) {
    const auto due = start + std::chrono::duration_cast<bench::Clock::duration>(
                                 std::chrono::duration<double>(static_cast<double>(k) * byte_s));
    std::this_thread::sleep_until(due);
    const size_t n = std::min<size_t>(8, bytes.size() - k);
    if (::write(fd, bytes.data() + k, n) < 0) return;
  }
}

void BM_ReloadAfterACall(benchmark::State& state) {
  const std::string program = bench::DirezarProgram();
  if (program.empty()) {
    state.SkipWithError("direzar not built");
    return;
  }
  double total_s = 0;
  int calls = 0;
  bool complete = true;
  double baseline_s = 0;
  for (auto _ : state) {
    bench::Scratch work{"store-load-bench"};
    WriteFiles(work.dir);
    // The baseline on the same disk, in a directory the program does not
    // look into.
    const std::filesystem::path base_dir = work.dir / "baseline";
    std::filesystem::create_directory(base_dir);
    std::vector<double> base;
    for (int i = 0; i < 21; ++i) {
      const bench::Clock::time_point t = bench::Clock::now();
      if (!bench::DurableWorkOfOneCall(base_dir)) {
        state.SkipWithError("the baseline's durable work failed");
        return;
      }
      base.push_back(bench::SecondsSince(t));
    }
    std::sort(base.begin(), base.end());
    baseline_s = base[base.size() / 2];

    bench::PbxLine line;
    bench::ProgramOnTerminal direzar(work.dir, {program, "/GORTS"}, {{"DIREZAR_COM1", line.slave_path}});
    if (!direzar.WaitFor("onfig..", 60 * 1000)) complete = false;
    for (int i = 1; i <= kCalls && complete; ++i) {
      SendPaced(line.master, CallLine(i));
      const bench::Clock::time_point last_byte = bench::Clock::now();
      // Before a fix of the hints three calls could wait 6 x 15 s.
      if (!direzar.WaitFor(CallNumber(i), 200 * 1000)) {
        complete = false;
        break;
      }
      total_s += bench::SecondsSince(last_byte);
      ++calls;
    }
  }
  if (!complete || calls == 0) {
    state.SkipWithError("a call was not drawn");
    return;
  }
  const double per_call = total_s / calls;
  state.counters["records_after"] = kBaseRecords + kCalls;
  state.counters["ms_per_call"] = per_call * 1000;
  state.counters["baseline_ms"] = baseline_s * 1000;
  state.counters["ratio_to_baseline"] = per_call / baseline_s;
}
BENCHMARK(BM_ReloadAfterACall)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
