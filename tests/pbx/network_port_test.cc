#include "pbx/network_port.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <linux/sockios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pbx/line_reader.h"
#include "pbx/serial_port.h"
#include "tools/net_line.h"

namespace pbx {
namespace {

using namespace telnet;

int64_t NowMs() {
  timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Polls the server until "done" holds, at most "ms".
bool Until(netline::Server& server, const std::function<bool()>& done, int ms = 5000,
           std::string* data = nullptr) {
  const int64_t end = NowMs() + ms;
  while (NowMs() < end) {
    const std::string got = server.Poll();
    if (data != nullptr) *data += got;
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

std::string Ring() {
  std::string out;
  while (BufferedBytes() != 0) out.push_back(static_cast<char>(ReadByte()));
  return out;
}

TEST(NetworkPathTest, SchemesHostsAndPorts) {
  struct Case {
    const char* path;
    bool ok;
    bool rfc2217;
    const char* host;
    const char* port;
  } cases[] = {
      {"tcp://127.0.0.1:4001", true, false, "127.0.0.1", "4001"},
      {"rfc2217://pbx.local:2217/", true, true, "pbx.local", "2217"},
      {"rfc2217://[::1]:7000", true, true, "::1", "7000"},
      {"tcp://host", false, false, "", ""},
      {"tcp://:4001", false, false, "", ""},
      {"tcp://host:0", false, false, "", ""},
      {"tcp://host:65536", false, false, "", ""},
      {"tcp://host:12ab", false, false, "", ""},
      {"/dev/ttyS0", false, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    NetworkAddress a;
    ASSERT_EQ(ParseNetworkPath(c.path, &a), c.ok);
    if (IsNetworkPortPath(c.path)) {
      EXPECT_EQ(ComDevicePresent(c.path), c.ok);
    }
    if (!c.ok) continue;
    EXPECT_EQ(a.rfc2217, c.rfc2217);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
  }
}

TEST(TelnetTest, DecoderSplitsDataAndCommandsAcrossReads) {
  // Data with a doubled IAC, a negotiation and a modem-state notification
  // whose value is an escaped IAC, fed one byte at a time.
  const std::string stream = "A" + EscapeData("\xFF") + "B" + Negotiation(kDo, kOptComPort) +
                             ComPortCommand(kServerOffset + kNotifyModemState, "\xFF") + "C";
  EXPECT_EQ(EscapeData("x\xFFy\xFF\xFF"), "x\xFF\xFFy\xFF\xFF\xFF\xFF");
  Decoder d;
  std::string data;
  std::vector<Decoder::Command> commands;
  for (const char c : stream) {
    const uint8_t b = static_cast<uint8_t>(c);
    d.Feed(&b, 1, &data, &commands);
  }
  EXPECT_EQ(data, "A\xFF" "BC");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].verb, kDo);
  EXPECT_EQ(commands[0].option, kOptComPort);
  EXPECT_EQ(commands[1].verb, kSb);
  EXPECT_EQ(commands[1].option, kOptComPort);
  EXPECT_EQ(commands[1].value, std::string("\x6B\xFF"));
}

// The driver on an RFC 2217 port of the project's test server: data both
// ways with IAC bytes, RTS and DTR as SET-CONTROL, CTS and line errors from
// the server, and a dropped connection that comes back.
TEST(NetworkPortTest, Rfc2217LinkEndToEnd) {
  netline::Server server;
  const int port = server.Listen(0, true);
  ASSERT_GT(port, 0);
  std::string reason;
  auto dev = OpenNetworkDevice("rfc2217://127.0.0.1:" + std::to_string(port), &reason);
  ASSERT_NE(dev, nullptr) << reason;
  OpenPortOn(1, std::move(dev));
  SetLine(1, 4800, 8, 1, 'N');
  ASSERT_TRUE(Until(server, [&] { return server.Connected(); }));
  EXPECT_FALSE(server.rts());

  SetRts(1, true);
  ASSERT_TRUE(Until(server, [&] { return server.rts() && server.dtr(); }));
  SetRts(1, false);
  ASSERT_TRUE(Until(server, [&] { return !server.rts() && !server.dtr(); }));

  const std::string line = std::string(" G  23 | \xFF\x01\xE1 \n\r", 14);
  server.Write(line);
  std::string got;
  const int64_t end = NowMs() + 5000;
  while (got.size() < line.size() && NowMs() < end) {
    got += Ring();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(got, line);

  std::string sent;
  SendString("#81\xFF" "23");
  ASSERT_TRUE(Until(server, [&] { return sent.size() >= 6; }, 5000, &sent));
  EXPECT_EQ(sent, "#81\xFF" "23");

  server.SetCts(false);
  ASSERT_TRUE(Until(server, [&] { return !CtsActive(1); }));
  server.SetCts(true);
  ASSERT_TRUE(Until(server, [&] { return CtsActive(1); }));

  server.LineError(kLineParity);
  uint8_t status = 0;
  ASSERT_TRUE(Until(server, [&] { return (status |= TakeLineStatus()) != 0; }));
  EXPECT_EQ(status, kLsrParity);

  // The connection breaks: a lost device, then the driver is back by itself
  // with RTS as the program wants it.
  SetRts(1, true);
  ASSERT_TRUE(Until(server, [&] { return server.rts(); }));
  server.Drop();
  ASSERT_TRUE(Until(server, [&] { return PortLost(); }));
  EXPECT_NE(TakeLineStatus() & kLsrDeviceLost, 0);
  ASSERT_TRUE(Until(server, [&] { return server.Connected() && server.rts() && !PortLost(); }, 8000));
  server.Write("X\n\r");
  got.clear();
  const int64_t end2 = NowMs() + 5000;
  while (got != "X\n\r" && NowMs() < end2) {
    got += Ring();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(got, "X\n\r");
  ClosePort();
}

// A device server of its own making on a loopback port: "serve" runs on
// the accepted connection in a thread of its own.
class HandMadeServer {
 public:
  // "receive_buffer" (bytes, 0: the system's) bounds what the kernel takes
  // in for a server that does not read.
  explicit HandMadeServer(std::function<void(int)> serve, int receive_buffer = 0) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) {
      ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listen_fd_, 1) == 0 &&
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this, serve] {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      serve(fd);
      pollfd p{fd, POLLIN, 0};
      // Holds the connection until the PC closes it.
      uint8_t sink[4096];
      while (!done_ && ::poll(&p, 1, 50) >= 0) {
        if ((p.revents & POLLIN) && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0) break;
      }
      ::close(fd);
    });
  }
  ~HandMadeServer() {
    done_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
  }
  int port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

std::string RingUntil(size_t bytes, int ms) {
  std::string got;
  const int64_t end = NowMs() + ms;
  while (got.size() < bytes && NowMs() < end) {
    got += Ring();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return got;
}

// A server that never reports its modem state and sends a line at once:
// the line comes while the connection is being set up, and must reach the
// ring though nothing else follows it.
TEST(NetworkPortTest, ALineThatCameDuringTheSetUpIsNotHeldBack) {
  const std::string line = " G  23 0999123 \n\r";
  HandMadeServer server([&](int fd) { ::send(fd, line.data(), line.size(), MSG_NOSIGNAL); });
  ASSERT_GT(server.port(), 0);
  std::string reason;
  auto dev = OpenNetworkDevice("rfc2217://127.0.0.1:" + std::to_string(server.port()), &reason);
  ASSERT_NE(dev, nullptr) << reason;
  OpenPortOn(1, std::move(dev));
  EXPECT_EQ(RingUntil(line.size(), 3000), line);
  ClosePort();
}

// A server that floods the connection from its first moment: what comes
// during the set-up is kept only up to a ring's worth, the rest waits in the
// socket (and holds the server back) until the ring takes it.
TEST(NetworkPortTest, AFloodDuringTheSetUpIsNotTakenIntoMemory) {
  constexpr size_t kFlood = 96u << 20;
  const std::string block(64 * 1024, 'x');
  std::atomic<size_t> sent{0};
  HandMadeServer server([&](int fd) {
    while (sent < kFlood) {
      const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  });
  ASSERT_GT(server.port(), 0);
  std::string reason;
  auto dev = OpenNetworkDevice("rfc2217://127.0.0.1:" + std::to_string(server.port()), &reason);
  ASSERT_NE(dev, nullptr) << reason;
  OpenPortOn(1, std::move(dev));
  // Until the server is held back: its count stays for a while.
  const int64_t start = NowMs();
  size_t last = 0;
  int64_t still_since = NowMs();
  while (NowMs() - start < 5000 && NowMs() - still_since < 300) {
    if (sent != last) {
      last = sent;
      still_since = NowMs();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LT(sent.load(), kFlood / 2);
  const std::string got = Ring();
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(got, std::string(got.size(), 'x'));
  ClosePort();
}

// A connection that ends right behind a line's last bytes: the line came
// whole before the end and is taken whole; only what had not come of a line
// is lost with the connection.
TEST(NetworkPortTest, ALineThatCameWholeBeforeTheConnectionEndedIsKept) {
  const std::string call = " G  23 | 05.12.97  14:07   0301111111          3       0,36";
  struct Case {
    const char* name;
    std::string before, rest;  // the line reader has taken "before" already
    std::vector<std::string> lines;
  } cases[] = {
      {"line's end behind the cut", call.substr(0, 20), call.substr(20) + "\n\r", {call}},
      {"two lines in the ring", call.substr(0, 5), call.substr(5) + "\n\r" + call + "\n\r",
       {call, call}},
      {"half a line at the cut", call + "\n\r", call.substr(0, 30), {call}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    std::string reason;
    auto dev = OpenNetworkDevice("tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), &reason);
    ASSERT_NE(dev, nullptr) << reason;
    OpenPortOn(1, std::move(dev));
    ResetLineReader();
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    std::vector<std::string> got;
    std::string text;
    uint8_t status = 0;
    auto until = [](const std::function<bool()>& done) {
      const int64_t end = NowMs() + 3000;
      while (!done() && NowMs() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return done();
    };
    ::send(peer, c.before.data(), c.before.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(until([&] {
      while (TakeLine(1, &text, &status) == ReadEvent::kLine) got.push_back(text);
      return HalfLinePending() || got.size() == 1;
    }));
    // The rest reaches the ring, then the connection ends behind it.
    ::send(peer, c.rest.data(), c.rest.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(until([&] { return BufferedBytes() == c.rest.size(); }));
    ::close(peer);
    ASSERT_TRUE(until([] { return PortLost(); }));
    bool lost = false;
    for (ReadEvent ev; (ev = TakeLine(1, &text, &status)) != ReadEvent::kNone;) {
      if (ev == ReadEvent::kLine) got.push_back(text);
      if (ev == ReadEvent::kLineError) lost = (status & kLsrDeviceLost) != 0;
    }
    EXPECT_TRUE(lost);
    EXPECT_EQ(got, c.lines);
    ClosePort();
    ::close(listener);
  }
}

// A server on a loopback port that takes every connection, does "serve" on
// it and closes it at once (a device server whose serial side is taken, or a
// wrong port). It notes the reconnection clock at each connection.
class ClosingServer {
 public:
  ClosingServer(std::function<void(int)> serve, const std::atomic<int64_t>* clock) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listen_fd_, 8) == 0 &&
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this, serve, clock] {
      while (!done_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
          std::lock_guard<std::mutex> lock(mu_);
          accepted_at_.push_back(clock->load());
        }
        serve(fd);
        ::close(fd);
      }
    });
  }
  ~ClosingServer() {
    done_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  int port() const { return port_; }
  std::vector<int64_t> accepted_at() {
    std::lock_guard<std::mutex> lock(mu_);
    return accepted_at_;
  }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::mutex mu_;
  std::vector<int64_t> accepted_at_;
  std::thread thread_;
};

std::atomic<int64_t> g_fake_ms{0};
int64_t FakeMs() { return g_fake_ms.load(); }

// A server that accepts and closes at once was connected to again every
// second for ever (121 connections in 120 s): a connection that ends before
// it delivered anything is a failed attempt, and the pause before the next
// one grows to 30 s. One that delivered a line is a working connection: the
// next attempt comes after 1 s. The reconnection clock is the test's; each
// connection is read until its end is found.
TEST(NetworkPortTest, PauseGrowsWhileConnectionsEndBeforeTheyDeliverAnything) {
  const std::string line = " G  23 0999123 \n\r";
  struct Case {
    const char* scheme;
    bool delivers;
    int64_t span_ms;  // of the reconnection clock
  } cases[] = {
      {"tcp", false, 120000},
      {"rfc2217", false, 120000},
      {"tcp", true, 10000},
      {"rfc2217", true, 10000},
  };
  SetReconnectClock(&FakeMs);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + (c.delivers ? " delivering" : " silent"));
    g_fake_ms = 0;
    ClosingServer server(
        [&](int fd) {
          if (c.delivers) ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        },
        &g_fake_ms);
    ASSERT_GT(server.port(), 0);
    std::string reason;
    auto dev = OpenNetworkDevice(std::string(c.scheme) + "://127.0.0.1:" +
                                     std::to_string(server.port()), &reason);
    ASSERT_NE(dev, nullptr) << reason;
    size_t delivered = 0;
    for (int64_t t = 0; t <= c.span_ms; t += 100) {
      g_fake_ms = t;
      if (!dev->Reconnect()) continue;
      const int64_t end = NowMs() + 3000;
      for (;;) {
        ASSERT_LT(NowMs(), end) << "the end of a connection was not found";
        pollfd p{dev->Fd(), POLLIN, 0};
        ::poll(&p, 1, 20);
        uint8_t buf[256];
        const int n = dev->Read(buf, sizeof buf);
        if (n < 0) break;
        delivered += static_cast<size_t>(n);
      }
    }
    const std::vector<int64_t> at = server.accepted_at();
    ASSERT_GE(at.size(), 2u);
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
    if (c.delivers) {
      EXPECT_EQ(delivered, at.size() * line.size());
      for (const int64_t g : gaps) EXPECT_LE(g, 1100);
      EXPECT_GE(at.size(), 9u);
    } else {
      // 1, 2, 4, 8, 16 s, then 30 s each: 8 connections in 120 s.
      EXPECT_LE(at.size(), 9u);
      for (size_t i = 1; i < gaps.size(); ++i) EXPECT_GE(gaps[i], gaps[i - 1]) << i;
      EXPECT_GE(gaps.back(), 29000);
      EXPECT_LE(gaps.back(), 30100);
      EXPECT_LE(gaps.front(), 1100);
    }
  }
  SetReconnectClock(nullptr);
}

// A device server that never reads: every change of RTS and DTR queued a
// command for it, and the queue grew without end. A command a later one of
// its kind supersedes is dropped: once the server reads, what it gets is
// small, and the last states it is sent are the ones wanted last.
TEST(NetworkPortTest, QueueForAServerThatNeverReadsStaysBounded) {
  std::atomic<bool> read_now{false}, read_all{false};
  std::string received;
  HandMadeServer server([&](int fd) {
    // The modem state at once, so that the set-up need not wait for it.
    const std::string state = ComPortCommand(kServerOffset + kNotifyModemState,
                                             std::string(1, static_cast<char>(kModemCts)));
    ::send(fd, state.data(), state.size(), MSG_NOSIGNAL);
    while (!read_now) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    uint8_t buf[65536];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 500) <= 0) break;  // quiet: everything queued has come
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      received.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    read_all = true;
  }, 4096);
  ASSERT_GT(server.port(), 0);
  std::string reason;
  auto dev = OpenNetworkDevice("rfc2217://127.0.0.1:" + std::to_string(server.port()), &reason);
  ASSERT_NE(dev, nullptr) << reason;
  constexpr int kChanges = 400000;  // 14 bytes of commands each: 5.6 MB if all were kept
  for (int i = 0; i < kChanges; ++i) dev->SetModemLines(i % 2 == 0, i % 3 == 0);
  dev->SetModemLines(true, false);
  // What the kernel holds of it (its send buffer grows to megabytes on a
  // loopback connection); the rest waited in the program.
  int in_kernel = 0;
  ASSERT_EQ(::ioctl(dev->Fd(), SIOCOUTQ, &in_kernel), 0);
  read_now = true;
  // The device sends what waits whenever it is used; the reader uses it.
  const int64_t end = NowMs() + 20000;
  while (!read_all && NowMs() < end) {
    uint8_t buf[256];
    dev->Read(buf, sizeof buf);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(read_all);
  EXPECT_LT(received.size() - static_cast<size_t>(in_kernel), 64u * 1024);
  Decoder decoder;
  std::string data;
  std::vector<Decoder::Command> commands;
  decoder.Feed(reinterpret_cast<const uint8_t*>(received.data()), received.size(), &data, &commands);
  int rts = 0, dtr = 0;
  for (const auto& c : commands) {
    if (c.verb != kSb || c.option != kOptComPort || c.value.size() != 2 ||
        static_cast<uint8_t>(c.value[0]) != kSetControl) {
      continue;
    }
    const uint8_t v = static_cast<uint8_t>(c.value[1]);
    if (v == kRtsOn || v == kRtsOff) rts = v;
    if (v == kDtrOn || v == kDtrOff) dtr = v;
  }
  EXPECT_EQ(rts, kRtsOn);
  EXPECT_EQ(dtr, kDtrOff);
}

TEST(NetworkPortTest, RawTcpHasNoModemLinesAndAServerThatIsNotThereYet) {
  // A port nobody listens on yet: the device opens, reports it lost, and
  // connects once the server is there.
  int port = 0;
  {
    netline::Server free_port;
    port = free_port.Listen(0, false);
    ASSERT_GT(port, 0);
    free_port.Close();
  }
  std::string reason;
  auto dev = OpenNetworkDevice("tcp://127.0.0.1:" + std::to_string(port), &reason);
  ASSERT_NE(dev, nullptr);
  OpenPortOn(1, std::move(dev));
  netline::Server probe;
  ASSERT_TRUE(Until(probe, [&] { return PortLost(); }));
  ASSERT_EQ(probe.Listen(port, false), port);
  ASSERT_TRUE(Until(probe, [&] { return probe.Connected() && !PortLost(); }, 8000));
  EXPECT_TRUE(CtsActive(1));
  probe.Write(std::string("\xFF\xFF", 2));
  std::string got;
  const int64_t end = NowMs() + 5000;
  while (got.size() < 2 && NowMs() < end) got += Ring();
  EXPECT_EQ(got, std::string("\xFF\xFF", 2));  // raw: no Telnet on the way
  ClosePort();

  EXPECT_EQ(OpenNetworkDevice("tcp://nowhere", &reason), nullptr);
  EXPECT_NE(reason.find("tcp://HOST:PORT"), std::string::npos);
}

}  // namespace
}  // namespace pbx
