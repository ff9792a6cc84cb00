// State of the main screen's command loop shared by the start-up, the loop and
// the list view.
#pragma once

#include <cstdint>

namespace screen {

struct LoopState {
  uint8_t Command = 0;          // pending command code, 0 while the loop polls
  uint16_t LastMarked = 0;      // visible index of the record marked last, 0 before any
  bool PortFirstDraw = true;    // on until the first redraw with a reachable PBX
};
LoopState& Loop();
// Start values (program start, tests).
void ResetLoopState();

}  // namespace screen
