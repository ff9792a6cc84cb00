#include "pbx/network_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace pbx {
namespace telnet {

// Doubles each IAC so that the receiver takes it for data: 01 IAC 02 becomes 01 IAC IAC 02.
std::string EscapeData(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 8);
  for (const char c : data) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
  }
  return out;
}

std::string Negotiation(uint8_t verb, uint8_t option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string ComPortCommand(uint8_t command, std::string_view value) {
  std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kOptComPort),
                  static_cast<char>(command)};
  // Only the value is escaped. The IAC SE behind it has to stay single, or the server would not
  // see the end of the command.
  out += EscapeData(value);
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(kSe));
  return out;
}

// Most significant byte first, as RFC 2217 wants the baud rate: 9600 is 0x2580 and gives 00 00 25
// 80.
std::string BigEndian32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}

void Decoder::Feed(const uint8_t* bytes, size_t n, std::string* data,
                   std::vector<Command>* commands) {
  // The state outlives the call, so a sequence cut in two by the network goes on with the next
  // Feed. Each input byte adds at most one byte to data; Read relies on this when it copies the
  // result into its buffer.
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) state_ = State::kAfterIac;
        else data->push_back(static_cast<char>(b));
        break;
      case State::kAfterIac:
        if (b == kIac) {
          data->push_back(static_cast<char>(b));
          state_ = State::kData;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::kAfterVerb;
        } else if (b == kSb) {
          sb_.clear();
          state_ = State::kInSb;
        } else {
          state_ = State::kData;  // NOP, GA and the like: nothing for the line
        }
        break;
      case State::kAfterVerb:
        // A negotiation has no value, only the verb remembered from the byte before and the
        // option.
        commands->push_back(Command{verb_, b, {}});
        state_ = State::kData;
        break;
      case State::kInSb:
        if (b == kIac) state_ = State::kInSbIac;
        else if (sb_.size() < 256) sb_.push_back(static_cast<char>(b));
        break;
      case State::kInSbIac:
        if (b == kIac) {
          if (sb_.size() < 256) sb_.push_back(static_cast<char>(b));
          state_ = State::kInSb;
        } else {
          // IAC SE ends the subnegotiation (anything else ends it too).
          if (!sb_.empty()) {
            // The first byte is the option and the rest its value: 44, 107, 16 becomes option 44
            // with the value 107, 16. An empty subnegotiation gives no command.
            commands->push_back(
                Command{kSb, static_cast<uint8_t>(sb_[0]), sb_.substr(1)});
          }
          sb_.clear();
          state_ = State::kData;
        }
        break;
    }
  }
}

}  // namespace telnet

