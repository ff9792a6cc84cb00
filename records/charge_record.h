// ChargeRecord: one call, 46 bytes, the same in charge files (*.GEB), record
// log files (*.LOG) and the converter's output. Little-endian.
//
// OFFSET SIZE FIELD            DESCRIPTION
//      0    1 Marker           'A' when created; never tested when read
//      1    1 Kind             'G' 'K' 'V' 'M' 'A' (others kept as read)
//      2    1 Subscriber       subscriber index (10-99 extensions, 255 none)
//      3    3 reserved         0
//      6    1 Minute           0-59
//      7    1 reserved
//      8    1 Hour             0-23
//      9    1 reserved
//     10    1 Day              1-31
//     11    1 reserved
//     12    1 Month            1-12
//     13    1 reserved
//     14    1 Year             stored year (read it through FullYear, records/years.h)
//     15    1 reserved
//     16    1 DurationHours    kind 'M' only, else 0
//     17    1 DurationMinutes  kind 'M' only
//     18    1 DurationSeconds  kind 'M' only
//     19    3 reserved
//     22   16 Number           ASCII digits, at most 15, 0-terminated; byte 37 always 0;
//                              an empty number marks a private call
//     38    2 Units            charge units (0 for kind 'M')
//     40    2 reserved
//     42    3 Amount           hundredths of the currency unit, 24-bit
//     45    1 reserved
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace records {

struct ChargeRecord {
  static constexpr size_t kEncodedLength = 46;
  static constexpr size_t kNumberOffset = 22;
  static constexpr size_t kNumberMax = 15;

  uint8_t marker = 'A';
  uint8_t kind = 'G';
  uint8_t subscriber = 0;
  uint8_t minute = 0, hour = 0, day = 1, month = 1, year = 0;
  uint8_t duration_hours = 0, duration_minutes = 0, duration_seconds = 0;
  std::string number;  // up to 15 characters, the bytes before the terminating 0
  uint16_t units = 0;
  uint32_t amount = 0;  // 24-bit

  // Writes exactly kEncodedLength bytes; reserved bytes are 0, the number is
  // cut to 15 characters.
  void EncodeTo(uint8_t* dst) const;
  // Reads the fields of 46 bytes; the number runs to its first 0 byte or 15
  // characters. Never fails: every byte pattern is a record.
  static ChargeRecord DecodeFrom(const uint8_t* src);
};

}  // namespace records
