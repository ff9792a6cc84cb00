// The log import on a charge file and a log file of any content, at start-up
// (with its progress lines) or in the log poll. A good import leaves the
// charge file holding its old whole records followed by every whole record of
// the log, removes the log and leaves no other file behind. An import that
// fails (a read-only charge file, a disk that fills up at some record) leaves
// the charge file exactly as it was and keeps the log. Either way the store
// then holds the file's records, the imported ones counted as new.
#include <sys/stat.h>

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
  const std::string log_name = (flags & 2) != 0 ? "DIREZAR.LOG" : "tsr0001.log";
  const bool with_progress = (flags & 4) != 0;
  const bool read_only = charge_file_exists && (flags & 8) != 0;
  // A full disk at one of the first eight records of the log.
  const int full_at = (flags & 16) != 0 ? 1 + (flags >> 5) : 0;

  fuzzing::FreshRun();
  if (charge_file_exists) fuzzing::PutFile("VELANOX.GEB", old);
  if (read_only) ::chmod("VELANOX.GEB", 0444);
  fuzzing::PutFile(log_name, log);
  records::SetImportWriteFault(full_at);
  fuzzing::Check(records::PollNewData(with_progress), "the log was not seen");

  const std::string imported = log.substr(0, log.size() / kRecord * kRecord);
  const size_t log_records = imported.size() / kRecord;
  const bool fails = read_only || (full_at != 0 && static_cast<size_t>(full_at) <= log_records);
  std::string expected;
  if (fails) {
    expected = old;
    fuzzing::Check(fuzzing::GetFile(log_name) == log, "a failed import did not keep the log");
    // A missing charge file is made empty (by the import or by the load
    // after it). Listing() sorts by bytes: upper case before lower case.
    const std::string charge = "VELANOX.GEB";
    const std::string files =
        charge < log_name ? charge + "/" + log_name : log_name + "/" + charge;
    fuzzing::Check(fuzzing::Listing() == files,
                   "a failed import left other files");
  } else {
    // The log's whole records go where the charge file's last whole record
    // ends, over the bytes of a cut-off one.
    expected = old;
    const size_t at = old.size() / kRecord * kRecord;
    if (expected.size() < at + imported.size()) expected.resize(at + imported.size());
    expected.replace(at, imported.size(), imported);
    fuzzing::Check(fuzzing::Listing() == "VELANOX.GEB", "files other than the charge file remain");
  }
  fuzzing::Check(fuzzing::GetFile("VELANOX.GEB") == expected,
                 fails ? "a failed import changed the charge file"
                       : "the charge file is not its old records plus the log's");
  const records::ChargeStore& s = records::Store();
  const size_t whole = expected.size() / kRecord;
  const size_t loaded = whole < records::MaxRecords ? whole : records::MaxRecords;
  fuzzing::Check(static_cast<size_t>(s.Count) == loaded, "the store does not hold the file's records");
  fuzzing::Check(static_cast<size_t>(s.NewCount) == (fails ? 0 : log_records),
                 "the imported records are not counted");
  return 0;
}
