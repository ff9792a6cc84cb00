// Putting a fetched caller list into time order: the PBX's memory keeps its 75
// callers in a ring and a full list arrives in storage order.
#pragma once

#include <cstdint>

#include "directory/caller_list.h"

namespace pbx {

// The minute stamp of an entry's whole time (year, month, day, hour, minute).
int64_t CallerStamp(const directory::CallerEntry& entry);

// Turns directory::Callers() so that it starts after the first place where
// the time goes backwards. Only a full list that was not turned yet; a list
// without such a place stays as it is.
void RotateCallerList();

}  // namespace pbx
