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
// line, which wakes a reader waiting on a full ring once it has made room. A device without a descriptor (the fake line) has no thread: the
// main line moves its bytes into the ring whenever it looks at the ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pbx/fake_line.h"
#include "pbx/port_table.h"
#include "pbx/serial_device.h"

namespace pbx {

// --- Receive ring ------------------------------------------------------------------
constexpr size_t kRingSize = 1024;
constexpr size_t kRtsOffAt = 1020;  // buffered bytes at which the peer is stopped
constexpr size_t kRtsOnBelow = 511;  // RTS comes back when fewer are left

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
