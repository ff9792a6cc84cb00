// DIREZAR.DAT of any content: a full-length record with a wrong byte sum ends
// the program with exit code 1 and leaves the file alone; everything else
// loads, and the record then saved is 2715 bytes with a good checksum and
// loads back to the same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config.h"
#include "config/config_file.h"
#include "fuzz/fuzz_support.h"

namespace {

// The record SaveConfig writes for the loaded settings.
std::string SavedRecord() {
  config::Config c = config::Cfg();
  c.ComPort = config::Working().active_port;
  c.ComIrq = config::Working().active_irq;
  const config::SubscriberTable& table = config::Subscribers();
  for (int i = 0; i < config::kStoredSubscribers; ++i) c.Subscribers[i] = table[i];
  config::ConfigChecksum(c);
  std::string bytes(config::Config::kEncodedLength, '\0');
  c.EncodeTo(reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

// Loads DIREZAR.DAT in a fresh run; false when the program ended.
bool Load(const std::string& file, int* exit_code) {
  fuzzing::FreshRun();
  config::InitSubscriberTable();
  fuzzing::PutFile("DIREZAR.DAT", file);
  try {
    config::LoadConfig();
  } catch (const fuzzing::ProgramExit& e) {
    *exit_code = e.code;
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const size_t n = config::Config::kEncodedLength;
  const bool bad_sum = size >= n && config::ByteSum(data, n) != 0;

  int exit_code = 0;
  if (!Load(file, &exit_code)) {
    fuzzing::Check(bad_sum, "the program ended on a file with a good checksum");
    fuzzing::Check(exit_code == 1, "a wrong checksum did not end with exit code 1");
    fuzzing::Check(fuzzing::GetFile("DIREZAR.DAT") == file, "a rejected file was changed");
    return 0;
  }
  fuzzing::Check(!bad_sum, "a wrong checksum was accepted");
  const std::string saved = SavedRecord();
  fuzzing::Check(saved.size() == n, "the saved record is not 2715 bytes");
  fuzzing::Check(config::ByteSum(reinterpret_cast<const uint8_t*>(saved.data()), n) == 0,
                 "the saved record has a wrong checksum");

  // The saved file loads as it is and saves unchanged.
  fuzzing::Check(Load(saved, &exit_code), "the saved record was rejected");
  fuzzing::Check(SavedRecord() == saved, "the saved record changes when loaded and saved again");
  return 0;
}
