// The log import on a charge file and a log file of any content: afterwards
// the charge file holds its old whole records followed by every whole record
// of the log, the log is gone, no other file is left behind, and the store
// holds the file's records with the imported ones marked as new.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "records/charge_file.h"
#include "records/charge_store.h"

namespace {

constexpr size_t kRecord = 46;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in(data, size);
  const uint8_t flags = in.Byte();
  const size_t old_size = in.Word() % (in.left() + 1);
  const std::string old(in.Bytes(old_size));
  const std::string log(in.Rest());
  const bool charge_file_exists = (flags & 1) != 0 || !old.empty();
  // The live log or one left by the resident receiver, in any spelling.
  const char* log_name = (flags & 2) != 0 ? "DIREZAR.LOG" : "tsr0001.log";

  fuzzing::FreshRun();
  if (charge_file_exists) fuzzing::PutFile("VELANOX.GEB", old);
  fuzzing::PutFile(log_name, log);
  fuzzing::Check(records::PollNewData(false), "the log was not seen");

  // The log's whole records go where the charge file's last whole record
  // ends, over the bytes of a cut-off one.
  const std::string imported = log.substr(0, log.size() / kRecord * kRecord);
  std::string expected = old;
  const size_t at = old.size() / kRecord * kRecord;
  if (expected.size() < at + imported.size()) expected.resize(at + imported.size());
  expected.replace(at, imported.size(), imported);

  fuzzing::Check(fuzzing::Listing() == "VELANOX.GEB", "files other than the charge file remain");
  fuzzing::Check(fuzzing::GetFile("VELANOX.GEB") == expected,
                 "the charge file is not its old records plus the log's");
  const records::ChargeStore& s = records::Store();
  const size_t whole = expected.size() / kRecord;
  const size_t loaded = whole < records::MaxRecords ? whole : records::MaxRecords;
  fuzzing::Check(s.Count == loaded, "the store does not hold the file's records");
  fuzzing::Check(s.NewCount == imported.size() / kRecord, "the imported records are not counted");
  return 0;
}
