// The one reading of a stored year byte. The PBX prints two-digit years, the PC
// clock gives years since 1900 (2026 is 126): y >= 100 is 1900 + y, y < 80 is
// 2000 + y, otherwise 1900 + y. Every comparison, stamp, filter bound, purge
// date, sort and export reads years through here.
#pragma once

#include <cstdint>

namespace records {

inline int FullYear(uint8_t stored) {
  if (stored >= 100) return 1900 + stored;
  if (stored < 80) return 2000 + stored;
  return 1900 + stored;
}
// Years since 1900, the ordering value of a stored year.
inline int YearsSince1900(uint8_t stored) { return FullYear(stored) - 1900; }
// The two digits shown on screens and printouts.
inline int ShownYear(uint8_t stored) { return FullYear(stored) % 100; }

}  // namespace records
