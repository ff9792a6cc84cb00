// Fetching a full charge memory (1000 records) at 4800 baud: the program's
// own dialogue (wake-up, open, fetches, confirm, close) through the real
// driver and its reader thread on a pseudo-terminal, against the memory
// simulator, which holds every frame for the time its bytes take on a
// 4800-baud line (ten bit times a byte) in both directions. The records end
// in DIREZAR.LOG, written and synced as the program does it.
// Reported as "records_per_s" and "ratio_to_line": the records fetched per
// second against the line's limit for the fetch rounds alone (each round a
// 6-byte request and a 96-byte reply of four records, back to back); the
// goal is 0.95. DIREZAR_BENCH_SHORT=1 fetches 20 records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "config/config.h"
#include "pbx/extended_memory.h"
#include "pbx/link_flags.h"
#include "pbx/serial_port.h"
#include "tools/kit_memory_sim.h"

namespace {

constexpr double kBaud = 4800;
constexpr double kMsPerByte = 10000.0 / kBaud;
int Records() { return std::getenv("DIREZAR_BENCH_SHORT") != nullptr ? 20 : 1000; }

// The memory on the master side of the pseudo-terminal, paced as the line.
void PlayMemory(int master, std::atomic<bool>* stop) {
  kitsim::KitMemorySim sim;
  sim.Fill(Records(), 0);
  char buf[512];
  while (!stop->load()) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) continue;
    const std::string reply = sim.Receive(std::string(buf, static_cast<size_t>(n)));
    const double line_ms = (static_cast<double>(n) + static_cast<double>(reply.size())) * kMsPerByte;
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(line_ms * 1000)));
    size_t done = 0;
    while (done < reply.size()) {
      const ssize_t w = ::write(master, reply.data() + done, reply.size() - done);
      if (w > 0) done += static_cast<size_t>(w);
    }
  }
}

void BM_FetchAt4800(benchmark::State& state) {
  char dir[] = "/tmp/kit_bench_XXXXXX";
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::string reason;
  auto device = pbx::OpenTtyDevice(::ptsname(master), &reason);
  if (!device) {
    state.SkipWithError(reason.c_str());
    return;
  }
  config::Working().active_port = 1;
  pbx::OpenPortOn(1, std::move(device));
  pbx::Link().OnPrinterPort = false;
  std::atomic<bool> stop{false};
  std::thread memory(PlayMemory, master, &stop);

  double seconds = 0;
  int64_t fetched = 0;
  double in_log = 0;
  for (auto _ : state) {
    ::unlink("DIREZAR.LOG");
    const auto start = std::chrono::steady_clock::now();
    const int status = pbx::FetchChargeRecords(false);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) state.SkipWithError("the fetch failed");
    fetched += Records();
    struct stat st {};
    in_log = ::stat("DIREZAR.LOG", &st) == 0 ? static_cast<double>(st.st_size) / 46 : 0;
  }
  stop = true;
  memory.join();
  pbx::ClosePort();
  ::close(master);
  ::unlink("DIREZAR.LOG");
  ::chdir("/");
  ::rmdir(dir);

  const double per_s = static_cast<double>(fetched) / seconds;
  const double line_limit = 4.0 / ((6 + 96) * kMsPerByte / 1000.0);  // records per second
  state.counters["records_in_log"] = in_log;
  state.counters["records_per_s"] = per_s;
  state.counters["line_limit_per_s"] = line_limit;
  state.counters["ratio_to_line"] = per_s / line_limit;
}
BENCHMARK(BM_FetchAt4800)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
