// The menu "Erweiterter Gebührenspeicher" (KIT): fetch and delete the PBX's
// stored charge records, fetch, show and delete its caller list.
#pragma once

namespace screen {

// Runs the menu; at its end the line is set back to the printer port's speed
// when a dialogue took it to the configuration port.
void ExtendedMemoryMenu();

}  // namespace screen
