// The log import on a charge file and a log file of any content, at start-up
// (with its progress lines) or in the log poll. A good import leaves the
// charge file holding its old whole records followed by every whole record of
// the log, removes the log and leaves no other file behind. An import that
// fails (a read-only charge file, a disk that fills up at some record) leaves
// the charge file exactly as it was and keeps the log. Either way the store
// then holds the file's records, the imported ones counted as new.
//
// Then the recovery of an interrupted import meets an intent file whose fields
// the input chooses (charge file, device and inode, offset, log, claim) among
// the files of a working directory: a charge file, the settings, a text file,
// a claimed log and a new log. Whatever the intent says, no file it does not
// own changes or vanishes: the claimed log (under the claim name of the log
// beside the intent) may be appended and deleted or get a log name back, and
// only a *.GEB file of the named inode, whose bytes behind the offset are a
// beginning of the claimed log's records, may be cut back there and get them
// appended.
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "records/charge_file.h"
#include "records/charge_store.h"
#include "records/log_import.h"

namespace {

constexpr size_t kRecord = 46;

// Every file of the working directory with its bytes, hidden ones included.
std::map<std::string, std::string> Files() {
  std::map<std::string, std::string> files;
  DIR* d = ::opendir(".");
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") files[n] = fuzzing::GetFile(n);
  }
  ::closedir(d);
  return files;
}

bool IsLogName(const std::string& n) {
  return n.size() > 4 && n[0] != '.' && n.find('/') == std::string::npos &&
         (n.compare(n.size() - 4, 4, ".LOG") == 0 || n.compare(n.size() - 4, 4, ".log") == 0);
}

// The recovery on a crafted intent; "pick" supplies the choices, "old" and
// "log" the contents of the charge file and the claimed log.
void RecoverCraftedIntent(const std::string& pick, const std::string& old,
                          const std::string& log) {
  const auto choice = [&pick](size_t i) -> unsigned {
    return i < pick.size() ? static_cast<unsigned char>(pick[i]) : 0u;
  };
  const std::string claimed = log.substr(0, log.size() / kRecord * kRecord);
  const std::string own_claim = records::ClaimNameOf("DIREZAR.LOG");
  fuzzing::FreshRun();
  // The charge file may already hold a beginning of the claimed log.
  const size_t whole = old.size() / kRecord * kRecord;
  std::string charge_bytes = old;
  if ((choice(0) & 1) != 0) {
    const std::string part = claimed.substr(0, choice(1) * 7 % (claimed.size() + 1));
    charge_bytes = old.substr(0, whole) + part;
    if (part.size() < old.size() - whole) charge_bytes += old.substr(whole + part.size());
  }
  fuzzing::PutFile("VELANOX.GEB", charge_bytes);
  fuzzing::PutFile("DIREZAR.DAT", std::string(2715, 'Z'));
  fuzzing::PutFile("NOTES.TXT", "Tel. 21\r\n");
  if ((choice(0) & 2) != 0) fuzzing::PutFile(own_claim, log);
  if ((choice(0) & 4) != 0) fuzzing::PutFile("DIREZAR.LOG", "new");

  static const char* const kCharges[] = {"VELANOX.GEB", "DIREZAR.DAT", "NOTES.TXT",
                                         ".DIREZAR.LOG.direzar-importing", "DIREZAR.LOG",
                                         "sub/VELANOX.GEB", "velanox.geb"};
  static const char* const kLogs[] = {"DIREZAR.LOG", "NOTES.TXT", "VELANOX.GEB",
                                      "sub/DIREZAR.LOG", ".DIREZAR.LOG", "EMPFANG.LOG"};
  const std::string charge = kCharges[choice(2) % 7];
  const std::string log_name = kLogs[choice(3) % 6];
  const std::string claims[] = {records::ClaimNameOf(log_name), own_claim, "VELANOX.GEB",
                                "DIREZAR.DAT", "NOTES.TXT"};
  const std::string claim = claims[choice(4) % 5];
  struct stat st {};
  const bool charge_there = ::stat(charge.c_str(), &st) == 0;
  const bool same_inode = (choice(5) & 1) == 0;
  const int64_t size = charge_there ? st.st_size : 0;
  const int64_t starts[] = {static_cast<int64_t>(whole), 0,
                            static_cast<int64_t>(kRecord * (choice(6) % 80)),
                            size / static_cast<int64_t>(kRecord) * static_cast<int64_t>(kRecord)};
  const int64_t start = starts[(choice(5) >> 1) % 4];
  const std::string intent = records::ImportIntentText(
      charge, st.st_dev, st.st_ino + (same_inode ? 0 : 1), start, log_name, claim);
  fuzzing::PutFile(records::kImportIntentName, intent);

  const std::map<std::string, std::string> before = Files();
  records::RecoverInterruptedImport();
  const std::map<std::string, std::string> after = Files();

  // What the intent owns, if anything: a claim that is the claim name of a
  // log beside it, and a *.GEB charge file of the named inode.
  const bool owns_claim = IsLogName(log_name) && claim == records::ClaimNameOf(log_name) &&
                          before.count(claim) != 0;
  const bool geb = charge.size() > 4 && charge.compare(charge.size() - 4, 4, ".GEB") == 0;
  const bool owns_charge = owns_claim && geb && charge_there && same_inode;
  const std::string claim_bytes = owns_claim ? before.at(claim) : std::string();
  const std::string claim_records = claim_bytes.substr(0, claim_bytes.size() / kRecord * kRecord);
  for (const auto& [name, bytes] : before) {
    if (name == records::kImportIntentName) continue;
    const auto now = after.find(name);
    if (owns_claim && name == claim) {
      fuzzing::Check(now == after.end() || now->second == bytes, "the claimed log was changed");
      continue;
    }
    fuzzing::Check(now != after.end(), "a file the intent does not own vanished");
    if (now->second == bytes) continue;
    fuzzing::Check(owns_charge && name == charge, "a file the intent does not own changed");
    // The charge file settled: its bytes up to the offset, then the claimed
    // log's records, and only where what stood behind the offset was a
    // beginning of them (or less than a record).
    const size_t at = static_cast<size_t>(start);
    const std::string tail = bytes.size() > at ? bytes.substr(at) : "";
    fuzzing::Check(tail.size() < kRecord || claim_records.compare(0, tail.size(), tail) == 0,
                   "a charge file was cut that held more than a beginning of the log");
    fuzzing::Check(now->second == bytes.substr(0, at) + claim_records,
                   "the settled charge file is not its records plus the claimed log's");
    fuzzing::Check(after.count(claim) == 0, "the claimed log outlived its import");
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name) != 0) continue;
    // Only the claimed log may come back, under a log name.
    fuzzing::Check(owns_claim && after.count(claim) == 0 && bytes == claim_bytes &&
                       IsLogName(name),
                   "a file appeared that is not the claimed log");
  }
}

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

  RecoverCraftedIntent(log.substr(0, 8), old, log.size() > 8 ? log.substr(8) : "");
  return 0;
}
