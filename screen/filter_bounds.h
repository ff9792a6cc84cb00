// The bounds of the display filter's date and time test.
#pragma once

namespace screen {

// Derives FromStamp and ToStamp of records::Filter() from its switches and
// values; called after the configuration is read and when the filter menu
// closes.
void ComputeFilterBounds();

}  // namespace screen
