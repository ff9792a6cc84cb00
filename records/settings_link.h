// The settings the charge records read from the configuration, in one place:
// the price per unit, project rates, the project of each directory entry, the
// extension factors, the groups, and the switches FastCpu and Sound.
#pragma once

#include <cstdint>

#include "records/real48.h"

namespace records::settings {

Real48 PricePerUnit();
// Rate of project p, 1 <= p <= 25.
Real48 ProjectRate(int p);
// Project 0-25 of directory entry d (0 for d outside 1-400).
int EntryProject(int d);
// Factor of subscriber index s, 0 <= s <= 99.
Real48 Factor(int s);
// Member i (0-7) of group g (1-3): 0 empty, up to 100 a subscriber index,
// above 100 a project (member - 100).
uint8_t GroupMember(int g, int i);
bool FastCpu();
bool Sound();
// Sets the Known flag of a slot of the SubscriberTable.
void MarkSubscriberKnown(uint8_t slot);

}  // namespace records::settings
