// The COM port driver: one port at a time, a reader thread that fills a
// 1024-byte receive ring, RTS/DTR flow control on the receive side and CTS on
// the send side. The last error of a send or a receive wait is kept in
// IoError / IoErrorText instead of being returned.
//
// The device sits behind SerialDevice: a terminal device (a serial line, a
// USB adapter, a pseudo-terminal) or, in tests, a FakeLine that records RTS
// and DTR, sets CTS and injects line errors.
//
// Threads: the reader thread only writes the ring's head, the throttle flag
// and the pending line status; everything else runs on the program's main
// line. A device without a descriptor (the fake line) has no thread: the
// main line moves its bytes into the ring whenever it looks at the ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pbx {

// Line status bits, as the UART's line status register has them.
enum LineStatusBits : uint8_t {
  kLsrOverrun = 0x02,
  kLsrParity = 0x04,
  kLsrFraming = 0x08,
  kLsrDeviceLost = 0x80,  // the device went away (USB adapter pulled, peer closed)
};

// The platform boundary of the driver.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Speed and line format. Returns false when the device refuses them.
  virtual bool Configure(int baud, int data_bits, int stop_bits, char parity) = 0;
  // Reads at most n bytes without blocking: the count, 0 when none waits, -1
  // when the device is gone.
  virtual int Read(uint8_t* buf, size_t n) = 0;
  // Writes at most n bytes without blocking: the count (0: not now), -1 on error.
  virtual int Write(const uint8_t* buf, size_t n) = 0;
  virtual void SetModemLines(bool rts, bool dtr) = 0;
  // CTS from the peer; a device without modem lines counts as CTS on.
  virtual bool Cts() = 0;
  // LineStatusBits of the errors seen since the last call.
  virtual uint8_t TakeLineErrors() = 0;
  // Throws away what the device holds unread.
  virtual void DiscardInput() = 0;
  // Readable when bytes wait; -1: the driver reads on demand (no thread).
  virtual int Fd() const { return -1; }
  // Bytes taken from the descriptor but not yet handed out by Read (Fd()
  // does not show them).
  virtual bool HasBuffered() const { return false; }
  // After Read returned -1: tries to open the device again. True when it is back.
  virtual bool Reconnect() { return false; }
};

// A line for unit tests: bytes fed by the test arrive as if from the PBX.
class FakeLine : public SerialDevice {
 public:
  void Feed(std::string_view bytes) { input_.append(bytes); }
  // A line error after the bytes fed so far: the bytes behind it are read
  // only once it has been seen, as a UART reports it in sequence.
  void InjectError(uint8_t lsr_bits) { errors_.push_back({input_.size(), lsr_bits}); }
  void SetCts(bool on) { cts_ = on; }
  // A send that never gets rid of its bytes (the UART not ready).
  void SetWriteBlocked(bool blocked) { write_blocked_ = blocked; }
  void Vanish() { gone_ = true; }

  bool rts() const { return rts_; }
  bool dtr() const { return dtr_; }
  const std::string& written() const { return written_; }
  size_t unread() const { return input_.size() - pos_; }
  int configured_baud() const { return baud_; }
  int rts_changes() const { return rts_changes_; }

  bool Configure(int baud, int data_bits, int stop_bits, char parity) override;
  int Read(uint8_t* buf, size_t n) override;
  int Write(const uint8_t* buf, size_t n) override;
  void SetModemLines(bool rts, bool dtr) override;
  bool Cts() override { return cts_; }
  uint8_t TakeLineErrors() override;
  void DiscardInput() override;

 private:
  struct Mark {
    size_t at;  // input position the error follows
    uint8_t bits;
  };
  std::string input_, written_;
  size_t pos_ = 0;
  std::vector<Mark> errors_;
  bool cts_ = true, rts_ = false, dtr_ = false, write_blocked_ = false, gone_ = false;
  int baud_ = 0, rts_changes_ = 0;
};

// Opens a terminal device raw, exclusively (TIOCEXCL and flock), with RTS and
// DTR dropped at once and the input flushed, or a network port
// (pbx/network_port.h) when "path" is tcp:// or rfc2217://. On failure returns nullptr and
// the reason in German ("keine Berechtigung ...") in "*reason".
std::unique_ptr<SerialDevice> OpenTtyDevice(const std::string& path, std::string* reason);

// --- Port table ------------------------------------------------------------------
constexpr size_t kRingSize = 1024;
constexpr size_t kRtsOffAt = 1020;  // buffered bytes at which the peer is stopped
constexpr size_t kRtsOnBelow = 511;  // RTS comes back when fewer are left

