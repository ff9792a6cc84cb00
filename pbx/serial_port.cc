#include "pbx/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <linux/serial.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "pbx/marked_bytes.h"
#include "pbx/network_port.h"
#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/keys.h"
#include "ui/window.h"

namespace pbx {

bool IoError = false;
std::string IoErrorText;

namespace {

constexpr int kWaitByteMs = 4000;
constexpr int kSendByteMs = 1000;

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

  void CloseFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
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

// --- Driver state ---------------------------------------------------------------

struct Driver {
  std::unique_ptr<SerialDevice> device;
  int port = 0;  // 0: closed
  std::array<uint8_t, kRingSize> ring{};
  std::array<int64_t, kRingSize> arrival{};  // when each ring byte came in
  int64_t last_taken_arrival = 0;            // main line: of the byte ReadByte took last
  std::atomic<uint16_t> head{0};  // written by the reader only
  std::atomic<uint16_t> tail{0};  // written by ReadByte only
  std::atomic<bool> throttled{false};
  std::atomic<uint8_t> line_status{0};  // errors without a place (no room for one)
  // Line errors in their place: the ring head when each was noticed. Written
  // by the reader (marks_in), taken by the main line (marks_out).
  struct Mark {
    uint16_t at;
    uint8_t bits;
  };
  std::array<Mark, 16> marks{};
  std::atomic<uint32_t> marks_in{0}, marks_out{0};
  std::atomic<bool> lost{false};  // the reader is waiting for the device to come back
  std::atomic<bool> want_rts{false};
  std::atomic<bool> line_rts{false};
  std::mutex modem;  // the throttle and the wanted state meet here
  int wake[2] = {-1, -1};
  int stop[2] = {-1, -1};
  std::thread reader;
  bool use_fifo = false;
  bool fifo_present = false;
  std::string open_failure;  // CP437
  int failed_port = 0;
  // The line's format since the last SetLine; baud 0: none set since the open.
  int line_baud = 0, line_data_bits = 0, line_stop_bits = 0;
  char line_parity = 0;
};

Driver g;

size_t Fill() {
  return static_cast<size_t>((g.head.load() - g.tail.load()) & (kRingSize - 1));
}

void ApplyModemLines() {
  std::lock_guard<std::mutex> lock(g.modem);
  const bool on = g.want_rts && !g.throttled.load();
  g.line_rts = on;
  if (g.device) g.device->SetModemLines(on, on);
}

void Wake() {
  if (g.wake[1] >= 0) {
    const char b = 1;
    ssize_t n = ::write(g.wake[1], &b, 1);
    (void)n;  // a full pipe already holds a wake-up
  }
}

// Moves what the device has into the ring. A full ring stops reading: the
// bytes stay in the device (and the kernel), nothing is overwritten.
// Returns false when the device is gone.
// The reader thread keeps off the console (its clock belongs to the main
// line); a device read on demand is read by the main line itself.
int64_t ArrivalNowMs(const SerialDevice& dev) {
  if (dev.Fd() < 0) return LinkNowMs();
  timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A line error behind the bytes in the ring so far.
void NoteLineError(uint8_t bits) {
  const uint32_t in = g.marks_in.load();
  if (in - g.marks_out.load() >= g.marks.size()) {
    g.line_status.fetch_or(bits);  // no room to keep its place
    return;
  }
  g.marks[in % g.marks.size()] = Driver::Mark{g.head.load(), bits};
  g.marks_in.store(in + 1);
}

void ClearLineStatus() {
  g.line_status.store(0);
  g.marks_out.store(g.marks_in.load());
}

bool Pump(bool* got_any = nullptr) {
  SerialDevice* dev = g.device.get();
  if (dev == nullptr) return true;
  bool any = false;
  bool alive = true;
  bool errors_seen = false;
  for (;;) {
    for (;;) {
      const size_t free_bytes = kRingSize - 1 - Fill();
      if (free_bytes == 0) break;
      uint8_t buf[kRingSize];
      const int got = dev->Read(buf, free_bytes);
      if (got < 0) {
        alive = false;
        break;
      }
      if (got == 0) break;
      const int64_t now = ArrivalNowMs(*dev);
      uint16_t head = g.head.load();
      for (int i = 0; i < got; ++i) {
        g.ring[head] = buf[i];
        g.arrival[head] = now;
        head = static_cast<uint16_t>((head + 1) & (kRingSize - 1));
        g.head.store(head);
        if (!g.throttled.load() && Fill() >= kRtsOffAt) {
          g.throttled.store(true);
          ApplyModemLines();
        }
      }
      any = true;
    }
    // A device that stopped at an error goes on once it has been noted.
    const uint8_t errors = dev->TakeLineErrors();
    if (errors == 0) break;
    errors_seen = true;
    NoteLineError(errors);
    if (!alive) break;
  }
  if (!alive) {
    NoteLineError(kLsrDeviceLost);  // behind the bytes that came before the end
    g.lost.store(true);
  }
  if (any || errors_seen || !alive) Wake();
  if (got_any != nullptr) *got_any = any;
  return alive;
}

void ReaderThread() {
  bool lost = false;
  for (;;) {
    SerialDevice* dev = g.device.get();
    pollfd fds[2];
    fds[0] = pollfd{g.stop[0], POLLIN, 0};
    int n = 1;
    int timeout = -1;
    const bool full = Fill() >= kRingSize - 1;
    if (lost) {
      timeout = 1000;  // look for the device again every second
    } else if (full) {
      timeout = 10;  // the reader makes room; the device keeps the rest meanwhile
    } else {
      fds[1] = pollfd{dev->Fd(), POLLIN, 0};
      n = 2;
      if (dev->HasBuffered()) timeout = 0;
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    if (lost) {
      lost = !dev->Reconnect();
      g.lost.store(lost);
      if (!lost) ApplyModemLines();
      continue;
    }
    if (full) continue;
    if (n == 2 && (fds[1].revents != 0 || dev->HasBuffered())) {
      bool any = false;
      if (!Pump(&any)) lost = true;
      // A hang-up without data: the device (or the far end of a
      // pseudo-terminal) has gone.
      if (!lost && !any && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        NoteLineError(kLsrDeviceLost);
        Wake();
        lost = true;
      }
      g.lost.store(lost);
    }
  }
}

void StopReader() {
  if (g.reader.joinable()) {
    const char b = 1;
    ssize_t n = ::write(g.stop[1], &b, 1);
    (void)n;
    g.reader.join();
  }
  for (int* p : {g.wake, g.stop}) {
    for (int i = 0; i < 2; ++i) {
      if (p[i] >= 0) ::close(p[i]);
      p[i] = -1;
    }
  }
}

// On the fake line the main line does the reader's work.
void PumpIfThreadless() {
  if (g.device && g.device->Fd() < 0) Pump();
}

void ResetRing() {
  g.tail.store(g.head.load());
  g.throttled.store(false);
}

std::string PortDigit() { return std::to_string(g.port != 0 ? g.port : g.failed_port); }

void LinkWait(int ms) {
  if (ui::HasConsole()) {
    ui::ReleaseTimeSlice(ms);
    return;
  }
  pollfd fd{g.wake[0], POLLIN, 0};
  if (g.wake[0] >= 0 && ::poll(&fd, 1, ms) > 0) {
    char drain[64];
    ssize_t n = ::read(g.wake[0], drain, sizeof drain);
    (void)n;
  } else if (g.wake[0] < 0) {
    ::usleep(static_cast<useconds_t>(ms) * 1000);
  }
}

std::string IoErrorSource() { return IoErrorText; }

}  // namespace

// --- FakeLine ---------------------------------------------------------------------

bool FakeLine::Configure(int baud, int, int, char) {
  baud_ = baud;
  return true;
}

int FakeLine::Read(uint8_t* buf, size_t n) {
  if (gone_) return -1;
  size_t take = std::min(n, input_.size() - pos_);
  // Bytes behind an error come once the error has been taken.
  if (!errors_.empty()) take = std::min(take, errors_.front().at - pos_);
  std::memcpy(buf, input_.data() + pos_, take);
  pos_ += take;
  return static_cast<int>(take);
}

int FakeLine::Write(const uint8_t* buf, size_t n) {
  if (gone_) return -1;
  if (write_blocked_) return 0;
  written_.append(reinterpret_cast<const char*>(buf), n);
  return static_cast<int>(n);
}

void FakeLine::SetModemLines(bool rts, bool dtr) {
  if (rts != rts_) ++rts_changes_;
  rts_ = rts;
  dtr_ = dtr;
}

uint8_t FakeLine::TakeLineErrors() {
  uint8_t e = 0;
  while (!errors_.empty() && errors_.front().at <= pos_) {
    e |= errors_.front().bits;
    errors_.erase(errors_.begin());
  }
  return e;
}

void FakeLine::DiscardInput() {
  pos_ = input_.size();
  errors_.clear();
}

std::unique_ptr<SerialDevice> OpenTtyDevice(const std::string& path, std::string* reason) {
  if (IsNetworkPortPath(path)) return OpenNetworkDevice(path, reason);
  auto dev = std::make_unique<TtyDevice>(path);
  if (!dev->Open(reason)) return nullptr;
  return dev;
}

// --- Port table ----------------------------------------------------------------------

std::string ComDevicePath(int n) {
  const std::string var = "DIREZAR_COM" + std::to_string(n);
  const char* value = std::getenv(var.c_str());
  if (value != nullptr && *value != '\0') return value;
  return "/dev/ttyS" + std::to_string(n - 1);
}

bool ComDevicePresent(const std::string& path) {
  // A network port is there without connecting; the server may come later.
  if (IsNetworkPortPath(path)) return ParseNetworkPath(path, nullptr);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // The device is only looked at, never opened: opening a serial line raises
  // RTS and DTR, and a PBX holding back its records would start sending into
  // a port nobody reads.
  const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
  // Pseudo-terminal slaves (a PBX simulator, a network bridge) are terminals
  // without an entry of their own in sysfs.
  if (maj >= 136 && maj <= 143) return true;
  std::error_code ec;
  const std::filesystem::path sys =
      "/sys/dev/char/" + std::to_string(maj) + ":" + std::to_string(min);
  if (std::filesystem::read_symlink(sys / "subsystem", ec).filename() != "tty" || ec) return false;
  // A serial-core port names its UART type; 0 means no UART answers there.
  std::ifstream type(sys / "type");
  int uart = -1;
  if (type >> uart && uart == 0) return false;
  return true;
}

bool PortPresent(int port) {
  if (port < 1 || port > 4) return false;
  return ComDevicePresent(ComDevicePath(port));
}

void InitPortTable() {
  ClosePort();
  g.fifo_present = false;
  g.use_fifo = false;
  g.open_failure.clear();
  g.failed_port = 0;
  ClearLineStatus();
  ClearIoError();
  ui::SetIoErrorTextSource(&IoErrorSource);
}

bool& UseFifo() { return g.use_fifo; }
bool FifoPresent() { return g.fifo_present; }

void ClearIoError() {
  IoError = false;
  IoErrorText.clear();
}

void SetIoError(std::string_view text_utf8) {
  IoError = true;
  IoErrorText = ui::Cp(text_utf8);
  if (IoErrorText.size() > 80) IoErrorText.resize(80);
}

// --- Opening and closing --------------------------------------------------------------

bool OpenPort(int port) {
  ClosePort();
  const std::string path = ComDevicePath(port);
  std::string reason;
  auto dev = OpenTtyDevice(path, &reason);
  if (!dev) {
    g.failed_port = port;
    std::string text = "COM" + std::to_string(port) + ": " + path + " - " + reason;
    g.open_failure = ui::Cp(text);
    if (g.open_failure.size() > 80) g.open_failure.resize(80);
    return false;
  }
  OpenPortOn(port, std::move(dev));
  return true;
}

void OpenPortOn(int port, std::unique_ptr<SerialDevice> device) {
  ClosePort();
  g.device = std::move(device);
  g.port = port;
  g.failed_port = 0;
  g.open_failure.clear();
  g.line_baud = 0;
  g.want_rts = false;
  g.head.store(0);
  g.tail.store(0);
  g.throttled.store(false);
  ClearLineStatus();
  g.lost.store(false);
  ApplyModemLines();
  if (g.device->Fd() >= 0) {
    if (::pipe2(g.wake, O_NONBLOCK | O_CLOEXEC) != 0 || ::pipe2(g.stop, O_CLOEXEC) != 0) {
      g.wake[0] = g.wake[1] = g.stop[0] = g.stop[1] = -1;
    } else {
      g.reader = std::thread(ReaderThread);
    }
  }
  if (ui::HasConsole()) ui::TheConsole().SetWakeFd(g.wake[0]);
}

FakeLine& OpenFakePort(int port) {
  auto line = std::make_unique<FakeLine>();
  FakeLine& ref = *line;
  OpenPortOn(port, std::move(line));
  return ref;
}

const std::string& OpenFailureText() { return g.open_failure; }
bool PortIsOpen() { return g.port != 0; }
bool PortLost() { return g.port != 0 && g.lost.load(); }
int ActivePort() { return g.port; }

void ClosePort() {
  if (g.port == 0) {
    g.device.reset();
    return;
  }
  g.want_rts = false;
  ApplyModemLines();
  if (ui::HasConsole()) ui::TheConsole().SetWakeFd(-1);
  StopReader();
  g.device.reset();
  g.port = 0;
  g.head.store(0);
  g.tail.store(0);
  g.throttled.store(false);
}

// --- Line control -----------------------------------------------------------------------

void SetLine(int, int baud, int data_bits, int stop_bits, char parity) {
  if (!g.device) return;
  ClearLineStatus();
  g.want_rts = false;
  ApplyModemLines();
  g.device->Configure(baud, data_bits, stop_bits, parity);
  // The kernel owns the UART's FIFO: with it asked for, it counts as there.
  g.fifo_present = g.use_fifo;
  // Bytes received at another format are noise; the first setting after the
  // open keeps what arrived, since nothing came at another format before it.
  const bool changed = g.line_baud != 0 && (g.line_baud != baud || g.line_data_bits != data_bits ||
                                            g.line_stop_bits != stop_bits || g.line_parity != parity);
  g.line_baud = baud;
  g.line_data_bits = data_bits;
  g.line_stop_bits = stop_bits;
  g.line_parity = parity;
  if (changed) {
    g.device->DiscardInput();
    ResetRing();
  }
  ApplyModemLines();
}

void SetRts(int, bool on) {
  if (!g.device) return;
  if (g.want_rts.load() == on) return;
  g.want_rts.store(on);
  ApplyModemLines();
}

bool RtsWanted() { return g.want_rts; }
bool RtsOnLine() { return g.line_rts; }

void FlushPort(int) {
  if (!g.device) return;
  g.want_rts = false;
  ApplyModemLines();
  g.device->DiscardInput();
  ResetRing();
  ClearLineStatus();
}

bool CtsActive(int) { return g.device && g.device->Cts(); }

// --- Receiving ---------------------------------------------------------------------------

bool DataWaiting() {
  PumpIfThreadless();
  return Fill() != 0 || g.line_status.load() != 0 || g.marks_in.load() != g.marks_out.load();
}

size_t BufferedBytes() {
  PumpIfThreadless();
  return Fill();
}

uint8_t ReadByte() {
  PumpIfThreadless();
  if (Fill() == 0) return 0;
  const uint16_t tail = g.tail.load();
  const uint8_t b = g.ring[tail];
  g.last_taken_arrival = g.arrival[tail];
  g.tail.store(static_cast<uint16_t>((tail + 1) & (kRingSize - 1)));
  if (g.throttled.load() && Fill() < kRtsOnBelow) {
    g.throttled.store(false);
    ApplyModemLines();
  }
  return b;
}

int64_t LastByteArrivalMs() { return g.last_taken_arrival; }

uint8_t TakeLineStatus() {
  uint8_t status = g.line_status.exchange(0);
  const uint32_t in = g.marks_in.load();
  uint32_t out = g.marks_out.load();
  for (; out != in; ++out) status |= g.marks[out % g.marks.size()].bits;
  g.marks_out.store(out);
  return status;
}

namespace {
// The oldest mark has its place at the ring's read position.
bool FirstMarkDue() {
  const uint32_t out = g.marks_out.load();
  if (out == g.marks_in.load()) return false;
  return g.marks[out % g.marks.size()].at == g.tail.load() || Fill() == 0;
}
}  // namespace

bool LineStatusDue() {
  PumpIfThreadless();
  return g.line_status.load() != 0 || FirstMarkDue();
}

uint8_t TakeDueLineStatus() {
  uint8_t status = g.line_status.exchange(0);
  if (FirstMarkDue()) {
    const uint32_t out = g.marks_out.load();
    status |= g.marks[out % g.marks.size()].bits;
    g.marks_out.store(out + 1);
  }
  return status;
}

std::string LineStatusText(uint8_t lsr) {
  if (lsr & kLsrDeviceLost) return ui::Cp("RS232-READ: Schnittstelle nicht mehr erreichbar");
  std::string text;
  if (lsr & kLsrFraming) text = "RS232-READ: Übertragungsfehler";
  if (lsr & kLsrParity) text = "RS232-READ: Paritätsfehler";
  if (lsr & kLsrOverrun) text = "RS232-READ: Empfänger-Überlauf";
  if (text.empty()) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", lsr);
    text = std::string("RS232-READ: Unbekannter Fehler ") + hex;
  }
  return ui::Cp(text);
}

int WakeFd() { return g.wake[0]; }

int64_t LinkNowMs() {
  if (ui::HasConsole()) return ui::TheConsole().SteadyMs();
  timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool EscPressed() {
  if (!ui::HasConsole() || !ui::KeyPressed()) return false;
  return ui::ReadKey() == ui::kEsc;
}

bool WaitByte() {
  ClearIoError();
  const int64_t deadline = LinkNowMs() + kWaitByteMs;
  bool esc = false, time_out = false, available = false;
  uint8_t lsr = 0;
  for (;;) {
    PumpIfThreadless();
    time_out = LinkNowMs() >= deadline;
    lsr = TakeLineStatus();
    available = Fill() != 0;
    esc = EscPressed();
    if (available || esc || time_out || lsr != 0) break;
    LinkWait(static_cast<int>(std::min<int64_t>(deadline - LinkNowMs(), 50)));
  }
  if (!esc && !time_out && lsr == 0) return true;
  IoError = true;
  if (esc) IoErrorText = ui::Cp("ESC - Empfang abgebrochen");
  if (time_out) IoErrorText = ui::Cp("RS232-READ: Timeout - Empfangspuffer leer");
  if (lsr != 0) IoErrorText = LineStatusText(lsr);
  return false;
}

void ReadFrame(uint8_t buffer[256]) {
  buffer[0] = 0;
  if (!WaitByte()) return;
  const uint8_t n = ReadByte();
  buffer[0] = n;
  if (n < 2) return;
  // A failed wait leaves its position as it was and the frame goes on; the
  // error stays reported even when later bytes arrive.
  std::string error;
  for (int i = 1; i < n; ++i) {
    if (WaitByte()) {
      buffer[i] = ReadByte();
    } else {
      error = IoErrorText;
    }
  }
  if (!error.empty()) {
    IoError = true;
    IoErrorText = error;
  }
}

std::string ReadTextLine() {
  std::string text;
  for (;;) {
    if (WaitByte()) {
      text.push_back(static_cast<char>(ReadByte()));
    } else if ((text.empty() || text.back() == '\0') &&
               IoErrorText != ui::Cp("ESC - Empfang abgebrochen")) {
      // A pause before a line or after a line's NUL is no error; Esc still
      // ends the wait.
      ClearIoError();
    }
    if (text.size() >= 255 || IoError) break;
    if (text.find(std::string_view("\n\r\0", 3)) != std::string::npos) break;
  }
  const size_t end = text.find("\n\r");
  return end == std::string::npos ? std::string() : text.substr(0, end);
}

std::string ReadControlLine() {
  std::string text;
  uint8_t last = 0;
  for (;;) {
    if (WaitByte()) {
      last = ReadByte();
      text.push_back(static_cast<char>(last));
    }
    if (text.size() >= 255 || IoError) break;
    if (text.find("\n\r") != std::string::npos) break;
    if (last >= 0xE1 && last <= 0xE8) break;
  }
  const size_t end = text.find("\n\r");
  if (end != std::string::npos) text.resize(end);
  const size_t esc = text.find('\xE0');
  if (esc != std::string::npos) {
    if (esc + 1 < text.size()) text[esc + 1] = static_cast<char>(text[esc + 1] | 0xE0);
    text.erase(esc, 1);
  }
  return text;
}

// --- Sending -----------------------------------------------------------------------------

namespace {

// Sends the bytes; false with IoError set when one of them could not go out
// within about a second (CTS low, device not ready) or Esc was pressed.
bool SendBytes(const uint8_t* data, size_t n) {
  size_t done = 0;
  int64_t deadline = LinkNowMs() + kSendByteMs;
  while (done < n) {
    if (EscPressed()) {
      IoError = true;
      IoErrorText = ui::Cp("PORTTEST: Abbruch durch ESC-Taste");
      return false;
    }
    if (g.device->Cts()) {
      const int put = g.device->Write(data + done, n - done);
      if (put < 0) {
        IoError = true;
        return false;
      }
      if (put > 0) {
        done += static_cast<size_t>(put);
        deadline = LinkNowMs() + kSendByteMs;
        continue;
      }
    }
    if (LinkNowMs() >= deadline) {
      IoError = true;
      IoErrorText = ui::Cp("PORTTEST: Timeout-Fehler auf COM" + PortDigit());
      return false;
    }
    LinkWait(1);
  }
  return true;
}

void Send(const uint8_t* data, size_t n) {
  ClearIoError();
  if (!g.device) {
    // A port that could not be opened fails every send; an absent one sends
    // nothing and reports nothing.
    if (g.failed_port != 0 && n > 0) {
      IoError = true;
      IoErrorText = ui::Cp("OUTPUT: Schreibfehler auf COM" + PortDigit());
    }
    return;
  }
  if (n == 0) return;
  if (!SendBytes(data, n)) IoErrorText = ui::Cp("OUTPUT: Schreibfehler auf COM" + PortDigit());
}

}  // namespace

void SendString(std::string_view bytes) {
  Send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void SendBlock(int, int count, const uint8_t* buffer) {
  Send(buffer, count > 0 ? static_cast<size_t>(count) : 0);
}

}  // namespace pbx
