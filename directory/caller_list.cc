/*
 * Holds the one caller list; a reset overwrites it in place, so references stay valid.
 */
#include "directory/caller_list.h"

namespace directory {

CallerList& Callers() {
  static CallerList list;
  return list;
}

void ResetCallerList() { Callers() = CallerList{}; }

}  // namespace directory
