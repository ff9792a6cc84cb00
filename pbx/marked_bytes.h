// The bytes of a terminal line read with PARMRK: the kernel hands a byte
// received with a parity or framing error over as FF 00 and the byte, and a
// real FF doubled. MarkedBytes turns that back into the bytes as sent, with
// a mark (-1) where a damaged byte was; the damaged byte itself is dropped.
// A sequence may be split across reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace pbx {

class MarkedBytes {
 public:
  static constexpr int16_t kMark = -1;

  void Feed(const uint8_t* raw, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = raw[i];
      if (state_ == 0) {
        if (c == 0xFF) {
          state_ = 1;
        } else {
          ready_.push_back(c);
        }
      } else if (state_ == 1) {
        state_ = 0;
        if (c == 0) {
          state_ = 2;
        } else {
          ready_.push_back(0xFF);
          if (c != 0xFF) ready_.push_back(c);  // not from the kernel; kept as it came
        }
      } else {
        state_ = 0;
        ready_.push_back(kMark);
      }
    }
  }
  bool empty() const { return ready_.empty(); }
  // The next byte (0..255) or kMark. Only when not empty.
  int16_t Take() {
    const int16_t v = ready_.front();
    ready_.pop_front();
    return v;
  }
  void Reset() {
    ready_.clear();
    state_ = 0;
  }

 private:
  std::deque<int16_t> ready_;
  int state_ = 0;  // 1 after FF, 2 after FF 00
};

}  // namespace pbx
