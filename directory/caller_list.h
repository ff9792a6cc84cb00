// The PBX's list of its last callers as fetched from the extended charge
// memory: one global instance, filled by the caller fetch (pbx/), shown and
// printed by the caller list view and printout. Lives only in memory; it sits
// beside the number directory, which names the callers it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace directory {

struct CallerEntry {
  uint8_t Subscriber = 0;  // called extension 0..99; 255 when the PBX sent more
  uint8_t Day = 1;
  uint8_t Month = 1;
  uint8_t Year = 0;        // years since 1900 (the memory's year rule)
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  std::string Number;      // calling number, digit characters; empty: not transmitted
};

constexpr int kCallerListSize = 75;

struct CallerList {
  std::array<CallerEntry, kCallerListSize + 1> entries;  // 1..75; 0 unused
  int CallerCount = 0;
  bool CallerListRotated = false;  // already put into time order

  // REQUIRES: 1 <= i <= 75.
  CallerEntry& Entry(int i) { return entries[static_cast<size_t>(i)]; }
  const CallerEntry& Entry(int i) const { return entries[static_cast<size_t>(i)]; }
};

// The one caller list of the program.
CallerList& Callers();
// Empty list, not rotated (start-up, tests).
void ResetCallerList();

}  // namespace directory
