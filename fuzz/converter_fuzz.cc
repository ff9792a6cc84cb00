// umsetzer on a source of any content: a source that does not show an old
// header and a record count above 0 leaves the target as it was; otherwise
// the target holds exactly the records the source carries (up to its count),
// and the run succeeds only when all of them were there. What the program
// writes carries no control character from the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "converter/terminal_output.h"
#include "fuzz/fuzz_support.h"

namespace {

bool PlainText(const std::string& s) {
  for (unsigned char c : s) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in(data, size);
  const uint8_t flags = in.Byte();
  const std::string source(in.Rest());
  const std::string waiting = "a log file waiting for its import";

  fuzzing::FreshRun();
  fuzzing::PutFile("QUELLE.GEB", source);
  const bool target_existed = (flags & 1) != 0;
  if (target_existed) fuzzing::PutFile("ZIEL.LOG", waiting);

  // What a correct run must do, worked out from the bytes.
  size_t header_end = 0;  // bytes of the header including its 0 byte
  while (header_end < source.size()) {
    ++header_end;
    if (source[header_end - 1] == '\0' || header_end > converter::kMaxHeaderLength) break;
  }
  const bool convertible = source.compare(0, converter::kHeaderMagic.size(),
                                          converter::kHeaderMagic) == 0 &&
                           header_end >= converter::kHeaderMagic.size() &&
                           source.size() >= header_end + 2 &&
                           (source[header_end] != 0 || source[header_end + 1] != 0);
  const converter::RunDate date{2026, 3};
  std::string expected;
  bool complete = false;
  if (convertible) {
    const size_t count = static_cast<uint8_t>(source[header_end]) |
                         static_cast<uint8_t>(source[header_end + 1]) << 8;
    const size_t present = (source.size() - header_end - 2) / converter::kOldRecordLength;
    complete = present >= count;
    const size_t n = complete ? count : present;
    for (size_t i = 0; i < n; ++i) {
      const auto* old = reinterpret_cast<const uint8_t*>(source.data()) + header_end + 2 +
                        i * converter::kOldRecordLength;
      uint8_t encoded[records::ChargeRecord::kEncodedLength];
      converter::RecordFromOld(old, date).EncodeTo(encoded);
      expected.append(reinterpret_cast<const char*>(encoded), sizeof encoded);
    }
  }

  const int out_fd = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  fuzzing::Check(out_fd >= 0 && err_fd >= 0 && in_fd >= 0, "cannot open the output files");
  int rc;
  {
    converter::TerminalOutput out(out_fd, err_fd, in_fd);
    rc = converter::RunConverter({"quelle", "ziel"}, date, out);
  }
  ::close(out_fd);
  ::close(err_fd);
  ::close(in_fd);

  if (!convertible) {
    fuzzing::Check(rc == converter::kExitError, "a source that is no old file was converted");
    if (target_existed) {
      fuzzing::Check(fuzzing::GetFile("ZIEL.LOG") == waiting, "the waiting target was changed");
    } else {
      fuzzing::Check(!fuzzing::FileExists("ZIEL.LOG"), "a target was made for a wrong source");
    }
  } else {
    fuzzing::Check(rc == (complete ? converter::kExitConverted : converter::kExitError),
                   "wrong exit code");
    fuzzing::Check(fuzzing::GetFile("ZIEL.LOG") == expected,
                   "the target does not hold the source's records");
  }
  fuzzing::Check(fuzzing::GetFile("QUELLE.GEB") == source, "the source was changed");
  const std::string err = fuzzing::GetFile("err.txt");
  fuzzing::Check((rc == converter::kExitError) == !err.empty(), "error report and exit code differ");
  fuzzing::Check(PlainText(fuzzing::GetFile("out.txt")) && PlainText(err),
                 "a control character in the output");
  return 0;
}
