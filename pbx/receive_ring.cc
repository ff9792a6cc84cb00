#include "pbx/receive_ring.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace pbx {
namespace driver {

Driver g;

namespace {
// Free bytes at which a reader waiting for room is woken: a call line.
constexpr size_t kRoomToWake = 64;
}  // namespace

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

bool Pump(bool* got_any) {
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
    bool full = Fill() >= kRingSize - 1;
    if (!lost && full) {
      // The device keeps the rest meanwhile; the consumer says when it has
      // made room (NoteRoom). The flag is up before the ring is looked at
      // again, so a wake-up is never missed.
      g.reader_waits_room.store(true);
      full = kRingSize - 1 - Fill() < kRoomToWake;
      if (!full) g.reader_waits_room.store(false);
    }
    if (lost) {
      timeout = 1000;  // look for the device again every second
    } else if (full) {
      if (g.room >= 0) {
        fds[1] = pollfd{g.room, POLLIN, 0};
        n = 2;
      } else {
        timeout = 10;
      }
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
    if (full) {
      uint64_t count = 0;
      if (n == 2 && ::read(g.room, &count, sizeof count) < 0) count = 0;
      continue;
    }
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

void StartReader() {
  if (::pipe2(g.wake, O_NONBLOCK | O_CLOEXEC) != 0 || ::pipe2(g.stop, O_CLOEXEC) != 0) {
    g.wake[0] = g.wake[1] = g.stop[0] = g.stop[1] = -1;
    return;
  }
  g.room = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  g.reader_waits_room.store(false);
  g.reader = std::thread(ReaderThread);
}

void NoteRoom() {
  if (!g.reader_waits_room.load() || kRingSize - 1 - Fill() < kRoomToWake) return;
  if (g.reader_waits_room.exchange(false) && g.room >= 0) {
    const uint64_t one = 1;
    ssize_t n = ::write(g.room, &one, sizeof one);
    (void)n;  // a counter that cannot take more already wakes the reader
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
  if (g.room >= 0) ::close(g.room);
  g.room = -1;
}

// On the fake line the main line does the reader's work.
void PumpIfThreadless() {
  if (g.device && g.device->Fd() < 0) Pump();
}

void ResetRing() {
  g.tail.store(g.head.load());
  g.throttled.store(false);
  NoteRoom();
}

}  // namespace driver

using namespace driver;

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
  NoteRoom();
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

int WakeFd() { return g.wake[0]; }

}  // namespace pbx
