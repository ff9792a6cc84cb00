/*
 * Decides which records are shown and what they cost. RebuildView walks the nodes in file order,
 * asks PassesFilter about each, lists the index of those that pass and adds up their charges. A
 * changed filter or hook therefore shows only after the next RebuildView.
 */
#include "records/charge_view.h"

#include "records/settings_link.h"
#include "records/years.h"
#include "ui/error_hint.h"
#include "ui/screen.h"

namespace records {
namespace {

constexpr int kHintUnitOverflow = 11;
constexpr int32_t kMaxUnits = 30000;

FilterState g_filter;
FilterHook g_hook = nullptr;
ListPosition g_list;

}  // namespace

int32_t DayNumber(uint8_t year, uint8_t month, uint8_t day) {
  // For 15 March 2026 this is (126 × 12 + 3) × 31 + 15 = 46980. Day 31 of a month is directly
  // followed by day 1 of the next, so valid dates never collide.
  return (static_cast<int32_t>(YearsSince1900(year)) * 12 + month) * 31 + day;
}

int32_t MinuteStampOf(const uint8_t* record, bool with_date) {
  const int32_t time = record[8] * 60 + record[6];
  if (!with_date) return time;
  return DayNumber(record[14], record[12], record[10]) * kMinutesPerDay + time;
}

int32_t MinuteStampOf(const ChargeNode& node, bool with_date) {
  return MinuteStampOf(node.Record(), with_date);
}

FilterState& Filter() { return g_filter; }
void ResetFilter() {
  g_filter = FilterState{};
  g_hook = nullptr;
}

bool InTimeRange(const uint8_t* record) {
  // One date switch puts both comparisons on the full-stamp scale, so both bounds must be computed
  // on it. With neither on, 10:30 compares as 630.
  const int32_t s = MinuteStampOf(record, g_filter.FromDateOn || g_filter.ToDateOn);
  return g_filter.FromStamp <= s && s <= g_filter.ToStamp;
}
bool InTimeRange(const ChargeNode& node) { return InTimeRange(node.Record()); }

void SetFilterHook(FilterHook hook) { g_hook = hook; }

bool PassesFilter(const ChargeNode& node) {
  // An installed hook replaces the default test entirely. It may call DefaultPassesFilter, but
  // calling PassesFilter would recurse without end.
  return g_hook != nullptr ? g_hook(node) : DefaultPassesFilter(node);
}

bool DefaultPassesFilter(const ChargeNode& node) {
  if (!InTimeRange(node)) return false;
  switch (node.Kind()) {
    case 'G':
    case 'A':
      if (!g_filter.ShowG) return false;
      break;
    case 'K':
      if (!g_filter.ShowK) return false;
      break;
    case 'V':
      if (!g_filter.ShowV) return false;
      break;
    case 'M':
      if (!g_filter.ShowM) return false;
      break;
    default:
      return false;
  }
  const int sel = g_filter.SubscriberFilter;
  if (sel == 0) return true;
  const int p = ProjectOf(node);
  if (sel >= 1 && sel <= 3) {
    for (int i = 0; i < 8; ++i) {
      const int m = settings::GroupMember(sel, i);
      // A member above 100 means a project, so 103 matches project 3; 0 is an empty slot and must
      // not match subscriber 0.
      if (m > 100 ? m - 100 == p : (m != 0 && m == node.Subscriber())) return true;
    }
    return false;
  }
  if (sel >= 101 && sel <= 125) return sel - 100 == p;
  return node.Subscriber() == sel;
}

int ProjectOf(const ChargeNode& node) {
  const int d = node.DirectoryIndex();
  if (d <= 0) return 0;
  const int p = settings::EntryProject(d);
  // Callers take 0 as no project, so an out-of-range value falls back to pricing by Amount.
  return p >= 1 && p <= 25 ? p : 0;
}

int32_t UnitsOf(const ChargeNode& node, bool check_overflow) {
  if (node.Kind() == 'M') {
    // A price of 0 leaves the units undefined; they count as 0.
    const Real48 price = settings::PricePerUnit();
    if (price == Real48()) return 0;
    // An Amount of 1250 at a price of 0.25 gives 12.50 / 0.25 = 50 units.
    return (Real48::FromInt(node.Amount()) / Real48::FromInt(100) / price).Round();
  }
  int32_t units = node.Units();
  // 30000 itself still passes. Zeroed units make a project call cost 0, while a call without a
  // project is still charged by its Amount.
  if (check_overflow && units > kMaxUnits) {
    ui::ErrorHint(kHintUnitOverflow);
    units = 0;
  }
  return units;
}

Real48 ChargeOf(const ChargeNode& node, int32_t units) {
  const int p = ProjectOf(node);
  // With a project, Amount is ignored: 20 units at a rate of 0.25 cost 5.00.
  Real48 charge = p > 0 ? Real48::FromInt(units) * settings::ProjectRate(p)
                        : Real48::FromInt(node.Amount()) / Real48::FromInt(100);
  // The factor applies to project charges too; indexes above 99, such as 255, are not looked up
  // and leave the charge unchanged.
  if (node.Subscriber() <= 99) charge = charge * settings::Factor(node.Subscriber());
  return charge;
}

ListPosition& List() { return g_list; }

int PageLines() {
  const int lines = ui::ScreenRows() - 15;
  // At least one line, so that page - 1 in RebuildView cannot go negative.
  return lines > 0 ? lines : 1;
}

void RebuildView() {
  ChargeStore& s = Store();
  s.Total = Real48();
  s.VisibleCount = 0;
  for (int i = 1; i <= s.Count; ++i) {
    const ChargeNode& node = NodeAt(i);
    if (!PassesFilter(node)) continue;
    s.VisibleList[s.VisibleCount++] = static_cast<uint16_t>(i);
    const uint8_t kind = node.Kind();
    if (kind == 'A' || kind == 'G' || kind == 'M') s.Total += ChargeOf(node, UnitsOf(node, true));
  }
  const int page = PageLines();
  // With 10 lines and 37 shown records the top is 28 and the bottom 37. An empty list gives top 1
  // and bottom 0.
  g_list.TopLine = page < s.VisibleCount ? static_cast<uint16_t>(s.VisibleCount - (page - 1)) : 1;
  g_list.BottomLine = s.VisibleCount;
}

}  // namespace records
