/*
 * Answers each settings query with a constant, whatever the argument: price 0.121, factor 1,
 * rates, projects and group members 0; MarkSubscriberKnown does nothing.
 */
#include "records/settings_link.h"

namespace records::settings {

Real48 PricePerUnit() { return Real48::FromDouble(0.121); }
Real48 ProjectRate(int) { return Real48(); }
int EntryProject(int) { return 0; }
Real48 Factor(int) { return Real48::FromInt(1); }
uint8_t GroupMember(int, int) { return 0; }
bool FastCpu() { return true; }
bool Sound() { return false; }
void MarkSubscriberKnown(uint8_t) {}

}  // namespace records::settings
