// The PBX simulator's line on a loopback TCP port: raw bytes, or a serial
// device server speaking RFC 2217 (the PC sets the speed and RTS/DTR; the
// simulator sets CTS and reports line errors). One PC at a time; a new
// connection replaces the old one. RTS and DTR changes and the speed the PC
// asks for are reported on standard error ("pbx_sim: RTS 1 DTR 1"), so tests
// can follow the PC's flow control.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "pbx/network_port.h"

namespace netline {

using namespace pbx::telnet;

class Server {
 public:
  // Listens on 127.0.0.1:port (0: a free port). Returns the port, -1 on error.
  int Listen(int port, bool rfc2217) {
    rfc_ = rfc2217;
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return -1;
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_fd_, 4) != 0) {
      return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }

  bool rfc2217() const { return rfc_; }
  bool rts() const { return rts_; }
  bool dtr() const { return dtr_; }
  bool Connected() const { return client_ >= 0; }
  // The PC listens: connected, and with RFC 2217 holding RTS up.
  bool Ready() const { return client_ >= 0 && (!rfc_ || rts_); }

  // Accepts a waiting connection and reads what the PC sent: its data bytes.
  std::string Poll() {
    pollfd p{listen_fd_, POLLIN, 0};
    if (listen_fd_ >= 0 && ::poll(&p, 1, 0) > 0) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        Drop();
        client_ = fd;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        decoder_ = Decoder();
        answered_.clear();
        rts_ = dtr_ = false;
        std::fprintf(stderr, "pbx_sim: connected\n");
        if (rfc_) SendModemState();
      }
    }
    std::string data;
    while (client_ >= 0) {
      pollfd c{client_, POLLIN, 0};
      if (::poll(&c, 1, 0) <= 0) break;
      uint8_t buf[4096];
      const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        Drop();
        break;
      }
      if (!rfc_) {
        data.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        continue;
      }
      std::vector<Decoder::Command> commands;
      decoder_.Feed(buf, static_cast<size_t>(n), &data, &commands);
      for (const auto& cmd : commands) Handle(cmd);
    }
    return data;
  }

  // Sends line bytes (IAC doubled with RFC 2217). False when the PC went away.
  bool Write(const std::string& bytes) { return Send(rfc_ ? EscapeData(bytes) : bytes); }

  void SetCts(bool on) {
    cts_ = on;
    if (rfc_ && client_ >= 0) SendModemState();
  }
  // A line error the device server saw (NOTIFY-LINESTATE, RFC 2217 only).
  void LineError(uint8_t bits) {
    if (rfc_ && client_ >= 0) {
      Send(ComPortCommand(kServerOffset + kNotifyLineState, std::string(1, static_cast<char>(bits))));
    }
  }
  // Stops listening (and drops the PC).
  void Close() {
    Drop();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
  }
  ~Server() { Close(); }

  // Closes the PC's connection (the network went away).
  void Drop() {
    if (client_ < 0) return;
    ::close(client_);
    client_ = -1;
    std::fprintf(stderr, "pbx_sim: disconnected\n");
  }

 private:
  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (client_ >= 0 && done < bytes.size()) {
      pollfd p{client_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      const ssize_t n = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        Drop();
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return client_ >= 0;
  }

  void SendModemState() {
    Send(ComPortCommand(kServerOffset + kNotifyModemState,
                        std::string(1, static_cast<char>(cts_ ? kModemCts : 0))));
  }

  void Answer(uint8_t verb, uint8_t option) {
    const int key = verb * 256 + option;
    for (const int k : answered_) {
      if (k == key) return;
    }
    answered_.push_back(key);
    Send(Negotiation(verb, option));
  }

  void Handle(const Decoder::Command& c) {
    const bool ours = c.option == kOptBinary || c.option == kOptSga || c.option == kOptComPort;
    if (c.verb == kWill) Answer(ours ? kDo : kDont, c.option);
    if (c.verb == kDo) Answer(ours && c.option != kOptComPort ? kWill : kWont, c.option);
    if (c.verb != kSb || c.option != kOptComPort || c.value.empty()) return;
    const uint8_t cmd = static_cast<uint8_t>(c.value[0]);
    const std::string value = c.value.substr(1);
    if (cmd == kSetBaudRate && value.size() == 4) {
      const uint32_t baud = (static_cast<uint32_t>(static_cast<uint8_t>(value[0])) << 24) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(value[1])) << 16) |
                            (static_cast<uint32_t>(static_cast<uint8_t>(value[2])) << 8) |
                            static_cast<uint8_t>(value[3]);
      if (baud != 0) std::fprintf(stderr, "pbx_sim: baud %u\n", baud);
    }
    if (cmd == kSetControl && value.size() == 1) {
      const uint8_t v = static_cast<uint8_t>(value[0]);
      const bool rts = v == kRtsOn ? true : v == kRtsOff ? false : rts_;
      const bool dtr = v == kDtrOn ? true : v == kDtrOff ? false : dtr_;
      if (rts != rts_ || dtr != dtr_) {
        rts_ = rts;
        dtr_ = dtr;
        std::fprintf(stderr, "pbx_sim: RTS %d DTR %d\n", rts_ ? 1 : 0, dtr_ ? 1 : 0);
      }
    }
    // Every command is answered with its value (the signature with ours).
    std::string answer = value;
    if (cmd == 0) answer = "pbx_sim";
    Send(ComPortCommand(static_cast<uint8_t>(cmd + kServerOffset), answer));
    if (cmd == kSetModemStateMask) SendModemState();
  }

  int listen_fd_ = -1;
  int client_ = -1;
  bool rfc_ = false;
  bool rts_ = false, dtr_ = false, cts_ = true;
  Decoder decoder_;
  std::vector<int> answered_;
};

}  // namespace netline
