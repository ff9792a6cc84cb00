// The key decoder gives the same events whatever way the terminal's bytes
// are cut into reads: all at once, byte by byte, or in chunks of any size.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ui/key_decoder.h"

namespace {

using ui::InputEvent;

bool Same(const InputEvent& a, const InputEvent& b) {
  return a.type == b.type && a.key == b.key && a.button == b.button && a.col == b.col &&
         a.row == b.row && a.shift == b.shift;
}

bool Same(const std::vector<InputEvent>& a, const std::vector<InputEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!Same(a[i], b[i])) return false;
  }
  return true;
}

// Decodes "bytes" in reads whose lengths come from "cuts" (cycled; 0 read as 1),
// and flushes once after the last read.
std::vector<InputEvent> Decode(std::string_view bytes, std::string_view cuts, long* dropped) {
  ui::KeyDecoder decoder;
  std::vector<InputEvent> events;
  size_t k = 0;
  while (!bytes.empty()) {
    size_t n = bytes.size();
    if (!cuts.empty()) {
      n = static_cast<uint8_t>(cuts[k++ % cuts.size()]) % 16;
      if (n == 0) n = 1;
      if (n > bytes.size()) n = bytes.size();
    }
    decoder.Feed(bytes.substr(0, n), &events);
    bytes.remove_prefix(n);
  }
  decoder.Flush(&events);
  if (decoder.Pending()) fuzzing::Fail("input still pending after the flush");
  *dropped = decoder.dropped();
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in(data, size);
  // The first byte says how many of the next bytes describe the cuts.
  const std::string_view cuts = in.Bytes(in.Byte() % 8);
  const std::string_view bytes = in.Rest();

  long dropped_whole = 0, dropped_single = 0, dropped_cut = 0;
  const std::vector<InputEvent> whole = Decode(bytes, {}, &dropped_whole);
  const std::vector<InputEvent> single = Decode(bytes, std::string_view("\x01", 1), &dropped_single);
  fuzzing::Check(Same(whole, single), "byte-by-byte reads give other events");
  fuzzing::Check(dropped_whole == dropped_single, "byte-by-byte reads drop other bytes");
  if (!cuts.empty()) {
    const std::vector<InputEvent> cut = Decode(bytes, cuts, &dropped_cut);
    fuzzing::Check(Same(whole, cut), "chunked reads give other events");
    fuzzing::Check(dropped_whole == dropped_cut, "chunked reads drop other bytes");
  }
  for (const InputEvent& e : whole) {
    fuzzing::Check(e.type != InputEvent::Type::kNone, "an empty event was delivered");
  }
  return 0;
}
