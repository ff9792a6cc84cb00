// Pricing of the records and the rebuild of the shown list: units and charge of
// one record, the sum of the shown records, the list position, the minute
// stamps with the date and time range test, and the state of the display
// filter that the rebuild consults.
//
// Charges are never stored: they are computed again from the record, the
// price per unit, the project of the called number and the extension's factor
// each time the view is rebuilt or a line is formatted.
#pragma once

#include <cstdint>

#include "records/charge_store.h"
#include "records/real48.h"

namespace records {

// --- Minute stamps -------------------------------------------------------------
// MinuteStamp = ((year × 12 + month) × 31 + day) × 1440 + hour × 60 + minute,
// with the year as years since 1900 read through years.h (so a stored 26 and a
// stored 126 both mean 2026 and come after 97). Every month counts 31 days:
// stamps are ordered like dates but are no true count of minutes.
constexpr int32_t kMinutesPerDay = 1440;
constexpr int32_t kStampPerYear = 12 * 31 * kMinutesPerDay;  // 535680
// The "no upper bound" stamp: beyond the stamp of any byte pattern of a
// record (all bytes 255 give about 1.5e8), with room left for additions.
constexpr int32_t kStampNoUpperBound = int32_t{1} << 30;

// (years × 12 + month) × 31 + day, with "year" the stored year byte (or a
// two-digit year typed by the user, which reads the same way).
int32_t DayNumber(uint8_t year, uint8_t month, uint8_t day);
// The full stamp with "with_date", else hour × 60 + minute.
int32_t MinuteStampOf(const ChargeNode& node, bool with_date);
int32_t MinuteStampOf(const uint8_t* record, bool with_date);

// --- Display filter state --------------------------------------------------------
// The filter menu (screen layer) edits this state and computes the bounds; the
// rebuild reads it. Start values: every kind shown, no date or time limit, no
// subscriber selection.
struct FilterState {
  bool ShowG = true;  // kinds 'G' and 'A'
  bool ShowK = true;
  bool ShowV = true;
  bool ShowM = true;
  bool FromDateOn = false;
  uint8_t FromDay = 0, FromMonth = 0, FromYear = 0;
  int32_t FromDays = 0;
  bool ToDateOn = false;
  uint8_t ToDay = 0, ToMonth = 0, ToYear = 0;
  int32_t ToDays = 0;
  bool FromTimeOn = false;
  uint8_t FromHour = 0, FromMinute = 0;
  uint16_t FromTime = 0;
  bool ToTimeOn = false;
  uint8_t ToHour = 0, ToMinute = 0;
  uint16_t ToTime = 0;
  uint8_t SubscriberFilter = 0;  // 0 all, 1-3 group, 101-125 project, else a subscriber index
  int32_t FromStamp = 0;
  int32_t ToStamp = kStampNoUpperBound;
};
FilterState& Filter();
// Puts the filter back to its start values (program start, tests).
void ResetFilter();

// The date and time test: the full stamp when a from-date or a to-date is in
// force, else the time of day, must lie in [FromStamp, ToStamp].
bool InTimeRange(const ChargeNode& node);
bool InTimeRange(const uint8_t* record);

// The record test of the rebuild. The default passes a node when it is in the
// time range, its kind is switched on ('A' goes with 'G'; unknown kinds never
// pass) and it matches SubscriberFilter (0 all; 1-3 a group of the
// configuration; 101-125 the project of its directory entry; else its
// subscriber index). The filter module may install its own test;
// nullptr puts the default back.
using FilterHook = bool (*)(const ChargeNode& node);
void SetFilterHook(FilterHook hook);
bool PassesFilter(const ChargeNode& node);
bool DefaultPassesFilter(const ChargeNode& node);

// --- Pricing -----------------------------------------------------------------
// The project of the node's directory entry (EntryProject of the
// configuration), 0 when the node has no entry or the index is out of range.
int ProjectOf(const ChargeNode& node);

// The tariff units. Kind 'M': round(Amount / 100.0 / PricePerUnit) in Real48;
// with a PricePerUnit of 0 the units are 0. Other kinds: Units; with
// "check_overflow" a value above 30000 shows hint [11] and gives 0.
int32_t UnitsOf(const ChargeNode& node, bool check_overflow);

// The charge in currency units: units × the project's rate when the number
// belongs to a project, else Amount / 100.0; then times Factors[Subscriber]
// for subscriber indexes up to 99.
Real48 ChargeOf(const ChargeNode& node, int32_t units);

// --- The shown list ------------------------------------------------------------
// Indexes into VisibleList of the first and the last list row (the list view
// scrolls them; RebuildView puts the list at its end).
struct ListPosition {
  uint16_t TopLine = 1;
  uint16_t BottomLine = 0;
};
ListPosition& List();
// Number of list rows on the main screen: ScreenRows − 15 (10, 28 or 35).
int PageLines();

// Recomputes VisibleList, VisibleCount and Total from the nodes as they are
// (no file read, no directory lookup) and puts the list at its end. Allocates
// nothing.
void RebuildView();

}  // namespace records
