/*
 * Holds the one LoopState that callers of Loop() share and change by reference.
 */
#include "screen/loop_state.h"

namespace screen {
namespace {
LoopState g_loop;
}  // namespace

LoopState& Loop() { return g_loop; }
void ResetLoopState() { g_loop = LoopState{}; }

}  // namespace screen
