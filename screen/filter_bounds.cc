#include "screen/filter_bounds.h"

#include "records/charge_view.h"

namespace screen {

void ComputeFilterBounds() {
  records::FilterState& f = records::Filter();
  int32_t from = 0, to = 0;
  if (f.FromDateOn) from = f.FromDays * records::kMinutesPerDay;
  if (f.FromTimeOn) from += f.FromTime;
  if (f.ToDateOn) to = (f.ToDays + 1) * records::kMinutesPerDay;
  if (f.ToTimeOn && f.ToDateOn) to += f.ToTime - records::kMinutesPerDay;
  // A time of day without a to-date bounds the minutes of any day.
  if (f.ToTimeOn && !f.ToDateOn) {
    to = f.FromDateOn ? f.FromDays * records::kMinutesPerDay + f.ToTime : f.ToTime;
  }
  if (!f.ToDateOn && !f.ToTimeOn) to = records::kStampNoUpperBound;
  f.FromStamp = from;
  f.ToStamp = to;
}

}  // namespace screen
