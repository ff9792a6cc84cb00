// Placeholder until the help texts land.
#include "ui/help.h"

namespace ui {
void ShowContextHelp() {}
void ShowExtrasHelp() {}
void ShowPrintHelp(std::string_view) {}
void ShowSplitHelp() {}
void ShowFilterHelp() {}
void ShowQuitHelp() {}
void ShowChargeMemoryHelp() {}
void ShowDirectoryEditorHelp() {}
void ShowFirstStartHelp() {}
}  // namespace ui
