// The Telnet decoder of RFC 2217 ports and the receiver's journal lines on
// any bytes: the decoder gives the same data and commands however the stream
// is cut into reads, data escaped for the line comes back unchanged and
// without commands, and every byte string survives a journal line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pbx/network_port.h"
#include "pbx/receiver.h"

namespace {

using pbx::telnet::Decoder;

void Decode(const std::string& bytes, size_t cut, std::string* data,
            std::vector<Decoder::Command>* commands) {
  Decoder d;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  d.Feed(p, cut, data, commands);
  d.Feed(p + cut, bytes.size() - cut, data, commands);
}

bool Same(const std::vector<Decoder::Command>& a, const std::vector<Decoder::Command>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].verb != b[i].verb || a[i].option != b[i].option || a[i].value != b[i].value) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cut = data[0] % size;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t at = cut <= bytes.size() ? cut : bytes.size();

  std::string whole_data, cut_data;
  std::vector<Decoder::Command> whole_cmds, cut_cmds;
  Decode(bytes, 0, &whole_data, &whole_cmds);
  Decode(bytes, at, &cut_data, &cut_cmds);
  fuzzing::Check(whole_data == cut_data && Same(whole_cmds, cut_cmds),
                 "decoding depends on how the stream is cut");

  std::string round;
  std::vector<Decoder::Command> none;
  const std::string escaped = pbx::telnet::EscapeData(bytes);
  Decode(escaped, at <= escaped.size() ? at : 0, &round, &none);
  fuzzing::Check(round == bytes && none.empty(), "escaped data did not come back");

  const time_t t = 1798100000 + static_cast<time_t>(data[0]) * 3600;
  std::string line = pbx::JournalLine(t, bytes);
  fuzzing::Check(line.find('\n') == line.size() - 1, "a journal line holds a line end");
  line.pop_back();
  time_t back = 0;
  std::string got;
  fuzzing::Check(pbx::ParseJournalLine(line, &back, &got) && back == t && got == bytes,
                 "a journal line did not read back");
  // Any text: read or refused, never more.
  (void)pbx::ParseJournalLine(bytes, &back, &got);
  return 0;
}
