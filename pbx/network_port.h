// Serial ports reached over the network: "tcp://HOST:PORT" carries the bytes
// as they are on the wire (no modem lines: CTS counts as on), and
// "rfc2217://HOST:PORT" speaks Telnet with the COM-PORT-OPTION of RFC 2217
// to a serial device server: the client sets speed and line format, RTS and
// DTR go out as SET-CONTROL, CTS comes from NOTIFY-MODEMSTATE and line errors
// from NOTIFY-LINESTATE; an IAC byte in the data is sent twice.
//
// A dropped connection reads as a lost device. The driver's reader asks for a
// reconnection every second; the device tries only after a pause that grows
// from 1 s to 30 s while the server stays away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pbx/serial_device.h"

namespace pbx {

struct NetworkAddress {
  bool rfc2217 = false;
  std::string host;
  std::string port;
};

// Whether "path" names a network port (by its scheme).
bool IsNetworkPortPath(std::string_view path);
// Splits "tcp://HOST:PORT" or "rfc2217://HOST:PORT" (HOST may be "[v6]").
bool ParseNetworkPath(std::string_view path, NetworkAddress* out);

// A device for a network port. Connects at once; when the server does not
// answer the device starts as lost and reconnects like a dropped one. Only a
// malformed address fails (nullptr, the reason in "*reason").
std::unique_ptr<SerialDevice> OpenNetworkDevice(const std::string& path, std::string* reason);

// The clock the reconnection pauses run on, in ms (CLOCK_MONOTONIC); a test
// puts its own in its place, nullptr gives the real one back.
void SetReconnectClock(int64_t (*now_ms)());

// --- Telnet and RFC 2217 -----------------------------------------------------------
namespace telnet {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240;
constexpr uint8_t kOptBinary = 0, kOptSga = 3, kOptComPort = 44;

// COM-PORT-OPTION commands of the client; the server answers with +100.
constexpr uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                  kSetControl = 5, kNotifyLineState = 6, kNotifyModemState = 7,
                  kSetLineStateMask = 10, kSetModemStateMask = 11, kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;
// SET-CONTROL values.
constexpr uint8_t kNoFlowControl = 1, kDtrOn = 8, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
// SET-PARITY values.
constexpr uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3;
// Modem and line state bits.
constexpr uint8_t kModemCts = 0x10, kModemDeltaCts = 0x01;
constexpr uint8_t kLineOverrun = 0x02, kLineParity = 0x04, kLineFraming = 0x08;

// Data bytes with every IAC doubled.
std::string EscapeData(std::string_view data);
// IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
std::string ComPortCommand(uint8_t command, std::string_view value);
std::string Negotiation(uint8_t verb, uint8_t option);
std::string BigEndian32(uint32_t v);

// Splits a Telnet stream into data and commands; a command cut between two
// reads is kept until its rest comes.
class Decoder {
 public:
  struct Command {
    uint8_t verb = 0;    // kWill, kWont, kDo, kDont, or kSb
    uint8_t option = 0;
    std::string value;   // kSb: the bytes after the option, unescaped
  };
  void Feed(const uint8_t* bytes, size_t n, std::string* data, std::vector<Command>* commands);

 private:
  enum class State : uint8_t { kData, kAfterIac, kAfterVerb, kInSb, kInSbIac };
  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::string sb_;
};

}  // namespace telnet
}  // namespace pbx
