// The live PBX link on a pseudo-terminal: the time from the last byte of a
// call line to the record synced in the charge file and drawn; how many
// lines the link holds without loss while a modal window keeps the loop from
// reading; the highest line rate the whole path keeps up with at 115200
// baud; and the CPU the real program uses while it waits with the port open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "config/config.h"
#include "pbx/line_reader.h"
#include "pbx/reception.h"
#include "pbx/serial_port.h"
#include "records/charge_file.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "screen/list_view.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 115200;

// A call line of firmware 1 with a number of its own (62 bytes with its end).
std::string CallLine(int i) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " G  %2d | 24.12.26  08:15   0999%07d       %5d    %4d,%02d", 21 + i % 8,
                i, 1 + i % 9, 0, 12 * (1 + i % 9));
  return std::string(buf) + std::string("\n\r\0", 3);
}

std::string Number(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0999%07d", i);
  return buf;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    else {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }
}

// A working directory with a charge file of 100 calls, the settings in
// memory receiving on COM1, the main screen drawn on the test console, and
// the driver on the slave of a pseudo-terminal whose master plays the PBX.
struct LiveLink {
  std::filesystem::path dir, old_cwd;
  int master = -1;

  LiveLink() {
    char tmpl[] = "/tmp/direzar_pbx_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ResetChargeFile();
    config::Cfg() = config::DefaultConfig();
    config::Cfg().FirmwareVersion = 1;
    config::Cfg().ReceptionLog = 0;
    config::Working().active_port = 1;
    ui::InstallTestConsole(25);
    ui::InitUiState();
    ui::DrawMainFrame("Bench", "5.33");
    records::ResetStore();
    records::Store().FileName = "BENCH.GEB";
    records::LoadChargeFile(false);
    records::RebuildView();
    screen::DrawHeader();
    screen::DrawScreen();
    pbx::InitPortTable();
    pbx::ResetReception();
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    const std::string path = ::ttyname(slave);
    ::close(slave);
    std::string reason;
    auto dev = pbx::OpenTtyDevice(path, &reason);
    if (!dev) std::abort();
    pbx::OpenPortOn(1, std::move(dev));
    pbx::SetLine(1, 9600, 8, 1, 'N');
    pbx::SetRts(1, true);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~LiveLink() {
    pbx::ClosePort();
    if (master >= 0) ::close(master);
    records::ResetStore();
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
  }

  static void ResetChargeFile() {
    std::string calls;
    for (int i = 0; i < 100; ++i) {
      records::ChargeRecord r;
      r.subscriber = 21;
      r.number = "0999000" + std::to_string(100 + i);
      r.units = 1;
      uint8_t bytes[records::ChargeRecord::kEncodedLength];
      r.EncodeTo(bytes);
      calls.append(reinterpret_cast<char*>(bytes), sizeof bytes);
    }
    std::ofstream("BENCH.GEB", std::ios::binary | std::ios::trunc) << calls;
  }

  // One round of the command loop for the link: wait for the reader's
  // wake-up, take the lines, import the log, redraw.
  void Round(int wait_ms) {
    pollfd p{pbx::WakeFd(), POLLIN, 0};
    if (::poll(&p, 1, wait_ms) > 0) {
      char drain[256];
      (void)!::read(pbx::WakeFd(), drain, sizeof drain);
    }
    pbx::ReceivePendingLines();
    if (records::LogImportDue() == 0) {
      records::LogImportDue() = 1;
      if (records::PollLiveLog(false)) screen::DrawScreen();
    }
  }

  bool LastNumberIs(const std::string& number) {
    const records::ChargeStore& s = records::Store();
    return s.Count > 0 && records::NodeAt(s.Count).Number() == number;
  }
};

// From the last byte of a call line to the record in the charge file (the
// log synced, the file appended and read back) and the list drawn.
void BM_CallLineToChargeFileAndScreen(benchmark::State& state) {
  LiveLink link;
  int i = 0;
  for (auto _ : state) {
    if (records::Store().Count >= 1100) {
      state.PauseTiming();
      LiveLink::ResetChargeFile();
      records::LoadChargeFile(false);
      state.ResumeTiming();
    }
    const std::string number = Number(++i);
    WriteAll(link.master, CallLine(i));
    while (!link.LastNumberIs(number)) link.Round(1000);
  }
  state.counters["records_in_store"] = records::Store().Count;
}
BENCHMARK(BM_CallLineToChargeFileAndScreen)->Unit(benchmark::kMillisecond)->Iterations(200);

// A modal window keeps the loop from reading: the reader thread fills the
// ring, then stops; the pseudo-terminal's buffer takes the rest until the
// PBX's writes would block. The bytes held so make the line rate that a
// window open for 30 s survives without the PBX being held back; closing the
// window must then deliver every line once and in order.
void BM_ModalWindowHoldsLines(benchmark::State& state) {
  for (auto _ : state) {
    LiveLink link;
    std::string sent, rest;
    int lines = 0;
    // Fill until the writes stop being taken for 300 ms.
    auto last_progress = Clock::now();
    while (Clock::now() - last_progress < std::chrono::milliseconds(300)) {
      const std::string line = CallLine(lines);
      const ssize_t n = ::write(link.master, line.data(), line.size());
      if (n == static_cast<ssize_t>(line.size())) {
        sent += line;
        ++lines;
        last_progress = Clock::now();
      } else if (n > 0) {
        // A part of a line went in: the rest follows once there is room, as
        // from a PBX.
        sent += line;
        ++lines;
        rest = line.substr(static_cast<size_t>(n));
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    const size_t in_ring = pbx::BufferedBytes();
    const bool rts_dropped = !pbx::RtsOnLine();
    // The window closes: everything held arrives.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && !link.LastNumberIs(Number(lines - 1))) {
      if (!rest.empty()) {
        const ssize_t n = ::write(link.master, rest.data(), rest.size());
        if (n > 0) rest.erase(0, static_cast<size_t>(n));
      }
      link.Round(100);
    }
    int found = 0;
    bool in_order = true;
    const records::ChargeStore& s = records::Store();
    for (int k = 101; k <= s.Count; ++k) {
      in_order = in_order && records::NodeAt(k).Number() == Number(found);
      ++found;
    }
    state.counters["bytes_held"] = static_cast<double>(sent.size());
    state.counters["bytes_in_ring"] = static_cast<double>(in_ring);
    state.counters["rts_dropped"] = rts_dropped;
    state.counters["lines_held"] = lines;
    state.counters["lines_arrived"] = found;
    state.counters["in_order"] = in_order;
    state.counters["lines_per_s_for_30s_window"] = lines / 30.0;
  }
}
BENCHMARK(BM_ModalWindowHoldsLines)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same as a real half minute: a window stays open for 30 s while the PBX
// sends at a fixed rate (argument: lines per 10 s). Reports whether the PBX
// ever had to wait (a write not taken at once: it then holds the rest until
// the window closes) and whether every line arrived once and in order.
void BM_ModalWindowThirtySeconds(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0)) / 10.0;
  for (auto _ : state) {
    LiveLink link;
    const int total = static_cast<int>(rate * 30);
    bool pbx_waited = false;
    std::string held;  // what the PBX could not get rid of while the window was open
    int next = total;
    const auto start = Clock::now();
    for (int i = 0; i < total; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(i * 1e6 / rate)));
      const std::string line = CallLine(i);
      const ssize_t n = ::write(link.master, line.data(), line.size());
      if (n != static_cast<ssize_t>(line.size())) {
        pbx_waited = true;  // the PBX holds the rest until the line takes bytes again
        held = line.substr(n > 0 ? static_cast<size_t>(n) : 0);
        next = i + 1;
        break;
      }
    }
    std::this_thread::sleep_until(start + std::chrono::seconds(30));
    // The window closes; a PBX that had to wait sends the rest now.
    std::thread rest([&] {
      WriteAll(link.master, held);
      for (int i = next; i < total; ++i) WriteAll(link.master, CallLine(i));
    });
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && !link.LastNumberIs(Number(total - 1))) link.Round(100);
    rest.join();
    int found = 0;
    bool in_order = true;
    const records::ChargeStore& s = records::Store();
    for (int k = 101; k <= s.Count; ++k) {
      in_order = in_order && records::NodeAt(k).Number() == Number(found);
      ++found;
    }
    state.counters["lines_per_s"] = rate;
    state.counters["pbx_had_to_wait"] = pbx_waited;
    state.counters["lines_sent"] = total;
    state.counters["lines_arrived"] = found;
    state.counters["in_order"] = in_order;
  }
}
BENCHMARK(BM_ModalWindowThirtySeconds)->Arg(95)->Arg(110)->Unit(benchmark::kSecond)->Iterations(1);

