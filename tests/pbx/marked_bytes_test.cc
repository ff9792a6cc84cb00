#include "pbx/marked_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pbx {
namespace {

// What the kernel hands over, in reads of the given sizes, and the bytes
// that come out ('!' standing for a mark).
TEST(MarkedBytes, DecodesTheKernelsMarksAcrossReads) {
  struct Case {
    std::string raw;
    std::vector<size_t> reads;
    std::string want;
  } cases[] = {
      {std::string("A\xFF\xFF" "B", 4), {4}, std::string("A\xFF" "B", 3)},
      {std::string("A\xFF\x00X" "B", 5), {5}, "A!B"},
      {std::string("\xFF\x00X", 3), {1, 1, 1}, "!"},
      {std::string("\xFF\xFF\xFF\x00\x00\x00", 6), {1, 2, 3}, std::string("\xFF!\x00", 3)},
      {std::string("\n\r\0\xFF\x00\x41\n\r\0", 9), {2, 7}, std::string("\n\r\0!\n\r\0", 7)},
  };
  for (const Case& c : cases) {
    MarkedBytes m;
    std::string got;
    size_t pos = 0;
    for (size_t n : c.reads) {
      m.Feed(reinterpret_cast<const uint8_t*>(c.raw.data()) + pos, n);
      pos += n;
      while (!m.empty()) {
        const int16_t v = m.Take();
        got.push_back(v == MarkedBytes::kMark ? '!' : static_cast<char>(v));
      }
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace pbx
