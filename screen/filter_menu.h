// The filter menu "Filter - Menü" (command 5 of the main screen) and the
// subscriber selection it shares with the group editor. The menu edits the
// display filter of records/charge_view.h; its bounds and its link to
// DIREZAR.DAT live in screen/filter_bounds.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace screen {

// The result of SelectSubscriber: a SubscriberFilter value (0 none, 1-3 a
// group, 101-125 a project, else a subscriber index) and whether the caller
// should ask again.
struct SubscriberChoice {
  uint8_t selector = 0;
  bool retry = false;
};

// Turns a typed designation (at most its first 10 characters count; upper-
// cased with the umlauts) into a selector. "" gives 0. "P" and one digit
// means "P0" and that digit. A slot name of 1-125 that matches (compared in
// upper case) selects that slot, with hint [2] when the slot is not known.
// Otherwise a whole number 10-99 selects that extension; another number
// gives hint [13] and 0; anything else hint [2], 0 and retry.
SubscriberChoice SelectSubscriber(std::string_view text);

// The menu: runs until Enter (or the right mouse button), then computes the
// filter bounds, closes its window and rebuilds the view. Esc does nothing.
void FilterMenu();

}  // namespace screen
