// The printer port's lines on any bytes. Taken as one line: a call class
// leaves its letter in column 2 behind a blank and the record gets that kind;
// a whole known line found in it reads as its class without repair. Taken as
// noise in front of a call (the noise without line ends): through the line
// reader, over-long or not, the call and the call after it are the only lines
// that come out whole, each once, and the noise split off a line is never
// anything but what stood in front of the call.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pbx/call_line_parser.h"
#include "pbx/line_reader.h"
#include "pbx/serial_port.h"

namespace {

using pbx::LineClass;

const std::string kCall = " G  23 | 24.12.26  08:15   0555123456            3       0,36";
const std::string kNext = " K AVA | 24.12.26  08:16   0555654321";

void CheckOneLine(std::string line, bool dump_mode) {
  if (line.size() >= pbx::kMaxLineBytes) line.resize(pbx::kMaxLineBytes - 1);
  std::string classified = line;
  bool repaired = false;
  const LineClass cls = pbx::ClassifyLine(&classified, dump_mode, &repaired);
  if (const char kind = pbx::KindOf(cls)) {
    fuzzing::Check(classified.size() >= 2 && classified[0] == ' ' && classified[1] == kind,
                   "a call line's letter is not in column 2 behind a blank");
    records::ChargeRecord r;
    pbx::ParseCallLine(cls, classified, &r, nullptr);
    fuzzing::Check(r.kind == kind, "a record's kind is not its class's letter");
  }
  const size_t start = pbx::KnownLineStart(line, dump_mode, 0);
  if (start != std::string::npos) {
    fuzzing::Check(start < line.size(), "a known line starts beyond the text");
    std::string known = line.substr(start);
    fuzzing::Check(pbx::ClassifyLine(&known, dump_mode, &repaired) != LineClass::kUnknown,
                   "a whole known line is not understood");
  }
  const size_t noise = pbx::NoiseBeforeLine(line, dump_mode);
  fuzzing::Check(noise < line.size() || (noise == 0 && line.empty()),
                 "the noise is the whole line");
}

// Noise, the call and the next call through the reader; every complete line
// as the reception would handle it, its noise split off.
void CheckNoiseBeforeCall(std::string noise, int firmware, bool over_long) {
  std::string clean;
  for (char c : noise) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b == '\n' || b == '\r' || (firmware == 2 && b >= 0xE0 && b <= 0xE8)) continue;
    // NUL and CR before a line are padding on the line, not part of one.
    if (clean.empty() && (b == 0 || b == '\r')) continue;
    clean.push_back(c);
  }
  if (over_long && clean.size() < pbx::kMaxLineBytes)
    clean.append(pbx::kMaxLineBytes - clean.size(), 'x');
  if (!over_long && clean.size() + kCall.size() >= pbx::kMaxLineBytes) {
    clean.resize(pbx::kMaxLineBytes - 1 - kCall.size());
  }
  const std::string end = firmware == 2 ? std::string("\n\r") : std::string("\n\r\0", 3);
  pbx::FakeLine& line = pbx::OpenFakePort(1);
  pbx::SetLine(1, 9600, 8, 1, 'N');
  pbx::ResetLineReader();
  line.Feed(clean + kCall + end + kNext + end);
  std::vector<std::string> got;
  std::string text;
  uint8_t status = 0;
  for (pbx::ReadEvent ev;
       (ev = pbx::TakeLine(firmware, &text, &status)) != pbx::ReadEvent::kNone;) {
    if (ev != pbx::ReadEvent::kLine) continue;
    const size_t cut = pbx::NoiseBeforeLine(text, false);
    got.push_back(text.substr(cut));
  }
  pbx::ClosePort();
  if (over_long || clean.empty()) {
    fuzzing::Check(got.size() == 2 && got[0] == kCall && got[1] == kNext,
                   "a call behind noise was lost, doubled or changed");
  } else {
    // The noise may read as the front of a line as it stands (then the call
    // is part of that line); split off, it leaves exactly the call.
    fuzzing::Check(!got.empty() && got.back() == kNext, "the call after the noisy line was lost");
    fuzzing::Check(got.size() == 2, "a noisy line came out as more than one line");
    fuzzing::Check(got[0] == kCall || got[0].size() > kCall.size(),
                   "noise split off part of the call");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FreshRun();
  fuzzing::Input in(data, size);
  const uint8_t flags = in.Byte();
  const std::string bytes(in.Rest());
  CheckOneLine(bytes, (flags & 1) != 0);
  CheckNoiseBeforeCall(bytes, (flags & 2) != 0 ? 2 : 1, (flags & 4) != 0);
  return 0;
}
