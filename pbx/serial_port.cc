/*
 * Runs the one open COM port on the main line, over driver state shared with the reader code in
 * "g". Opening a port resets that state, installs a SerialDevice and starts a reader if the device
 * has a descriptor. Receive calls wait for the ring to hold a byte and then take it, while sends
 * write straight to the device as CTS allows. Failed waits and sends leave their result in IoError
 * and IoErrorText, which the next wait or send clears, so callers must look at them before going
 * on.
 */
#include "pbx/serial_port.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "pbx/receive_ring.h"
#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/keys.h"
#include "ui/window.h"

namespace pbx {

using namespace driver;

bool IoError = false;
std::string IoErrorText;

namespace {

constexpr int kWaitByteMs = 4000;
constexpr int kSendByteMs = 1000;

// With no port open, the port whose opening failed is named, so that an error text still shows the
// number the user asked for.
std::string PortDigit() { return std::to_string(g.port != 0 ? g.port : g.failed_port); }

void LinkWait(int ms) {
  if (ui::HasConsole()) {
    ui::ReleaseTimeSlice(ms);
    return;
  }
  pollfd fd{g.wake[0], POLLIN, 0};
  if (g.wake[0] >= 0 && ::poll(&fd, 1, ms) > 0) {
    char drain[64];
    // Empties the wake descriptor, or the next poll would return at once for a signal already
    // seen. Bytes beyond 64 merely end a later wait early, and the callers check their condition
    // again after each wait.
    ssize_t n = ::read(g.wake[0], drain, sizeof drain);
    (void)n;
  } else if (g.wake[0] < 0) {
    ::usleep(static_cast<useconds_t>(ms) * 1000);
  }
}

std::string IoErrorSource() { return IoErrorText; }

}  // namespace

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

// The reference lets callers set the wish directly; it reaches FifoPresent at the next SetLine on
// an open port.
bool& UseFifo() { return g.use_fifo; }
bool FifoPresent() { return g.fifo_present; }

void ClearIoError() {
  IoError = false;
  IoErrorText.clear();
}

void SetIoError(std::string_view text_utf8) {
  IoError = true;
  IoErrorText = ui::Cp(text_utf8);
  // The cut comes after the conversion: in CP437 a character is one byte, so 80 bytes are 80
  // characters and no umlaut is split.
  if (IoErrorText.size() > 80) IoErrorText.resize(80);
}

// --- Opening and closing --------------------------------------------------------------

bool OpenPort(int port) {
  ClosePort();
  const std::string path = ComDevicePath(port);
  std::string reason;
  auto dev = OpenTtyDevice(path, &reason);
  if (!dev) {
    // Remembered so that later sends report a write error; with 0 here and no device, Send would
    // return silently.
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
  // 0 means that no format has been set since the open; SetLine then keeps the bytes that have
  // already arrived.
  g.line_baud = 0;
  g.want_rts = false;
  g.head.store(0);
  g.tail.store(0);
  g.throttled.store(false);
  ClearLineStatus();
  g.lost.store(false);
  ApplyModemLines();
  // The ring and flags above must be reset before this, because from here on the reader thread may
  // change them.
  if (g.device->Fd() >= 0) StartReader();
  if (ui::HasConsole()) ui::TheConsole().SetWakeFd(g.wake[0]);
}

FakeLine& OpenFakePort(int port) {
  auto line = std::make_unique<FakeLine>();
  // Taken before the move, since "line" is empty afterwards. The reference dangles once the port
  // is closed or another one is opened.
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
  // The order matters: the peer is told to stop first, then the reader ends, and the device is
  // destroyed last, since the thread must not be left reading from a deleted object.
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
  // Going from 9600 8N1 to 9600 7E1 counts as a change and drops the input; setting 9600 8N1 again
  // keeps it.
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
  // The device is emptied before the ring; the other way round, bytes still held by the device
  // could refill the ring just cleared.
  g.device->DiscardInput();
  ResetRing();
  ClearLineStatus();
}

bool CtsActive(int) { return g.device && g.device->Cts(); }

// Later tests overwrite earlier ones, so an overrun hides a parity error and that hides a framing
// error: 0x0C gives "Paritätsfehler". A lost device outranks them all, and an unlisted status such
// as 0x10 is shown in hex.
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

// On success the byte is still in the ring and the caller fetches it with ReadByte. A line status
// taken here is used up, so it is reported by this wait alone.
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
    // Slices of at most 50 ms keep Esc responsive and let a device without a thread be pumped;
    // with 30 ms left, the wait is 30 ms.
    LinkWait(static_cast<int>(std::min<int64_t>(deadline - LinkNowMs(), 50)));
  }
  if (!esc && !time_out && lsr == 0) return true;
  IoError = true;
  // When several causes meet, the last assignment wins: a line error over the time-out, the
  // time-out over Esc.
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
  // The length counts itself, so 0 and 1 have no further bytes, and 5 means four more at positions
  // 1 to 4. The largest value, 255, still fits the 256-byte buffer.
  if (n < 2) return;
  // A failed wait leaves its position as it was and the frame goes on; the
  // error stays reported even when later bytes arrive.
  std::string error;
  for (int i = 1; i < n; ++i) {
    if (WaitByte()) {
      buffer[i] = ReadByte();
    } else {
      // Copied because the next WaitByte clears IoErrorText. Each position has its own 4 s limit,
      // so a frame of 5 that falls silent after its length takes about 16 s.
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
    // The explicit length 3 is needed, as the NUL would otherwise end the pattern after LF CR.
    if (text.find(std::string_view("\n\r\0", 3)) != std::string::npos) break;
  }
  // Without LF CR the result is empty, even if some text came in before an error or the 255-byte
  // limit.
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
    // An escaped control byte arrives as E0 and a low value, outside this range, and so does not
    // end the line.
    if (last >= 0xE1 && last <= 0xE8) break;
  }
  const size_t end = text.find("\n\r");
  if (end != std::string::npos) text.resize(end);
  const size_t esc = text.find('\xE0');
  if (esc != std::string::npos) {
    // The byte after the first E0 gets its high bits back and the E0 goes: 41 E0 05 becomes 41 E5.
    // An E0 at the very end has nothing to decode and is just removed.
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
    // CTS off is handled like a device that takes nothing: wait 1 ms and try again until the
    // deadline.
    if (g.device->Cts()) {
      const int put = g.device->Write(data + done, n - done);
      if (put < 0) {
        IoError = true;
        return false;
      }
      if (put > 0) {
        done += static_cast<size_t>(put);
        // Progress restarts the limit, so it bounds a standstill and not the whole block. If 4 of
        // 10 bytes went out, the remaining 6 get a fresh second.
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
  // One text covers every way SendBytes can fail, including a failed write, which sets IoError but
  // no text of its own.
  if (!SendBytes(data, n)) IoErrorText = ui::Cp("OUTPUT: Schreibfehler auf COM" + PortDigit());
}

}  // namespace

void SendString(std::string_view bytes) {
  Send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void SendBlock(int, int count, const uint8_t* buffer) {
  // A negative count is sent as 0; cast directly to size_t it would become a huge length.
  Send(buffer, count > 0 ? static_cast<size_t>(count) : 0);
}

}  // namespace pbx
