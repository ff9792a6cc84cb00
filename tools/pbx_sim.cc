// A PBX on a pseudo-terminal: it prints what the PBX's printer port prints
// (call lines, sums, notices, memory dumps, of firmware 1 and 2) and the
// faults real lines have (garbage, over-long lines, missing terminators, NUL
// padding, escape sequences, silence), paced at the line's baud rate.
//
//   pbx_sim [--link PATH] [--baud N] [--fw 1|2] [--every SECONDS]
//           [--scenario FILE|-] [-e "COMMAND; COMMAND"] [--sent FILE]
//           [--tcp PORT | --rfc2217 PORT] [--cts 0|1]
//
// It prints the slave's path on stdout (and makes PATH a symbolic link to it
// with --link). With --tcp or --rfc2217 it serves on 127.0.0.1:PORT instead
// (0: a free port) and prints the address to use ("rfc2217://127.0.0.1:N");
// as an RFC 2217 device server it sends only while the PC holds RTS up, as
// a PBX waits for its printer (tools/net_line.h). Without a scenario and without --every it sends one call
// every 5 seconds for ever. Scenario commands, one per line (# comments):
//
//   call G|K|V EXT NUMBER [UNITS [AMOUNT]]   a call line; EXT 10-99 or AVA
//   burst N                                  N outgoing calls back to back,
//                                            numbers 0999100000+i
//   sum EXT UNITS AMOUNT                     the answer to #81nn
//   syssum UNITS AMOUNT                      the answer to #83
//   notice TEXT                              "Achtung ! TEXT"
//   dump N                                   a memory dump: header and N records
//   status                                   the ignored status lines
//   raw TEXT                                 TEXT with \n \r \0 \e \xNN escapes, as it is
//   garbage N                                N random bytes and a line end
//   long N                                   a line of N bytes, then a line end
//   half TEXT                                TEXT without its line end
//   nul N                                    N NUL bytes
//   escape                                   a line with terminal escape sequences
//   e6                                       firmware 2: the lone E6 byte
//   fw 1|2                                   firmware of the lines that follow
//   baud N                                   pacing of the bytes that follow
//   wait MS                                  silence
//   every SECONDS                            random calls from now on, for ever
//   quit                                     end (also the end of the scenario)
//   numbered FIRST COUNT GAP_MS              COUNT outgoing calls numbered
//                                            0999000000+FIRST.., GAP_MS apart
//   cts 0|1                                  CTS as the device server reports it
//   lineerror parity|framing|overrun         a line error (RFC 2217)
//   drop                                     the network connection breaks
//   kit ...                                  the extended charge memory (tools/kit_port.h)
//
// Bytes the PC sends arrive in Incoming(); the configuration-port dialogue
// (the extended charge memory) answers there.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kit_port.h"
#include "tools/net_line.h"

namespace {

// --- The line -------------------------------------------------------------------

struct Line {
  int master = -1;
  std::string slave_path;
  int baud = 9600;
  FILE* sent_log = nullptr;  // every line sent, one per row, escaped
  long lines_sent = 0;
};

Line g_line;
netline::Server g_net;
bool g_on_net = false;
volatile sig_atomic_t g_stop = 0;

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int64_t ms) {
  if (ms <= 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !g_stop) {
  }
}

