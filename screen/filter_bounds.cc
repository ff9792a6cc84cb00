/*
 * Turns the display filter's switches and values into two stamps counted in minutes, and copies
 * the filter's kept fields to and from the configuration. Loading fills the working filter but not
 * the stamps, so ComputeFilterBounds has to run afterwards.
 */
#include "screen/filter_bounds.h"

#include "config/config.h"
#include "records/charge_view.h"

namespace screen {

void ComputeFilterBounds() {
  records::FilterState& f = records::Filter();
  int32_t from = 0, to = 0;
  if (f.FromDateOn) from = f.FromDays * records::kMinutesPerDay;
  if (f.FromTimeOn) from += f.FromTime;
  // The to-date counts up to the midnight that ends it. A to-time takes that day off again: day 10
  // gives 11 * 1440 = 15840, and with 18:00 it becomes 15840 + 1080 - 1440 = 15480, which is 18:00
  // on day 10.
  if (f.ToDateOn) to = (f.ToDays + 1) * records::kMinutesPerDay;
  if (f.ToTimeOn && f.ToDateOn) to += f.ToTime - records::kMinutesPerDay;
  // A time of day without a to-date bounds the minutes of any day.
  if (f.ToTimeOn && !f.ToDateOn) {
    to = f.FromDateOn ? f.FromDays * records::kMinutesPerDay + f.ToTime : f.ToTime;
  }
  // Without this the bound would stay at 0, the lowest stamp instead of no limit.
  if (!f.ToDateOn && !f.ToTimeOn) to = records::kStampNoUpperBound;
  f.FromStamp = from;
  f.ToStamp = to;
}

}  // namespace screen

namespace screen {
namespace {

void FromConfig(const config::Config& c) {
  records::FilterState& f = records::Filter();
  f.ShowG = c.ShowOutgoing;
  f.ShowK = c.ShowIncoming;
  f.ShowV = c.ShowTransferred;
  f.ShowM = true;
  f.FromDateOn = c.DateFromActive;
  f.FromDay = c.DateFromDay;
  f.FromMonth = c.DateFromMonth;
  f.FromYear = c.DateFromYear;
  // The configuration holds only day, month and year; the day number is derived from them here.
  f.FromDays = records::DayNumber(c.DateFromYear, c.DateFromMonth, c.DateFromDay);
  f.ToDateOn = false;
  f.FromTimeOn = false;
  f.ToTimeOn = false;
  f.SubscriberFilter = c.SubscriberFilter;
}

// Leaves out what loading resets anyway: kind M, the to-date and both times.
void ToConfig(config::Config& c) {
  const records::FilterState& f = records::Filter();
  c.ShowOutgoing = f.ShowG;
  c.ShowIncoming = f.ShowK;
  c.ShowTransferred = f.ShowV;
  c.DateFromActive = f.FromDateOn;
  c.DateFromDay = f.FromDay;
  c.DateFromMonth = f.FromMonth;
  c.DateFromYear = f.FromYear;
  c.SubscriberFilter = f.SubscriberFilter;
}

}  // namespace

void RegisterFilterLink() { config::SetFilterLink(config::FilterLink{FromConfig, ToConfig}); }

}  // namespace screen
