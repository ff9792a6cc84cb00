#include "pbx/line_reader.h"

#include "pbx/serial_port.h"

namespace pbx {
namespace {

struct Reader {
  std::string buf;          // the half line
  int64_t started_ms = -1;  // when its first byte came
  bool discarding = false;  // inside an over-long line, up to its end
  bool last_lf = false;     // discarding: the previous byte was LF
  int64_t last_byte_ms = 0; // discarding: when the previous byte came in
};

// A pause this long ends an over-long line that never got its end: what
// comes after it is a new line.
constexpr int kDiscardPauseMs = 1000;

Reader g;

bool ControlEnd(uint8_t b) { return b >= 0xE1 && b <= 0xE8; }

}  // namespace

ReadEvent TakeLine(int firmware, std::string* line, uint8_t* status) {
  *status = 0;
  for (;;) {
    if (LineStatusDue()) {
      // The error lies just behind the bytes taken so far. The line it hit
      // is damaged: what has come of it is dropped, and the rest of it up
      // to its end too, so no part of it is taken for a line. Lines taken
      // before stay as they were.
      *status = TakeDueLineStatus();
      if (!g.buf.empty() && (*status & kLsrDeviceLost) == 0) {
        g.discarding = true;
        g.last_lf = g.buf.back() == '\n';
        g.last_byte_ms = LastByteArrivalMs();
      }
      g.buf.clear();
      g.started_ms = -1;
      return ReadEvent::kLineError;
    }
    if (BufferedBytes() == 0) break;
    const uint8_t b = ReadByte();
    if (g.discarding) {
      // A pause on the line, not one of the reader (a box open meanwhile).
      const int64_t now = LastByteArrivalMs();
      const bool paused = now - g.last_byte_ms >= kDiscardPauseMs;
      g.last_byte_ms = now;
      if (paused) {
        g.discarding = false;
        g.last_lf = false;
      }
    }
    if (g.discarding) {
      if ((g.last_lf && b == '\r') || (firmware == 2 && ControlEnd(b))) {
        g.discarding = false;
        g.last_lf = false;
      } else {
        g.last_lf = b == '\n';
      }
      continue;
    }
    // Padding, the NUL after LF CR, or the CR of a line end whose LF came
    // before reading started (a restart, a cable plugged in): no line begins
    // with either.
    if (g.buf.empty() && (b == 0 || b == '\r')) continue;
    if (g.buf.empty()) g.started_ms = LinkNowMs();
    g.buf.push_back(static_cast<char>(b));
    const size_t n = g.buf.size();
    const bool lf_cr = n >= 2 && g.buf[n - 2] == '\n' && g.buf[n - 1] == '\r';
    if (lf_cr || (firmware == 2 && ControlEnd(b))) {
      if (lf_cr) g.buf.resize(n - 2);
      *line = std::move(g.buf);
      g.buf.clear();
      g.started_ms = -1;
      if (firmware == 2) DecodeEscape(line);
      return ReadEvent::kLine;
    }
    if (n >= kMaxLineBytes) {
      *line = std::move(g.buf);
      g.buf.clear();
      g.started_ms = -1;
      g.discarding = true;
      g.last_lf = b == '\n';
      g.last_byte_ms = LastByteArrivalMs();
      return ReadEvent::kOverLong;
    }
  }
  if (g.started_ms >= 0 && LinkNowMs() - g.started_ms >= kHalfLineTimeoutMs) {
    g.buf.clear();
    g.started_ms = -1;
    return ReadEvent::kTimeOut;
  }
  return ReadEvent::kNone;
}

bool HalfLinePending() { return !g.buf.empty(); }

int64_t HalfLineDeadline() {
  return g.started_ms < 0 ? -1 : g.started_ms + kHalfLineTimeoutMs;
}

void ResetLineReader() { g = Reader{}; }

void DecodeEscape(std::string* line) {
  const size_t esc = line->find('\xE0');
  if (esc == std::string::npos) return;
  if (esc + 1 < line->size()) (*line)[esc + 1] = static_cast<char>((*line)[esc + 1] | 0xE0);
  line->erase(esc, 1);
}

}  // namespace pbx