// The device path of COMn (1-4): DIREZAR_COMn, default /dev/ttyS(n-1).
std::string ComDevicePath(int n);
// Whether a terminal line is at "path", found without opening the device
// (opening a serial line raises RTS and DTR).
bool ComDevicePresent(const std::string& path);
// COMn's device is present; false for any port outside 1..4.
bool PortPresent(int port);

// --- Driver state --------------------------------------------------------------
// Start-up: FifoPresent and UseFifo false, no port open, hint sources set.
void InitPortTable();
// Whether SetLine asks for the FIFO (/NOFIFO clears it); whether one was found.
bool& UseFifo();
bool FifoPresent();

// The last send or receive error; every send and receive wait clears both
// first. IoErrorText holds at most 80 characters, CP437.
extern bool IoError;
extern std::string IoErrorText;
void ClearIoError();
void SetIoError(std::string_view text_utf8);

// --- Opening and closing --------------------------------------------------------
// Opens COMn's device (the InstallHandler of the PC). RTS stays off. On
// failure nothing is open, the reason is kept (OpenFailureText) and true
// stays false; every later send fails with the write error.
bool OpenPort(int port);
// Opens "port" on a given device (tests, benchmarks, the simulator's peer).
void OpenPortOn(int port, std::unique_ptr<SerialDevice> device);
// Installs a FakeLine as COMn and returns it; it lives until ClosePort.
FakeLine& OpenFakePort(int port);
// "COM1: /dev/ttyS0 - keine Berechtigung ..." of the last failed OpenPort, CP437.
const std::string& OpenFailureText();
bool PortIsOpen();
// The open port's device went away and the driver waits for it to come back
// (a pulled adapter, a dropped network connection).
bool PortLost();
int ActivePort();
// RTS and DTR off, the thread stopped, the device closed. Nothing when closed.
void ClosePort();

// --- Line control ----------------------------------------------------------------
// Speed (2400, 4800, 9600, ... up to 115200; other values give 9600) and line
// format; empties the ring and leaves RTS off until the next SetRts on.
void SetLine(int port, int baud, int data_bits, int stop_bits, char parity);
// RTS and DTR on or off as the program wants them; the line carries them only
// while the ring is not throttled. Nothing for a port that is not open.
void SetRts(int port, bool on);
bool RtsWanted();
// What the line carries now (wanted and not throttled).
bool RtsOnLine();
// Drains the device, empties the ring, leaves RTS off.
void FlushPort(int port);
bool CtsActive(int port);

// --- Receiving -------------------------------------------------------------------
// The ring holds a byte (or a line error waits).
bool DataWaiting();
size_t BufferedBytes();
// Takes one byte from the ring; 0 and no change on an empty ring. Brings RTS
// back when fewer than 511 bytes are left.
uint8_t ReadByte();
// When the byte ReadByte returned last came in, in ms of a monotonic clock
// (only differences between such times mean anything).
int64_t LastByteArrivalMs();
// Takes the pending line status (LineStatusBits), 0 when none.
uint8_t TakeLineStatus();
// A line status is pending and every byte received before it has been taken
// from the ring: the line being assembled now is the one it hit.
bool LineStatusDue();
// Takes the status that is due (see above), 0 when none.
uint8_t TakeDueLineStatus();
// The IoErrorText of a line status.
std::string LineStatusText(uint8_t lsr);
// Readable when the reader put bytes into the ring or saw an error; the
// console waits on it. -1 when closed.
int WakeFd();

// Blocking waits, only for the modal dialogues with the PBX: each runs on the
// console's monotonic clock and ends on Esc.
// Waits up to 4 s for a byte; false with IoError set on time-out, a line
// error or Esc.
bool WaitByte();
// One length-prefixed frame: buffer[0] is the frame's total length n.
void ReadFrame(uint8_t buffer[256]);
// A printer-port line of firmware 1 (up to LF CR NUL), the text before LF CR.
std::string ReadTextLine();
// A line of firmware 2 ending in LF CR or a control byte E1..E8 (kept), with
// the E0 escape decoded.
std::string ReadControlLine();
// A key is waiting and it is Esc (the key is consumed in any case).
bool EscPressed();

// --- Sending ---------------------------------------------------------------------
// Sends the text to the active port; each byte waits up to about a second for
// CTS and the device. A failure sets "OUTPUT: Schreibfehler auf COMn".
void SendString(std::string_view bytes);
void SendBlock(int port, int count, const uint8_t* buffer);

// The monotonic clock of the link (the console's, else the system's), in ms.
int64_t LinkNowMs();

}  // namespace pbx