bool OpenPty(const std::string& link) {
  g_line.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (g_line.master < 0 || grantpt(g_line.master) != 0 || unlockpt(g_line.master) != 0) {
    std::perror("pbx_sim: posix_openpt");
    return false;
  }
  g_line.slave_path = ptsname(g_line.master);
  // Raw from the start, so nothing is echoed or changed before the PC has
  // set its own modes. Opened and closed once, the slave makes the master
  // report a hang-up until the PC opens it: that is how the PBX knows that
  // someone listens.
  const int slave = open(g_line.slave_path.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  if (slave >= 0 && tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  if (slave >= 0) close(slave);
  if (!link.empty()) {
    unlink(link.c_str());
    if (symlink(g_line.slave_path.c_str(), link.c_str()) != 0) {
      std::perror("pbx_sim: symlink");
      return false;
    }
  }
  return true;
}

// The PC has the slave open: the master no longer reports a hang-up.
bool PeerPresent() {
  if (g_on_net) return g_net.Ready();
  pollfd p{g_line.master, POLLOUT, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return (p.revents & POLLHUP) == 0;
}

// Bytes from the PC: the configuration port's dialogue (tools/kit_port.h).
void SendRaw(const std::string& bytes);
void Incoming(const std::string& bytes) { kitsim::Port().Incoming(bytes, SendRaw, SleepMs); }

void TakeIncoming() {
  if (g_on_net) {
    const std::string bytes = g_net.Poll();
    if (!bytes.empty()) Incoming(bytes);
    return;
  }
  char buf[512];
  for (;;) {
    pollfd p{g_line.master, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    const ssize_t n = read(g_line.master, buf, sizeof buf);
    if (n <= 0) return;
    Incoming(std::string(buf, static_cast<size_t>(n)));
  }
}

// Waits until the PC listens, then writes the bytes at the line's pace: ten
// bit times per byte. A full pseudo-terminal blocks the write, as a PBX waits
// for its printer.
void SendRaw(const std::string& bytes) {
  if (g_on_net) {
    // The bytes go out at the line's pace and only while the PC is ready.
    const double per_byte_ms = 10000.0 / g_line.baud;
    size_t done = 0;
    while (done < bytes.size() && !g_stop) {
      TakeIncoming();
      if (!PeerPresent()) {
        SleepMs(10);
        continue;
      }
      const int64_t start = NowMs();
      const size_t chunk = std::min(static_cast<size_t>(g_line.baud / 1000) + 1, bytes.size() - done);
      // A connection that broke in the middle of the line gets the whole
      // line again: the PC never saw its end, so nothing is doubled.
      done = g_net.Write(bytes.substr(done, chunk)) ? done + chunk : 0;
      SleepMs(start + static_cast<int64_t>(chunk * per_byte_ms) - NowMs());
    }
    return;
  }
  while (!PeerPresent() && !g_stop) SleepMs(50);
  const double per_byte_ms = 10000.0 / g_line.baud;
  const int64_t start = NowMs();
  size_t done = 0;
  while (done < bytes.size() && !g_stop) {
    // Chunks of about 10 ms of line time.
    size_t chunk = static_cast<size_t>(g_line.baud / 1000) + 1;
    chunk = std::min(chunk, bytes.size() - done);
    pollfd p{g_line.master, POLLOUT, 0};
    poll(&p, 1, 200);
    const ssize_t n = write(g_line.master, bytes.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == EIO) {  // the PC closed the port: wait for it again
        while (!PeerPresent() && !g_stop) SleepMs(50);
        continue;
      }
      std::perror("pbx_sim: write");
      g_stop = 1;
      return;
    }
    done += static_cast<size_t>(n);
    TakeIncoming();
    const int64_t due = start + static_cast<int64_t>(done * per_byte_ms);
    SleepMs(due - NowMs());
  }
}

std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// --- What the PBX prints ---------------------------------------------------------

struct Pbx {
  int firmware = 1;
  uint32_t seed = 4711;
};
Pbx g_pbx;

std::string LineEnd() { return g_pbx.firmware == 2 ? std::string("\n\r") : std::string("\n\r\0", 3); }

void SendLine(const std::string& text) {
  SendRaw(text + LineEnd());
  ++g_line.lines_sent;
  if (g_line.sent_log != nullptr) {
    std::fprintf(g_line.sent_log, "%s\n", Escaped(text).c_str());
    std::fflush(g_line.sent_log);
  }
}

uint32_t Random() {
  g_pbx.seed = g_pbx.seed * 1103515245u + 12345u;
  return (g_pbx.seed >> 8) & 0xFFFFFF;
}

struct Stamp {
  int day, month, year, hour, minute;
};

Stamp Today() {
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  return {t.tm_mday, t.tm_mon + 1, t.tm_year % 100, t.tm_hour, t.tm_min};
}

// Columns: 2 type, 4-6 extension, 8 "|", 10-17 date, 20-24 time, 28-42
// number, 46-50 units, 55-58 "," 60-61 amount (outgoing only).
std::string CallLine(char kind, const std::string& ext, const std::string& number, int units,
                     int amount_cents) {
  const Stamp s = Today();
  char buf[128];
  std::snprintf(buf, sizeof buf, " %c %3s | %02d.%02d.%02d  %02d:%02d   %-15.15s", kind, ext.c_str(),
                s.day, s.month, s.year, s.hour, s.minute, number.c_str());
  std::string line = buf;
  if (kind == 'G') {
    std::snprintf(buf, sizeof buf, "   %5d    %4d,%02d", units, amount_cents / 100, amount_cents % 100);
    line += buf;
  }
  return line;
}

std::string SumLine(int ext, int units, int amount_cents) {
  char buf[96];
  // Columns 5-6 extension, 14-20 units; without its comma, 29-36 the amount.
  std::snprintf(buf, sizeof buf, "Tln %2d Einh. %7d Betrag %6d,%02d", ext, units, amount_cents / 100,
                amount_cents % 100);
  return buf;
}

std::string SystemSumLine(int units, int amount_cents) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Anlagen Summe Einh. %7d Betrag %6d,%02d", units, amount_cents / 100,
                amount_cents % 100);
  return buf;
}

// Columns 2-3 extension, 7-14 date, 17-21 time, 25-32 duration, 45-59
// number, 63-67 units, 72-78 amount.
std::string DumpRecordLine(int ext, const std::string& number, int units, int amount_cents,
                           int seconds) {
  const Stamp s = Today();
  char buf[128];
  std::snprintf(buf, sizeof buf, " %2d   %02d.%02d.%02d  %02d:%02d   %02d:%02d:%02d            %-15.15s   %5d    %4d,%02d",
                ext, s.day, s.month, s.year, s.hour, s.minute, seconds / 3600, seconds / 60 % 60,
                seconds % 60, number.c_str(), units, amount_cents / 100, amount_cents % 100);
  return buf;
}

void RandomCall() {
  static const char* const kNumbers[] = {"09991234567", "09997654321", "0999311220",
                                         "0999420815", "09995550101", "0999600712"};
  const uint32_t r = Random();
  const int ext = 20 + static_cast<int>(r % 8);
  const std::string number = kNumbers[(r >> 4) % 6];
  const uint32_t kind = (r >> 8) % 10;
  if (kind < 7) {
    const int units = 1 + static_cast<int>((r >> 12) % 12);
    SendLine(CallLine('G', std::to_string(ext), number, units, units * 12));
  } else if (kind < 9) {
    SendLine(CallLine('K', std::to_string(ext), number, 0, 0));
  } else {
    SendLine(CallLine('V', std::to_string(ext), number, 0, 0));
  }
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case '0': out.push_back('\0'); break;
      case 'e': out.push_back('\x1b'); break;
      case 'x':
        if (i + 2 < text.size() + 1) {
          out.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
          i += 2;
        }
        break;
      default: out.push_back(c); break;
    }
  }
  return out;
}

