// The display filter's link to the configuration file and the bounds of its
// date and time test.
#pragma once

namespace screen {

// Derives FromStamp and ToStamp of records::Filter() from its switches and
// values; called after the configuration is read and when the filter menu
// closes.
void ComputeFilterBounds();

// Lets the configuration take the filter's kept fields (kinds G/A, K, V, the
// from-date and the subscriber selection) from DIREZAR.DAT after loading and
// give them back before saving; the working filter is the one that counts
// while the program runs. Loading switches the kind 'M' on and the to-date and time limits off.
void RegisterFilterLink();

}  // namespace screen
