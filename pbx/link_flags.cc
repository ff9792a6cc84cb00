/*
 * Keeps the single LinkFlags object that Link() hands out by reference.
 */
#include "pbx/link_flags.h"

namespace pbx {
namespace {
LinkFlags g_link;
}  // namespace

LinkFlags& Link() { return g_link; }
void ResetLinkFlags() { g_link = LinkFlags{}; }

}  // namespace pbx
