// Placeholder until the line editor lands: returns the initial text.
#include "ui/input_window.h"

namespace ui {
std::string InputWindow(std::string_view initial, std::string_view) { return std::string(initial); }
void ResetInputHistory() {}
}  // namespace ui
