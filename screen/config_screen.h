// The window "Konfiguration": the settings of DIREZAR.DAT on two pages, a
// sub-page for the five screen colours, and the group editor. Changes go
// into the Config and its working values at once; port, IRQ and speed are
// applied when the window closes, and only when one of them was changed.
#pragma once

namespace screen {

// Modal. Clears FirstStart on opening; on closing redraws the program title
// and the list header, and reopens the serial port when its settings changed.
void ConfigurationScreen();

}  // namespace screen