namespace {

using namespace telnet;

constexpr int kConnectTimeoutMs = 1000;
constexpr int kFirstPauseMs = 1000;
constexpr int kLongestPauseMs = 30000;
// Write compares the queue with this before it appends, so one call can still take the queue past
// it.
constexpr size_t kMaxQueued = 64 * 1024;
// How long a new RFC 2217 connection waits for the server's first modem
// state, so that the first look at CTS sees the server's and not a guess.
constexpr int kFirstModemStateMs = 500;
constexpr size_t kMaxEarly = 1024;

int64_t NowMs() {
  timespec ts {};
  // The monotonic clock keeps the retry times right when the system time is set.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::atomic<int64_t (*)()> g_pause_clock{nullptr};

// The clock of the pauses between connection attempts.
int64_t PauseNowMs() {
  int64_t (*now)() = g_pause_clock.load();
  return now != nullptr ? now() : NowMs();
}

class NetworkDevice : public SerialDevice {
 public:
  explicit NetworkDevice(NetworkAddress addr) : addr_(std::move(addr)) {
    // While there is no connection the reader waits on this descriptor,
    // which always reads as ready: its next look finds the device lost and
    // goes to reconnecting.
    lost_fd_ = ::eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~NetworkDevice() override {
    CloseSocket();
    if (lost_fd_ >= 0) ::close(lost_fd_);
  }

  void ConnectNow() {
    if (Connect()) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (PauseNowMs() >= next_try_ms_) ScheduleRetry();
  }

  bool Configure(int baud, int data_bits, int stop_bits, char parity) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The settings are kept even without a connection, because Connect sends them to the server
    // each time it succeeds in RFC 2217 mode. On a plain TCP port they have no effect.
    baud_ = baud;
    data_bits_ = data_bits;
    stop_bits_ = stop_bits;
    parity_ = parity;
    if (fd_ >= 0 && addr_.rfc2217) SendLineSettings();
    return true;
  }

  int Read(uint8_t* buf, size_t n) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ < 0) return -1;
    Flush();
    if (!early_.empty()) {
      const size_t take = std::min(n, early_.size());
      std::memcpy(buf, early_.data(), take);
      early_.erase(0, take);
      delivered_ = true;
      return static_cast<int>(take);
    }
    uint8_t raw[4096];
    const ssize_t got = ::recv(fd_, raw, std::min(n, sizeof raw), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      CloseSocket();  // the server or the network went away
      ScheduleRetry();
      return -1;
    }
    if (got < 0) return 0;
    if (!addr_.rfc2217) {
      std::memcpy(buf, raw, static_cast<size_t>(got));
      delivered_ = true;
      return static_cast<int>(got);
    }
    std::string data;
    std::vector<Decoder::Command> commands;
    decoder_.Feed(raw, static_cast<size_t>(got), &data, &commands);
    for (const auto& c : commands) Handle(c);
    std::memcpy(buf, data.data(), data.size());
    if (!data.empty()) delivered_ = true;
    return static_cast<int>(data.size());
  }

