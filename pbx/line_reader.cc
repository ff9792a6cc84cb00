#include "pbx/line_reader.h"

#include "pbx/call_line_parser.h"
#include "pbx/serial_port.h"

namespace pbx {
namespace {

struct Reader {
  std::string buf;          // the half line
  int64_t started_ms = -1;  // when its first byte came
  bool discarding = false;  // inside an over-long or damaged line, up to its end
  bool last_lf = false;     // discarding: the previous byte was LF
  int64_t last_byte_ms = 0; // discarding: when the previous byte came in
  std::string tail;         // discarding: its last bytes, for the line that may end it
};

// A pause this long ends an over-long line that never got its end: what
// comes after it is a new line.
constexpr int kDiscardPauseMs = 1000;

Reader g;

bool ControlEnd(uint8_t b) { return b >= 0xE1 && b <= 0xE8; }

// Starts throwing away up to the line's end; "kept" are the bytes of it that
// count for the line which may end it.
void StartDiscarding(std::string_view kept, bool last_lf) {
  g.discarding = true;
  g.last_lf = last_lf;
  g.last_byte_ms = LastByteArrivalMs();
  g.tail.assign(kept.substr(kept.size() > kMaxLineBytes ? kept.size() - kMaxLineBytes : 0));
}

void StopDiscarding() {
  g.discarding = false;
  g.last_lf = false;
  g.tail.clear();
}

// The end of a stretch thrown away has come: noise (a wrong speed, a line
// whose end was lost, the rest of a damaged line) and, behind it, maybe one
// whole line of its own, sent right after the noise. The line the PBX sent
// last is the end of the stretch, so the longest suffix of the last 254
// bytes that is a whole known line is that line (KnownLineStart). Dump
// records count here in any state: the line's handler knows whether a dump
// is running and rejects them otherwise.
bool LineBehindNoise(int firmware, std::string* line) {
  std::string text = std::move(g.tail);
  StopDiscarding();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.size() >= kMaxLineBytes) text.erase(0, text.size() - (kMaxLineBytes - 1));
  const size_t start = KnownLineStart(text, true, 0);
  if (start == std::string::npos) return false;
  *line = text.substr(start);
  if (firmware == 2) DecodeEscape(line);
  return true;
}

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
        StartDiscarding({}, g.buf.back() == '\n');
      } else if (g.discarding) {
        g.tail.clear();  // what came before the error cannot start a line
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
      if (paused) StopDiscarding();
    }
    if (g.discarding) {
      if (g.last_lf && b == '\r') {
        if (LineBehindNoise(firmware, line)) return ReadEvent::kLine;
      } else if (firmware == 2 && ControlEnd(b)) {
        StopDiscarding();
      } else {
        g.last_lf = b == '\n';
        g.tail.push_back(static_cast<char>(b));
        if (g.tail.size() >= 2 * kMaxLineBytes) g.tail.erase(0, g.tail.size() - kMaxLineBytes);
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
      StartDiscarding(g.buf, b == '\n');
      *line = std::move(g.buf);
      g.buf.clear();
      g.started_ms = -1;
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
