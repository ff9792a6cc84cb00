#include "pbx/serial_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <linux/serial.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "pbx/marked_bytes.h"
#include "pbx/network_port.h"
#include "pbx/serial_port.h"

namespace pbx {

namespace {

// --- The terminal device ---------------------------------------------------------

speed_t SpeedOf(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
  }
}

std::string ReasonOf(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "keine Berechtigung (Gruppe dialout?)";
    case EBUSY:
    case EWOULDBLOCK:
      return "von einem anderen Programm belegt";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "Gerät nicht vorhanden";
    case ENOTTY:
      return "keine serielle Schnittstelle";
    default:
      return std::strerror(err);
  }
}

class TtyDevice : public SerialDevice {
 public:
  explicit TtyDevice(std::string path) : path_(std::move(path)) {}
  ~TtyDevice() override { CloseFd(); }

  bool Open(std::string* reason) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return Fail(errno, reason);
    if (!::isatty(fd_)) return Fail(ENOTTY, reason);
    ::ioctl(fd_, TIOCEXCL);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return Fail(EBUSY, reason);
    exclusive_ = true;
    // Linux raised DTR and RTS on open: a waiting PBX must not start sending
    // before the program is ready for it.
    SetModemLines(false, false);
    if (!Apply()) return Fail(errno, reason);
    // What the kernel holds is kept: a real UART's buffer starts empty at
    // open, and a pseudo-terminal (a simulator, a virtual or networked port)
    // holds lines the PBX sent while the program was not running.
    ReadCounters(&last_counts_);
    return true;
  }

  bool Configure(int baud, int data_bits, int stop_bits, char parity) override {
    baud_ = baud;
    data_bits_ = data_bits;
    stop_bits_ = stop_bits;
    parity_ = parity;
    return Apply();
  }

  // The kernel marks a byte received with a parity or framing error as
  // FF 00 and the byte, and doubles a real FF. The marked byte is dropped;
  // Read stops in front of the mark and hands out nothing more until
  // TakeLineErrors has reported it, so the error keeps its place among the
  // bytes.
  int Read(uint8_t* buf, size_t n) override {
    if (fd_ < 0) return -1;
    if (reset_marks_.exchange(false)) ResetMarks();
    if (mark_passed_) return 0;
    if (ready_.empty()) {
      uint8_t raw[kRingSize];
      const ssize_t got = ::read(fd_, raw, std::min(n, sizeof raw));
      if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) return 0;
        return -1;  // EIO: the device or its peer is gone
      }
      ready_.Feed(raw, static_cast<size_t>(got));  // raw mode: 0 is "nothing now"
    }
    size_t out = 0;
    while (out < n && !ready_.empty()) {
      const int16_t v = ready_.Take();
      if (v == MarkedBytes::kMark) {
        mark_passed_ = true;
        break;
      }
      buf[out++] = static_cast<uint8_t>(v);
    }
    return static_cast<int>(out);
  }

  bool HasBuffered() const override {
    return !reset_marks_.load() && (!ready_.empty() || mark_passed_);
  }

  int Write(const uint8_t* buf, size_t n) override {
    if (fd_ < 0) return -1;
    const ssize_t put = ::write(fd_, buf, n);
    if (put >= 0) return static_cast<int>(put);
    if (errno == EAGAIN || errno == EINTR) return 0;
    return -1;
  }

  void SetModemLines(bool rts, bool dtr) override {
    rts_ = rts;
    dtr_ = dtr;
    if (fd_ < 0) return;
    // A device without modem lines (a pseudo-terminal) fails with ENOTTY:
    // nothing to do there.
    int on = (rts ? TIOCM_RTS : 0) | (dtr ? TIOCM_DTR : 0);
    int off = (rts ? 0 : TIOCM_RTS) | (dtr ? 0 : TIOCM_DTR);
    if (on != 0) ::ioctl(fd_, TIOCMBIS, &on);
    if (off != 0) ::ioctl(fd_, TIOCMBIC, &off);
  }

  bool Cts() override {
    int bits = 0;
    if (fd_ < 0) return false;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) return true;
    return (bits & TIOCM_CTS) != 0;
  }

  // Overruns come from the counters alone; parity and framing errors with
  // their mark, the counters telling which of the two it was.
  uint8_t TakeLineErrors() override {
    uint8_t bits = 0;
    serial_icounter_struct now {};
    if (ReadCounters(&now)) {
      if (now.parity != last_counts_.parity) kinds_ |= kLsrParity;
      if (now.frame != last_counts_.frame) kinds_ |= kLsrFraming;
      if (now.overrun != last_counts_.overrun || now.buf_overrun != last_counts_.buf_overrun) {
        bits |= kLsrOverrun;
      }
      last_counts_ = now;
    }
    if (mark_passed_) {
      mark_passed_ = false;
      const bool parity = parity_ != 'N' && parity_ != 'n';
      const uint8_t guess = parity ? kLsrParity : kLsrFraming;
      bits |= kinds_ != 0 ? kinds_ : guess;
      kinds_ = 0;
    }
    return bits;
  }

  void DiscardInput() override {
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
    // The decoder belongs to the reader thread: it drops its state itself.
    reset_marks_.store(true);
  }

  int Fd() const override { return fd_; }

  // The new device takes the old descriptor's number (dup2), so a send on
  // the main line never writes to a descriptor that was closed and reused.
  bool Reconnect() override {
    TtyDevice fresh(path_);
    std::string reason;
    if (!fresh.Open(&reason)) return false;
    if (fd_ >= 0) {
      ::dup2(fresh.fd_, fd_);
      ::close(fresh.fd_);
    } else {
      fd_ = fresh.fd_;
    }
    fresh.fd_ = -1;
    fresh.exclusive_ = false;
    exclusive_ = true;
    ResetMarks();
    Apply();
    SetModemLines(rts_, dtr_);
    ReadCounters(&last_counts_);
    return true;
  }

 private:
  bool Fail(int err, std::string* reason) {
    if (reason != nullptr) *reason = ReasonOf(err);
    CloseFd();
    return false;
  }

  // The exclusive flag belongs to the terminal, not to the descriptor, and a
  // pseudo-terminal keeps it while its other side is open: without taking
  // it back, a program started again on the same simulator or network
  // bridge would find its own port busy. Only the holder (the flock taken)
  // takes it back, never a second opener that was refused.
  void CloseFd() {
    if (fd_ >= 0 && exclusive_) ::ioctl(fd_, TIOCNXCL);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    exclusive_ = false;
  }

  void ResetMarks() {
    ready_.Reset();
    mark_passed_ = false;
    kinds_ = 0;
  }

  bool ReadCounters(serial_icounter_struct* c) {
    have_counters_ = fd_ >= 0 && ::ioctl(fd_, TIOCGICOUNT, c) == 0;
    return have_counters_;
  }

  bool Apply() {
    termios t {};
    if (::tcgetattr(fd_, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD | HUPCL);
    t.c_cflag |= CLOCAL | CREAD;
    switch (data_bits_) {
      case 5: t.c_cflag |= CS5; break;
      case 6: t.c_cflag |= CS6; break;
      case 7: t.c_cflag |= CS7; break;
      default: t.c_cflag |= CS8; break;
    }
    if (stop_bits_ == 2) t.c_cflag |= CSTOPB;
    if (parity_ == 'O' || parity_ == 'o') t.c_cflag |= PARENB | PARODD;
    if (parity_ == 'E' || parity_ == 'e') t.c_cflag |= PARENB;
    // A byte with a parity or framing error is marked in place (FF 00 byte,
    // see Read); a break is dropped.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | BRKINT);
    t.c_iflag |= INPCK | PARMRK | IGNBRK;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, SpeedOf(baud_));
    ::cfsetospeed(&t, SpeedOf(baud_));
    // TCSADRAIN: the last bytes sent at the old speed are not garbled.
    return ::tcsetattr(fd_, TCSADRAIN, &t) == 0;
  }

  std::string path_;
  int fd_ = -1;
  bool exclusive_ = false;  // this device set TIOCEXCL and holds the flock
  int baud_ = 9600, data_bits_ = 8, stop_bits_ = 1;
  char parity_ = 'N';
  bool rts_ = false, dtr_ = false;
  bool have_counters_ = false;
  serial_icounter_struct last_counts_ {};
  MarkedBytes ready_;          // read from the descriptor, not yet handed out
  std::atomic<bool> reset_marks_{false};  // DiscardInput asked to drop ready_
  bool mark_passed_ = false;   // Read stopped at a mark not yet reported
  uint8_t kinds_ = 0;          // parity/framing seen in the counters, not yet reported
};

}  // namespace

std::unique_ptr<SerialDevice> OpenTtyDevice(const std::string& path, std::string* reason) {
  if (IsNetworkPortPath(path)) return OpenNetworkDevice(path, reason);
  auto dev = std::make_unique<TtyDevice>(path);
  if (!dev->Open(reason)) return nullptr;
  return dev;
}

}  // namespace pbx
