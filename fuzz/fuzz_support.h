// Shared ground of the fuzz harnesses: a fresh program state and an empty
// working directory of its own for every input, a test console that answers
// every wait for a key with Esc, and ShutdownScreen turned into an exception
// the harness can catch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzing {

// Thrown where the program would end the process.
struct ProgramExit {
  int code;
};

// Resets every global of the program, installs the test console (25 rows)
// and makes an empty private directory the working directory.
void FreshRun();

// Writes "bytes" as the whole file "name" in the working directory.
void PutFile(const std::string& name, std::string_view bytes);
// The whole file, and whether it exists.
std::string GetFile(const std::string& name);
bool FileExists(const std::string& name);
// The names in the working directory, sorted, joined by '/'.
std::string Listing();

// A broken promise: prints the message and aborts, so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n", what);
  std::abort();
}
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Reads fuzz input piece by piece.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t left() const { return size_ - pos_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | Byte() << 8);
  }
  // Up to n bytes (fewer at the end).
  std::string_view Bytes(size_t n) {
    if (n > left()) n = left();
    std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::string_view Rest() { return Bytes(left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzzing
