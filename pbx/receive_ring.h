// The receive side of the COM port driver, shared by its files: the port's
// state, the 1024-byte ring the reader thread fills, and the RTS hysteresis
// that stops the peer while the ring is nearly full. Only the driver's own
// files include this.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pbx/serial_port.h"

namespace pbx::driver {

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
  // The consumer's word to a reader that waits for room in a full ring
  // (an eventfd; -1 without one, and the reader looks every 10 ms).
  int room = -1;
  std::atomic<bool> reader_waits_room{false};
  std::thread reader;
  bool use_fifo = false;
  bool fifo_present = false;
  std::string open_failure;  // CP437
  int failed_port = 0;
  // The line's format since the last SetLine; baud 0: none set since the open.
  int line_baud = 0, line_data_bits = 0, line_stop_bits = 0;
  char line_parity = 0;
};

// The one port's state.
extern Driver g;

// Bytes in the ring.
size_t Fill();
// Puts the wanted RTS and DTR on the line unless the ring is throttled.
void ApplyModemLines();
// Wakes whoever waits on the wake pipe (the console, a modal wait).
void Wake();
// A byte's arrival time: the console's clock on the main line, the system's
// monotonic clock on the reader thread.
int64_t ArrivalNowMs(const SerialDevice& dev);
void NoteLineError(uint8_t bits);
void ClearLineStatus();
// Moves what the device has into the ring; false when the device is gone.
bool Pump(bool* got_any = nullptr);
// The reader thread's loop: until the stop pipe is written.
void ReaderThread();
// Makes the wake and stop pipes and the room eventfd and starts the reader.
void StartReader();
// The consumer freed space: wakes a reader that waits for room once a call
// line's worth is free.
void NoteRoom();
// Stops the reader thread and closes its pipes.
void StopReader();
// On the fake line the main line does the reader's work.
void PumpIfThreadless();
void ResetRing();

}  // namespace pbx::driver
