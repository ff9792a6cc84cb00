// Assembles the printer port's lines from the receive ring without ever
// waiting: each call takes what the ring holds and returns a line once its
// end has arrived, so the command loop keeps serving keys while a line comes
// in byte by byte, and a silent or babbling PBX never freezes the screen.
//
// A line ends at LF CR (firmware 1 and 2; the NUL firmware 1 sends after it
// is dropped as a leading NUL of the next line) or, with firmware 2, at one
// of the control bytes E1..E8, which stays in the line. NUL bytes before a
// line are padding and are dropped. A half line older than 4 s is a time-out.
// 255 bytes without an end make an over-long line: it is thrown away up to
// the next end and reported once. Noise is what such a line mostly is, and a
// line sent right behind noise runs into it: when the end comes, the whole
// known line that ends the stretch (if any) is taken as a line of its own;
// nothing else of it is. The same holds for the rest of a line a line error
// hit.
#pragma once

#include <cstdint>
#include <string>

namespace pbx {

enum class ReadEvent : uint8_t {
  kNone,       // no complete line yet
  kLine,       // *line holds one line (without its LF CR)
  kTimeOut,    // a half line stayed unfinished for 4 s; it is dropped
  kOverLong,   // 255 bytes without an end; *line holds the first of them
  kLineError,  // a parity, framing or overrun error or a lost device; *status says which
};

constexpr size_t kMaxLineBytes = 255;
constexpr int kHalfLineTimeoutMs = 4000;

// Takes bytes from the ring until one event is found. "firmware" is 1 or 2.
ReadEvent TakeLine(int firmware, std::string* line, uint8_t* status);
// True when part of a line has arrived.
bool HalfLinePending();
// The monotonic time (LinkNowMs) at which the pending half line times out;
// -1 when none is pending.
int64_t HalfLineDeadline();
// Forgets the half line (port change, flush).
void ResetLineReader();

// Decodes the firmware-2 escape: the first E0 of the line is deleted and the
// character after it ORed with E0. An E0 at the end is simply deleted.
void DecodeEscape(std::string* line);

}  // namespace pbx