// The PBX sends back to back at 115200 baud (62-byte lines, ten bits a
// byte: at most 185.8 lines per second) for 3 s while the loop takes,
// imports and draws them. Reports the rate achieved, the largest pause the
// PBX had to make (back-pressure), and whether every line arrived once.
void BM_SustainedRateAt115200(benchmark::State& state) {
  for (auto _ : state) {
    LiveLink link;
    const int total = 555;  // 3 s at the line's speed
    std::atomic<bool> done{false};
    double longest_stall_ms = 0;
    std::thread pbx([&] {
      const double per_byte_us = 1e7 / kBaud;
      const auto start = Clock::now();
      size_t bytes = 0;
      for (int i = 0; i < total; ++i) {
        const std::string line = CallLine(i);
        const auto before = Clock::now();
        WriteAll(link.master, line);
        const double stall = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
        if (stall > longest_stall_ms) longest_stall_ms = stall;
        bytes += line.size();
        std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                  static_cast<int64_t>(bytes * per_byte_us)));
      }
      done = true;
    });
    const auto start = Clock::now();
    auto deadline = start + std::chrono::seconds(30);
    while (Clock::now() < deadline && !(done && link.LastNumberIs(Number(total - 1)))) link.Round(50);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    pbx.join();
    int found = 0;
    bool in_order = true;
    const records::ChargeStore& s = records::Store();
    for (int k = 101; k <= s.Count; ++k) {
      in_order = in_order && records::NodeAt(k).Number() == Number(found);
      ++found;
    }
    state.counters["lines_sent"] = total;
    state.counters["lines_arrived"] = found;
    state.counters["in_order"] = in_order;
    state.counters["lines_per_s"] = found / secs;
    state.counters["longest_pbx_stall_ms"] = longest_stall_ms;
  }
}
BENCHMARK(BM_SustainedRateAt115200)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- The real program, idle with the port open --------------------------------------------

