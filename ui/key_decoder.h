// Turns the bytes a terminal sends into input events: DOS key codes (ui/keys.h)
// for keys, cell positions for mouse reports. Fixed byte sequences live in data
// tables; the decoder itself knows only their grammar (CSI, SS3, UTF-8, mouse).
//
// A lone Esc cannot be told from the start of a sequence by its byte alone: the
// decoder keeps an incomplete sequence and the caller calls Flush() when no
// further byte has come for kEscapeWaitMs. A sequence the tables do not know is
// dropped whole, never delivered as stray keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/console.h"

namespace ui {

// How long the rest of a sequence may take after its Esc.
constexpr int kEscapeWaitMs = 30;

class KeyDecoder {
 public:
  KeyDecoder() = default;

  // Decodes "bytes" and appends every completed event to "out". A sequence cut
  // between two calls is completed by the next call.
  void Feed(std::string_view bytes, std::vector<InputEvent>* out);

  // True while an incomplete sequence (a lone Esc, a partial CSI or UTF-8
  // character) waits for more bytes.
  bool Pending() const { return !pending_.empty(); }

  // The wait for more bytes is over: a lone Esc becomes the Esc key, any other
  // incomplete sequence is dropped.
  void Flush(std::vector<InputEvent>* out);

  // Bytes dropped as unknown or malformed since construction (diagnostics).
  long dropped() const { return dropped_; }

 private:
  enum class Scan { kIncomplete, kComplete, kBroken };

  void FeedByte(uint8_t b, std::vector<InputEvent>* out);
  void PlainByte(uint8_t b, std::vector<InputEvent>* out);
  // Looks at pending_ (starting with Esc) and says whether it is complete.
  Scan ScanEscape() const;
  void FinishEscape(std::vector<InputEvent>* out);
  void FinishUtf8(std::vector<InputEvent>* out);
  void Drop();

  std::string pending_;
  int utf8_need_ = 0;  // continuation bytes still missing when pending_ is UTF-8
  long dropped_ = 0;
};

// The event for one complete terminal sequence (starting with Esc), or an
// event of type kNone when the tables do not know it. Mouse reports included.
InputEvent DecodeSequence(std::string_view seq);

}  // namespace ui