// --- Scenario ---------------------------------------------------------------------

int g_every_s = 0;

// Runs one command; false for "quit".
bool Run(const std::string& command_line) {
  std::istringstream in(command_line);
  std::string cmd;
  if (!(in >> cmd) || cmd[0] == '#') return true;
  std::string rest;
  std::getline(in >> std::ws, rest);
  std::istringstream args(rest);
  if (kitsim::Port().Command(cmd, rest)) return true;
  if (cmd == "call") {
    std::string kind, ext, number;
    int units = 0;
    std::string amount;
    args >> kind >> ext >> number >> units >> amount;
    int cents = units * 12;
    if (!amount.empty()) {
      const size_t comma = amount.find(',');
      cents = comma == std::string::npos ? std::atoi(amount.c_str()) * 100
                                         : std::atoi(amount.substr(0, comma).c_str()) * 100 +
                                               std::atoi(amount.substr(comma + 1).c_str());
    }
    SendLine(CallLine(kind.empty() ? 'G' : kind[0], ext, number, units, cents));
  } else if (cmd == "burst") {
    int n = 0;
    args >> n;
    for (int i = 0; i < n && !g_stop; ++i) {
      SendLine(CallLine('G', std::to_string(10 + i % 90), std::to_string(999100000 + i).insert(0, "0"),
                        1 + i % 9, (1 + i % 9) * 12));
    }
  } else if (cmd == "numbered") {
    long first = 0, count = 0, gap = 0;
    args >> first >> count >> gap;
    for (long i = 0; i < count && !g_stop; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "0999%06ld", first + i);
      SendLine(CallLine('G', std::to_string(10 + (first + i) % 90), number, 1, 12));
      const int64_t end = NowMs() + gap;
      while (NowMs() < end && !g_stop) {
        TakeIncoming();
        SleepMs(std::min<int64_t>(10, end - NowMs()));
      }
    }
  } else if (cmd == "cts") {
    int on = 1;
    args >> on;
    g_net.SetCts(on != 0);
  } else if (cmd == "lineerror") {
    std::string kind;
    args >> kind;
    g_net.LineError(kind == "parity" ? netline::kLineParity
                    : kind == "framing" ? netline::kLineFraming
                                        : netline::kLineOverrun);
  } else if (cmd == "drop") {
    g_net.Drop();
  } else if (cmd == "sum") {
    int ext = 0, units = 0;
    double amount = 0;
    args >> ext >> units >> amount;
    SendLine(SumLine(ext, units, static_cast<int>(amount * 100 + 0.5)));
  } else if (cmd == "syssum") {
    int units = 0;
    double amount = 0;
    args >> units >> amount;
    SendLine(SystemSumLine(units, static_cast<int>(amount * 100 + 0.5)));
  } else if (cmd == "notice") {
    SendLine("Achtung ! " + rest);
  } else if (cmd == "dump") {
    int n = 0;
    args >> n;
    SendLine("Tn.  Datum     Zeit    Dauer               Rufnummer          Einh.    Betrag");
    for (int i = 0; i < n && !g_stop; ++i) {
      SendLine(DumpRecordLine(10 + i % 90, "0999200" + std::to_string(100 + i), 1 + i % 5,
                              (1 + i % 5) * 12, 30 + 61 * i));
    }
  } else if (cmd == "status") {
    SendLine("  Tln 21 frei");
    SendLine("a/b=1");
    SendLine("Landeskennung 49");
    SendLine("RWS-Zeit 5");
  } else if (cmd == "raw") {
    SendRaw(Unescape(rest));
  } else if (cmd == "garbage") {
    int n = 0;
    args >> n;
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>(Random() & 0xFF));
    SendRaw(bytes + LineEnd());
  } else if (cmd == "long") {
    int n = 0;
    args >> n;
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
    SendRaw(bytes + LineEnd());
  } else if (cmd == "half") {
    SendRaw(Unescape(rest));
  } else if (cmd == "nul") {
    int n = 0;
    args >> n;
    SendRaw(std::string(static_cast<size_t>(n), '\0'));
  } else if (cmd == "escape") {
    SendRaw("\x1b[2J\x1b[H\x1b]0;owned\x07\x1b[31mAchtung\x1b[0m\x1b" "c" + LineEnd());
  } else if (cmd == "e6") {
    SendRaw("\xE6");
  } else if (cmd == "fw") {
    args >> g_pbx.firmware;
  } else if (cmd == "baud") {
    args >> g_line.baud;
    if (g_line.baud <= 0) g_line.baud = 9600;
  } else if (cmd == "wait") {
    int ms = 0;
    args >> ms;
    const int64_t end = NowMs() + ms;
    while (NowMs() < end && !g_stop) {
      TakeIncoming();
      SleepMs(std::min<int64_t>(50, end - NowMs()));
    }
  } else if (cmd == "every") {
    args >> g_every_s;
  } else if (cmd == "quit") {
    return false;
  } else {
    std::fprintf(stderr, "pbx_sim: unknown command: %s\n", cmd.c_str());
  }
  return true;
}

