/*
 * Converts a call record between its fields and the fixed 46-byte layout. Both directions go byte
 * by byte over the same offsets, so an offset changed in one must change in the other.
 */
#include "records/charge_record.h"

#include <cassert>
#include <cstring>

#include "records/coding.h"

namespace records {

void ChargeRecord::EncodeTo(uint8_t* dst) const {
  // Clearing first also ends the number: a 15-digit one fills bytes 22 to 36 and byte 37 keeps its
  // 0.
  std::memset(dst, 0, kEncodedLength);
  dst[0] = marker;
  dst[1] = kind;
  dst[2] = subscriber;
  dst[6] = minute;
  dst[8] = hour;
  dst[10] = day;
  dst[12] = month;
  dst[14] = year;
  dst[16] = duration_hours;
  dst[17] = duration_minutes;
  dst[18] = duration_seconds;
  const size_t n = number.size() < kNumberMax ? number.size() : kNumberMax;
  std::memcpy(dst + kNumberOffset, number.data(), n);
  EncodeFixed16(dst + 38, units);
  // The mask drops higher bits, so 0x1000005 is stored as 5.
  EncodeFixed24(dst + 42, amount & 0xFFFFFF);
}

ChargeRecord ChargeRecord::DecodeFrom(const uint8_t* src) {
  ChargeRecord r;
  r.marker = src[0];
  r.kind = src[1];
  r.subscriber = src[2];
  r.minute = src[6];
  r.hour = src[8];
  r.day = src[10];
  r.month = src[12];
  r.year = src[14];
  r.duration_hours = src[16];
  r.duration_minutes = src[17];
  r.duration_seconds = src[18];
  size_t n = 0;
  while (n < kNumberMax && src[kNumberOffset + n] != 0) ++n;
  r.number.assign(reinterpret_cast<const char*>(src + kNumberOffset), n);
  r.units = DecodeFixed16(src + 38);
  r.amount = DecodeFixed24(src + 42);
  return r;
}

}  // namespace records
