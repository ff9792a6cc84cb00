// Numbered call records for crash and import tests: each record carries its
// number (1 to 99,999,999) in its call number, so a file can be checked for
// records lost, doubled or damaged.
//
//   record_ids make FILE FIRST COUNT     writes COUNT records FIRST, FIRST+1, ...
//   record_ids check FILE FIRST COUNT ...
//       compares FILE with the records of the ranges given (FIRST COUNT pairs):
//       prints "records N lost N doubled N foreign N partial N" (foreign:
//       records that are none of them, partial: bytes of an incomplete last
//       record) and exits 0 when each record is there exactly once, in order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "records/charge_record.h"

namespace {

using records::ChargeRecord;
constexpr size_t kSize = ChargeRecord::kEncodedLength;

ChargeRecord Numbered(long id) {
  ChargeRecord r;
  r.kind = 'G';
  r.subscriber = static_cast<uint8_t>(10 + id % 90);
  r.minute = static_cast<uint8_t>(id % 60);
  r.hour = static_cast<uint8_t>(id / 60 % 24);
  r.day = static_cast<uint8_t>(1 + id / 1440 % 28);
  r.month = 3;
  r.year = 126;
  char number[16];
  std::snprintf(number, sizeof number, "0999%08ld", id);
  r.number = number;
  r.units = static_cast<uint16_t>(1 + id % 50);
  r.amount = static_cast<uint32_t>(r.units) * 12;
  return r;
}

// The number of a record made by Numbered, or 0 for any other bytes.
long IdOf(const uint8_t* bytes) {
  const ChargeRecord r = ChargeRecord::DecodeFrom(bytes);
  if (r.number.size() != 12 || r.number.compare(0, 4, "0999") != 0) return 0;
  const long id = std::strtol(r.number.c_str() + 4, nullptr, 10);
  if (id <= 0) return 0;
  uint8_t again[kSize];
  Numbered(id).EncodeTo(again);
  return std::memcmp(again, bytes, kSize) == 0 ? id : 0;
}

int Usage() {
  std::fprintf(stderr, "usage: record_ids make FILE FIRST COUNT | check FILE FIRST COUNT ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 3) % 2 != 0) return Usage();
  const std::string mode = argv[1], file = argv[2];
  std::vector<std::pair<long, long>> ranges;
  for (int i = 3; i + 1 < argc; i += 2) ranges.emplace_back(std::atol(argv[i]), std::atol(argv[i + 1]));
  if (mode == "make") {
    if (ranges.size() != 1) return Usage();
    std::string out;
    for (long id = ranges[0].first; id < ranges[0].first + ranges[0].second; ++id) {
      uint8_t bytes[kSize];
      Numbered(id).EncodeTo(bytes);
      out.append(reinterpret_cast<const char*>(bytes), kSize);
    }
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    return f ? 0 : 1;
  }
  if (mode != "check") return Usage();
  std::ifstream f(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<long> expected;
  for (const auto& [first, count] : ranges) {
    for (long id = first; id < first + count; ++id) expected.push_back(id);
  }
  std::map<long, long> seen;
  std::vector<long> order;
  long foreign = 0;
  for (size_t off = 0; off + kSize <= bytes.size(); off += kSize) {
    const long id = IdOf(reinterpret_cast<const uint8_t*>(bytes.data()) + off);
    if (id == 0) {
      ++foreign;
      continue;
    }
    ++seen[id];
    order.push_back(id);
  }
  long lost = 0, doubled = 0;
  std::map<long, bool> wanted;
  for (const long id : expected) {
    wanted[id] = true;
    const auto it = seen.find(id);
    if (it == seen.end()) ++lost;
    else doubled += it->second - 1;
  }
  for (const auto& [id, n] : seen) {
    if (!wanted.count(id)) foreign += n;
  }
  const long partial = static_cast<long>(bytes.size() % kSize);
  std::printf("records %zu lost %ld doubled %ld foreign %ld partial %ld\n", order.size(), lost,
              doubled, foreign, partial);
  return lost == 0 && doubled == 0 && foreign == 0 && partial == 0 && order == expected ? 0 : 1;
}
