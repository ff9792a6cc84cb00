// The help windows: the context help of the main screen, one help per menu,
// the directory editor's help and the two-page first-start introduction.
#pragma once

#include <string_view>

namespace ui {

// "Hilfe": the topic chosen by the pointer's screen row (general help without one).
void ShowContextHelp();
void ShowExtrasHelp();
// "Druck - Hilfe" with the form extension (CP437, up to 5 characters shown).
void ShowPrintHelp(std::string_view form_extension);
void ShowSplitHelp();
void ShowFilterHelp();
void ShowQuitHelp();
void ShowChargeMemoryHelp();
void ShowDirectoryEditorHelp();
// "Erstaufruf - Hilfe", two pages; needs the high-resolution mode.
void ShowFirstStartHelp();

}  // namespace ui
