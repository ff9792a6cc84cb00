// The split menu "Splitt - Menü" (command 4 of the main screen): split the
// current charge file into one file per month (SP_M1.GEB ... SP_M12.GEB) or
// per extension (SP_T21.GEB ...), purge it of the calls before a date, or save
// the records the display filter shows. Every mode reads the whole file, the
// records beyond the store's 1200 included, and writes each file through a
// temporary file and a rename, so a failed write leaves the old file as it was.
#pragma once

#include <cstdint>

namespace screen {

// Values of SplitMode.
enum SplitModeValue : uint8_t {
  kSplitNone = 0,
  kSplitBySubscriber = 1,  // "T"
  kSplitByMonth = 2,       // "M"
  kSplitPurge = 3,         // "L"
  kSplitFiltered = 4,      // "F"
};

// The menu's state for the run; a mode stays selected between openings,
// except the purge, whose date is cleared on every opening.
struct SplitState {
  uint8_t SplitMode = kSplitNone;
  uint8_t PurgeDay = 0, PurgeMonth = 0, PurgeYear = 0;  // year: two typed digits
  int32_t PurgeDays = 0;                                // DayNumber of the purge date
};
SplitState& Split();
// Start values (program start, tests).
void ResetSplitState();

// The menu: the choice runs on Enter (or the right mouse button); Esc clears
// the mode and runs nothing.
void SplitMenu();

// The four modes; each opens its own window and waits for a key at the end.
// Neither split nor SaveFiltered ever writes or deletes the current charge
// file or a read-only file (DOS code 5). The purge keeps every record whose
// day is PurgeDays or later and reloads the store.
void SplitBySubscriber();
void SplitByMonth();
void PurgeBeforeDate();
void SaveFiltered();

}  // namespace screen
