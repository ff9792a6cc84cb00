// Little-endian byte access for every fixed-layout record of the system. All
// file formats are little-endian; nothing is read through struct casts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace records {

inline void EncodeFixed16(uint8_t* dst, uint16_t v) {
  dst[0] = static_cast<uint8_t>(v);
  dst[1] = static_cast<uint8_t>(v >> 8);
}
inline void EncodeFixed24(uint8_t* dst, uint32_t v) {
  dst[0] = static_cast<uint8_t>(v);
  dst[1] = static_cast<uint8_t>(v >> 8);
  dst[2] = static_cast<uint8_t>(v >> 16);
}
inline void EncodeFixed32(uint8_t* dst, uint32_t v) {
  dst[0] = static_cast<uint8_t>(v);
  dst[1] = static_cast<uint8_t>(v >> 8);
  dst[2] = static_cast<uint8_t>(v >> 16);
  dst[3] = static_cast<uint8_t>(v >> 24);
}
inline uint16_t DecodeFixed16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t DecodeFixed24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16);
}
inline uint32_t DecodeFixed32(const uint8_t* p) {
  return DecodeFixed24(p) | (static_cast<uint32_t>(p[3]) << 24);
}

// A Pascal string[N]: one length byte, then N bytes (CP437). The length byte
// is clamped to N when read; unused bytes are written as "fill".
inline void EncodeString(uint8_t* dst, size_t capacity, std::string_view s, uint8_t fill = 0) {
  size_t n = s.size() < capacity ? s.size() : capacity;
  dst[0] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < capacity; ++i) {
    dst[1 + i] = i < n ? static_cast<uint8_t>(s[i]) : fill;
  }
}
inline std::string DecodeString(const uint8_t* p, size_t capacity) {
  size_t n = p[0] < capacity ? p[0] : capacity;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

}  // namespace records