  int Write(const uint8_t* buf, size_t n) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ < 0 || write_failed_) return -1;
    if (out_.size() > kMaxQueued) {
      Flush();
      if (out_.size() > kMaxQueued) return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(buf), n);
    QueueDue();  // settings changed before these bytes go out before them
    out_ += addr_.rfc2217 ? EscapeData(bytes) : std::string(bytes);
    Flush();
    return fd_ < 0 || write_failed_ ? -1 : static_cast<int>(n);
  }

  void SetModemLines(bool rts, bool dtr) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Only a change is sent, but the wanted state is kept in any case, so that Connect can set it
    // on the next connection.
    const bool changed = rts != rts_ || dtr != dtr_;
    rts_ = rts;
    dtr_ = dtr;
    if (changed && fd_ >= 0 && addr_.rfc2217) SendModemLines();
  }

  bool Cts() override {
    std::lock_guard<std::mutex> lock(mu_);
    // Plain TCP carries no modem lines, so CTS counts as on and does not hold up sending.
    if (!addr_.rfc2217) return true;
    return fd_ >= 0 && cts_;
  }

  // Reads and clears in one atomic step, so an error that Handle adds meanwhile is not lost; mu_
  // is not needed.
  uint8_t TakeLineErrors() override { return line_errors_.exchange(0); }

  void DiscardInput() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (fd_ < 0) return;
    if (addr_.rfc2217) {
      due_ |= kDuePurge;
      Flush();
    }
    // What has come so far is dropped; commands among it still count.
    uint8_t raw[4096];
    for (int i = 0; i < 64; ++i) {
      const ssize_t got = ::recv(fd_, raw, sizeof raw, MSG_DONTWAIT);
      if (got <= 0) break;  // an end of the connection is found by the next read
      if (addr_.rfc2217) {
        std::string data;
        std::vector<Decoder::Command> commands;
        decoder_.Feed(raw, static_cast<size_t>(got), &data, &commands);
        for (const auto& c : commands) Handle(c);
      }
    }
  }

  int Fd() const override {
    // The descriptor can change with a loss or a reconnect, so callers have to ask again before
    // each wait.
    std::lock_guard<std::mutex> lock(mu_);
    return fd_ >= 0 ? fd_ : lost_fd_;
  }

  // Data that came while the connection was set up waits here, not in the
  // socket: the reader must take it without waiting for the descriptor.
  bool HasBuffered() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return fd_ >= 0 && !early_.empty();
  }

  bool Reconnect() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (fd_ >= 0) return true;
      if (PauseNowMs() < next_try_ms_) return false;
    }
    if (Connect()) return true;
    std::lock_guard<std::mutex> lock(mu_);
    // A connection that ended during its set-up has scheduled the next try.
    if (PauseNowMs() >= next_try_ms_) ScheduleRetry();
    return false;
  }

 private:
  void ScheduleRetry() {
    next_try_ms_ = PauseNowMs() + pause_ms_;
    pause_ms_ = std::min(pause_ms_ * 2, kLongestPauseMs);
  }

  // Connects without holding the lock (the connection may take a while; the
  // program's main line must not wait for it), then sets the line up under
  // it.
  bool Connect() {
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(addr_.host.c_str(), addr_.port.c_str(), &hints, &list) != 0) return false;
    int fd = -1;
    for (addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
      fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        fd = -1;
        continue;
      }
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      if (::poll(&p, 1, kConnectTimeoutMs) != 1 ||
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        ::close(fd);
        fd = -1;
      }
    }
    ::freeaddrinfo(list);
    if (fd < 0) return false;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::unique_lock<std::mutex> lock(mu_);
    fd_ = fd;
    // The pause starts again from 1 s only once this connection has worked
    // (CloseSocket): a server that accepts and closes at once is a failed
    // attempt like one that does not answer.
    connected_at_ms_ = PauseNowMs();
    delivered_ = false;
    write_failed_ = false;
    decoder_ = Decoder();
    out_.clear();
    due_ = 0;
    cts_ = true;  // until the server tells otherwise
    if (addr_.rfc2217) {
      Queue(Negotiation(kWill, kOptComPort));
      Queue(Negotiation(kWill, kOptBinary));
      Queue(Negotiation(kDo, kOptBinary));
      sent_will_ = {kOptComPort, kOptBinary};
      sent_do_ = {kOptBinary};
      SendLineSettings();
      Queue(ComPortCommand(kSetControl, std::string(1, static_cast<char>(kNoFlowControl))));
      Queue(ComPortCommand(kSetLineStateMask,
                           std::string(1, static_cast<char>(kLineOverrun | kLineParity | kLineFraming))));
      Queue(ComPortCommand(kSetModemStateMask,
                           std::string(1, static_cast<char>(kModemCts | kModemDeltaCts))));
      SendModemLines();
      modem_state_seen_ = false;
      const int64_t until = NowMs() + kFirstModemStateMs;
      // Data among the first replies is kept, a ring's worth at most: the
      // rest stays in the socket for the reader.
      while (fd_ == fd && !modem_state_seen_ && early_.size() < kMaxEarly && NowMs() < until) {
        pollfd p{fd, POLLIN, 0};
        lock.unlock();
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, until - NowMs())));
        lock.lock();
        if (ready <= 0 || fd_ != fd) break;
        uint8_t raw[4096];
        const ssize_t got = ::recv(fd_, raw, std::min(sizeof raw, kMaxEarly - early_.size()), 0);
        if (got <= 0) break;  // an end is found by the next read
        std::vector<Decoder::Command> commands;
        decoder_.Feed(raw, static_cast<size_t>(got), &early_, &commands);
        for (const auto& c : commands) Handle(c);
      }
    }
    Flush();
    return fd_ >= 0;
  }

  // The line's settings, a purge and the modem lines are states, not a
  // history: each is queued as due and written out as it is then only when
  // what was queued before has gone (or in front of data sent), so a server
  // that reads nothing holds one of each, however often they change.
  void SendLineSettings() {
    due_ |= kDueLine;
    Flush();
  }

  void SendModemLines() {
    due_ |= kDueModem;
    Flush();
  }

  void QueueDue() {
    if ((due_ & kDueLine) != 0) {
      Queue(ComPortCommand(kSetBaudRate, BigEndian32(static_cast<uint32_t>(baud_))));
      Queue(ComPortCommand(kSetDataSize, std::string(1, static_cast<char>(data_bits_))));
      uint8_t parity = kParityNone;
      if (parity_ == 'O' || parity_ == 'o') parity = kParityOdd;
      if (parity_ == 'E' || parity_ == 'e') parity = kParityEven;
      Queue(ComPortCommand(kSetParity, std::string(1, static_cast<char>(parity))));
      Queue(ComPortCommand(kSetStopSize, std::string(1, static_cast<char>(stop_bits_ == 2 ? 2 : 1))));
    }
    if ((due_ & kDuePurge) != 0) Queue(ComPortCommand(kPurgeData, std::string(1, '\x01')));
    if ((due_ & kDueModem) != 0) {
      Queue(ComPortCommand(kSetControl, std::string(1, static_cast<char>(dtr_ ? kDtrOn : kDtrOff))));
      Queue(ComPortCommand(kSetControl, std::string(1, static_cast<char>(rts_ ? kRtsOn : kRtsOff))));
    }
    due_ = 0;
  }

  static bool Has(const std::vector<uint8_t>& v, uint8_t o) {
    return std::find(v.begin(), v.end(), o) != v.end();
  }

  // The lists hold what has been sent on this connection, so an option the server names repeatedly
  // is answered once for each direction. Without them two sides could go on answering each other
  // without end. WONT and DONT need no answer and fall to the default.
  void Handle(const Decoder::Command& c) {
    switch (c.verb) {
      case kDo:
        // Options this side offers: the COM port and binary data.
        if (c.option == kOptComPort || c.option == kOptBinary) {
          if (!Has(sent_will_, c.option)) {
            sent_will_.push_back(c.option);
            Queue(Negotiation(kWill, c.option));
          }
        } else if (!Has(refused_, c.option)) {
          refused_.push_back(c.option);
          Queue(Negotiation(kWont, c.option));
        }
        break;
      case kWill:
        if (c.option == kOptBinary || c.option == kOptSga) {
          if (!Has(sent_do_, c.option)) {
            sent_do_.push_back(c.option);
            Queue(Negotiation(kDo, c.option));
          }
        } else if (!Has(refused_do_, c.option)) {
          refused_do_.push_back(c.option);
          Queue(Negotiation(kDont, c.option));
        }
        break;
      case kSb:
        // A notification needs its code and its state byte; anything shorter is ignored.
        if (c.option != kOptComPort || c.value.size() < 2) break;
        // The server's codes are the client's plus an offset: 7 for the modem state arrives as
        // 107.
        if (static_cast<uint8_t>(c.value[0]) == kServerOffset + kNotifyModemState) {
          cts_ = (static_cast<uint8_t>(c.value[1]) & kModemCts) != 0;
          modem_state_seen_ = true;
        } else if (static_cast<uint8_t>(c.value[0]) == kServerOffset + kNotifyLineState) {
          // The line state bits are those of the UART's line status register.
          line_errors_.fetch_or(static_cast<uint8_t>(c.value[1]) &
                                (kLineOverrun | kLineParity | kLineFraming));
        }
        break;
      default:
        break;
    }
    Flush();
  }

  void Queue(const std::string& bytes) { out_ += bytes; }

  // A send that fails finds the server gone (a reset, or its end). What it
  // sent before it went is still in the socket, so the connection is not
  // closed here: nothing more goes out, and the reader takes the rest and
  // then finds the end, so a last line is never lost to a write.
  void Flush() {
    if (write_failed_) {
      out_.clear();
      due_ = 0;
      return;
    }
    if (fd_ >= 0 && out_.empty()) QueueDue();
    while (fd_ >= 0 && !out_.empty()) {
      const ssize_t put = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put > 0) {
        out_.erase(0, static_cast<size_t>(put));
        if (out_.empty()) QueueDue();
        continue;
      }
      if (put < 0 && (errno == EAGAIN || errno == EINTR)) return;
      write_failed_ = true;
      out_.clear();
      due_ = 0;
      return;
    }
  }

  void CloseSocket() {
    // A connection that delivered data, or stayed up as long as the longest
    // pause, worked: after it the next attempt comes soon again.
    if (fd_ >= 0 && (delivered_ || PauseNowMs() - connected_at_ms_ >= kLongestPauseMs)) {
      pause_ms_ = kFirstPauseMs;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    write_failed_ = false;
    out_.clear();
    due_ = 0;
    early_.clear();
    sent_will_.clear();
    sent_do_.clear();
    refused_.clear();
    refused_do_.clear();
  }

  NetworkAddress addr_;
  mutable std::mutex mu_;
  int fd_ = -1;
  int lost_fd_ = -1;
  int64_t next_try_ms_ = 0;
  int pause_ms_ = kFirstPauseMs;
  int64_t connected_at_ms_ = 0;  // of the pause clock
  bool delivered_ = false;       // the connection handed out data
  bool write_failed_ = false;    // a send failed: the server is gone, its last bytes are read
  static constexpr uint8_t kDueLine = 1, kDuePurge = 2, kDueModem = 4;
  uint8_t due_ = 0;              // commands to be queued as they are then
  int baud_ = 9600, data_bits_ = 8, stop_bits_ = 1;
  char parity_ = 'N';
  bool rts_ = false, dtr_ = false, cts_ = true;
  std::atomic<uint8_t> line_errors_{0};
  Decoder decoder_;
  std::string out_;
  std::string early_;  // data that came while the connection was set up
  bool modem_state_seen_ = false;
  std::vector<uint8_t> sent_will_, sent_do_, refused_, refused_do_;
};

}  // namespace

