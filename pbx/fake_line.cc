/*
 * Simulates a serial line in memory: reads and error marks share one input position, so pending
 * errors hold back later bytes until taken.
 */
#include "pbx/fake_line.h"

#include <algorithm>
#include <cstring>

namespace pbx {

bool FakeLine::Configure(int baud, int, int, char) {
  baud_ = baud;
  return true;
}

int FakeLine::Read(uint8_t* buf, size_t n) {
  if (gone_) return -1;
  size_t take = std::min(n, input_.size() - pos_);
  // Bytes behind an error come once the error has been taken.
  if (!errors_.empty()) take = std::min(take, errors_.front().at - pos_);
  // With an error after byte 4 of 10, a large read gets 4, then 0 until TakeLineErrors runs.
  std::memcpy(buf, input_.data() + pos_, take);
  pos_ += take;
  return static_cast<int>(take);
}

int FakeLine::Write(const uint8_t* buf, size_t n) {
  if (gone_) return -1;
  if (write_blocked_) return 0;
  written_.append(reinterpret_cast<const char*>(buf), n);
  return static_cast<int>(n);
}

void FakeLine::SetModemLines(bool rts, bool dtr) {
  if (rts != rts_) ++rts_changes_;
  rts_ = rts;
  dtr_ = dtr;
}

uint8_t FakeLine::TakeLineErrors() {
  uint8_t e = 0;
  // Marks reached at the same position merge into one byte; later ones stay queued.
  while (!errors_.empty() && errors_.front().at <= pos_) {
    e |= errors_.front().bits;
    errors_.erase(errors_.begin());
  }
  return e;
}

void FakeLine::DiscardInput() {
  pos_ = input_.size();
  // Left in place, these marks would be reported for skipped bytes.
  errors_.clear();
}

}  // namespace pbx