void RunForever(int every_s) {
  while (!g_stop) {
    RandomCall();
    const int64_t end = NowMs() + every_s * 1000;
    while (NowMs() < end && !g_stop) {
      TakeIncoming();
      SleepMs(std::min<int64_t>(50, end - NowMs()));
    }
  }
}

void OnSignal(int) { g_stop = 1; }

void Usage() {
  std::fprintf(stderr,
               "usage: pbx_sim [--link PATH] [--baud N] [--fw 1|2] [--every SECONDS]\n"
               "               [--scenario FILE|-] [-e \"CMD; CMD\"] [--sent FILE]\n"
               "               [--tcp PORT | --rfc2217 PORT] [--cts 0|1]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string link, scenario, inline_commands, sent;
  int every_s = 0;
  int net_port = -1;
  bool rfc2217 = false;
  int cts = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--link") link = value();
    else if (a == "--baud") g_line.baud = std::atoi(value().c_str());
    else if (a == "--fw") g_pbx.firmware = std::atoi(value().c_str());
    else if (a == "--every") every_s = std::atoi(value().c_str());
    else if (a == "--scenario") scenario = value();
    else if (a == "-e") inline_commands = value();
    else if (a == "--sent") sent = value();
    else if (a == "--tcp" || a == "--rfc2217") {
      net_port = std::atoi(value().c_str());
      rfc2217 = a == "--rfc2217";
    } else if (a == "--cts") cts = std::atoi(value().c_str());
    else {
      Usage();
      return 2;
    }
  }
  if (g_line.baud <= 0) g_line.baud = 9600;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  if (net_port >= 0) {
    const int port = g_net.Listen(net_port, rfc2217);
    if (port < 0) {
      std::perror("pbx_sim: listen");
      return 1;
    }
    g_on_net = true;
    g_net.SetCts(cts != 0);
    g_line.slave_path = std::string(rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port);
  } else if (!OpenPty(link)) {
    return 1;
  }
  if (!sent.empty()) g_line.sent_log = std::fopen(sent.c_str(), "w");
  std::printf("%s\n", g_line.slave_path.c_str());
  std::fflush(stdout);

  bool go_on = true;
  if (!inline_commands.empty()) {
    std::istringstream in(inline_commands);
    std::string cmd;
    while (go_on && !g_stop && std::getline(in, cmd, ';')) go_on = Run(cmd);
  }
  if (!scenario.empty() && go_on) {
    const int fd = scenario == "-" ? 0 : open(scenario.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "pbx_sim: %s: %s\n", scenario.c_str(), std::strerror(errno));
      return 1;
    }
    // The commands are read without blocking the line: while none comes,
    // the PC's bytes are still answered (and a network PC is accepted).
    std::string pending;
    while (go_on && !g_stop) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) {
        TakeIncoming();
        continue;
      }
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      size_t eol;
      while (go_on && !g_stop && (eol = pending.find('\n')) != std::string::npos) {
        const std::string cmd = pending.substr(0, eol);
        pending.erase(0, eol + 1);
        go_on = Run(cmd);
      }
    }
    if (go_on && !g_stop && !pending.empty()) go_on = Run(pending);
    if (fd != 0) close(fd);
  }
  if (g_every_s > 0) every_s = g_every_s;
  if (every_s == 0 && scenario.empty() && inline_commands.empty()) every_s = 5;
  if (go_on && every_s > 0) RunForever(every_s);
  // Let the PC take the last bytes before the line goes away.
  if (!g_on_net) tcdrain(g_line.master);
  SleepMs(200);
  if (!link.empty()) unlink(link.c_str());
  if (g_line.sent_log != nullptr) std::fclose(g_line.sent_log);
  std::fprintf(stderr, "pbx_sim: %ld lines sent\n", g_line.lines_sent);
  return 0;
}