long long TaskCounter(pid_t pid, const char* field) {
  long long sum = 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream status(dir + "/" + e->d_name + "/status");
    std::string key;
    long long value = 0;
    while (status >> key) {
      if (key == field) {
        status >> value;
        sum += value;
        break;
      }
      status.ignore(1 << 12, '\n');
    }
  }
  ::closedir(d);
  return sum;
}

long long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string f;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15; ++i) {
    rest >> f;
    if (i == 14) utime = std::stoll(f);
    if (i == 15) stime = std::stoll(f);
  }
  return utime + stime;
}

void BM_IdleWithPortOpen(benchmark::State& state) {
  char exe[4096] = {};
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) {
    state.SkipWithError("no /proc/self/exe");
    return;
  }
  const std::string direzar = std::filesystem::path(exe).parent_path() / "direzar";
  if (!std::filesystem::exists(direzar)) {
    state.SkipWithError("direzar not built");
    return;
  }
  for (auto _ : state) {
    char tmpl[] = "/tmp/direzar_idle_XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    config::Config c = config::DefaultConfig();
    c.ComPort = 1;
    c.FirmwareVersion = 1;
    config::ConfigChecksum(c);
    std::string cfg(config::Config::kEncodedLength, '\0');
    c.EncodeTo(reinterpret_cast<uint8_t*>(cfg.data()));
    std::ofstream(dir / "DIREZAR.DAT", std::ios::binary) << cfg;
    std::ofstream(dir / "VELANOX.GEB", std::ios::binary);
    int pbx_master = -1, pbx_slave = -1;
    if (::openpty(&pbx_master, &pbx_slave, nullptr, nullptr, nullptr) != 0) std::abort();
    const std::string com1 = ::ttyname(pbx_slave);
    ::close(pbx_slave);
    winsize ws{25, 80, 0, 0};
    int term = -1;
    const pid_t pid = ::forkpty(&term, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) _exit(127);
      ::setenv("DIREZAR_COM1", com1.c_str(), 1);
      ::setenv("TERM", "xterm", 1);
      ::execl(direzar.c_str(), "direzar", "/GORTS", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The terminal's output is read so that the program never waits on it.
    auto drain = [&](int ms) {
      const auto end = Clock::now() + std::chrono::milliseconds(ms);
      while (Clock::now() < end) {
        pollfd p{term, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
          char buf[4096];
          if (::read(term, buf, sizeof buf) <= 0) break;
        }
      }
    };
    drain(1500);
    const long long ticks0 = CpuTicks(pid);
    const long long switches0 = TaskCounter(pid, "voluntary_ctxt_switches:") +
                                TaskCounter(pid, "nonvoluntary_ctxt_switches:");
    const auto t0 = Clock::now();
    drain(3000);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    const long long ticks = CpuTicks(pid) - ticks0;
    const long long switches = TaskCounter(pid, "voluntary_ctxt_switches:") +
                               TaskCounter(pid, "nonvoluntary_ctxt_switches:") - switches0;
    const long hz = ::sysconf(_SC_CLK_TCK);
    state.counters["cpu_percent"] = 100.0 * static_cast<double>(ticks) / hz / secs;
    state.counters["wakeups_per_s"] = static_cast<double>(switches) / secs;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(term);
    ::close(pbx_master);
    std::filesystem::remove_all(dir);
  }
}
BENCHMARK(BM_IdleWithPortOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
