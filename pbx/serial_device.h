// The platform boundary of the COM port driver: a terminal device (a serial
// line, a USB adapter, a pseudo-terminal), a network port, or in tests a
// FakeLine (pbx/fake_line.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

// Opens a terminal device raw, exclusively (TIOCEXCL and flock), with RTS and
// DTR dropped at once and the input flushed, or a network port
// (pbx/network_port.h) when "path" is tcp:// or rfc2217://. On failure returns nullptr and
// the reason in German ("keine Berechtigung ...") in "*reason".
std::unique_ptr<SerialDevice> OpenTtyDevice(const std::string& path, std::string* reason);

}  // namespace pbx