void SetReconnectClock(int64_t (*now_ms)()) { g_pause_clock.store(now_ms); }

bool IsNetworkPortPath(std::string_view path) {
  return path.rfind("tcp://", 0) == 0 || path.rfind("rfc2217://", 0) == 0;
}

bool ParseNetworkPath(std::string_view path, NetworkAddress* out) {
  NetworkAddress a;
  std::string_view rest;
  if (path.rfind("tcp://", 0) == 0) {
    rest = path.substr(6);
  } else if (path.rfind("rfc2217://", 0) == 0) {
    a.rfc2217 = true;
    rest = path.substr(10);
  } else {
    return false;
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  size_t colon;
  // A host in brackets may contain colons itself, as IPv6 addresses do, so the port's colon is the
  // one right after the closing bracket.
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return false;
    }
    a.host = std::string(rest.substr(1, close - 1));
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string_view::npos) return false;
    a.host = std::string(rest.substr(0, colon));
  }
  a.port = std::string(rest.substr(colon + 1));
  // Five digits at most keep the sum below far from overflow; 99999 gets through here and fails
  // the range check.
  if (a.host.empty() || a.port.empty() || a.port.size() > 5) return false;
  long port = 0;
  for (const char c : a.port) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return false;
  if (out != nullptr) *out = std::move(a);
  return true;
}

std::unique_ptr<SerialDevice> OpenNetworkDevice(const std::string& path, std::string* reason) {
  NetworkAddress addr;
  if (!ParseNetworkPath(path, &addr)) {
    if (reason != nullptr) *reason = "Adresse ungültig (tcp://HOST:PORT, rfc2217://HOST:PORT)";
    return nullptr;
  }
  auto dev = std::make_unique<NetworkDevice>(std::move(addr));
  // The device is returned even when this first attempt fails, and Reconnect goes on from there;
  // nullptr means only an invalid address.
  dev->ConnectNow();
  return dev;
}

}  // namespace pbx
