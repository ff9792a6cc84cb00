#include "pbx/caller_order.h"

#include "records/years.h"

namespace pbx {

int64_t CallerStamp(const directory::CallerEntry& e) {
  const int64_t year = records::YearsSince1900(e.Year);
  return (((year * 12 + e.Month) * 31 + e.Day) * 24 + e.Hour) * 60 + e.Minute;
}

void RotateCallerList() {
  directory::CallerList& list = directory::Callers();
  if (list.CallerListRotated || list.CallerCount < directory::kCallerListSize) return;
  // A list in order across a month or day change has no descent, so the
  // whole stamp is compared, never a single field.
  int i = 0;
  for (int k = 1; k < directory::kCallerListSize; ++k) {
    if (CallerStamp(list.Entry(k)) > CallerStamp(list.Entry(k + 1))) {
      i = k;
      break;
    }
  }
  if (i == 0) return;
  const auto old = list.entries;
  for (int j = 1; j <= directory::kCallerListSize; ++j) {
    list.entries[static_cast<size_t>(j)] = old[static_cast<size_t>((i + j - 1) % directory::kCallerListSize + 1)];
  }
  list.CallerListRotated = true;
}

}  // namespace pbx
