// The records' view of the settings, declared where the records say what they
// need (records/settings_link.h) and answered here from the configuration.
#include "records/settings_link.h"

#include "config/config.h"

namespace records::settings {

Real48 PricePerUnit() { return config::Cfg().PricePerUnit; }
// Projects count from 1, so p = 1 reads cell 0; a number outside the table yields a default-built
// Real48 instead of reading past the array.
Real48 ProjectRate(int p) {
  if (p < 1 || p > static_cast<int>(config::Cfg().Projects.size())) return Real48();
  return config::Cfg().Projects[static_cast<size_t>(p - 1)].Rate;
}
// Unlike ProjectRate, d is the index itself: cell 0 is never handed out, and d = 0 gives 0 like
// any other value out of range.
int EntryProject(int d) {
  const auto& cells = config::Cfg().EntryProject;
  if (d < 1 || d >= static_cast<int>(cells.size())) return 0;
  return cells[static_cast<size_t>(d)];
}
// Here 0 is a valid index, and the fallback is 1, which leaves a product unchanged.
Real48 Factor(int s) {
  const auto& factors = config::Cfg().Factors;
  if (s < 0 || s >= static_cast<int>(factors.size())) return Real48::FromInt(1);
  return factors[static_cast<size_t>(s)];
}
// The group g counts from 1 but the place i from 0, so (1, 0) reads groups[0][0].
uint8_t GroupMember(int g, int i) {
  const auto& groups = config::Cfg().Groups;
  if (g < 1 || g > static_cast<int>(groups.size()) || i < 0 ||
      i >= static_cast<int>(groups[0].size()))
    return 0;
  return groups[static_cast<size_t>(g - 1)][static_cast<size_t>(i)];
}
bool FastCpu() { return config::Cfg().FastCpu; }
bool Sound() { return config::Cfg().Sound; }
// Marks the working table, not Cfg(); SaveConfig copies slots 0-99 back into the record.
void MarkSubscriberKnown(uint8_t slot) { config::Subscribers()[slot].Known = true; }

}  // namespace records::settings
