// The "Extras - Menü" of the menu bar: the data export (text and dBase), the
// two analyses, the balancing instructions, and the menu of the speed-dial
// directory ("K u r z w a h l") with its exports, the download into the PBX
// and saving. Submenus reuse the menu's window.
#pragma once

namespace screen {

// Runs the menu until the user leaves it (Enter, Esc, right button), an
// export has run to its end, or the balancing instructions were shown.
// Always rebuilds the shown list on leaving.
void ExtrasMenu();

}  // namespace screen
