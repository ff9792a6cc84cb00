// A line for unit tests that records RTS and DTR, sets CTS and injects line
// errors. It has no descriptor: the driver's main line reads it on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pbx/serial_device.h"

namespace pbx {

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

}  // namespace pbx
