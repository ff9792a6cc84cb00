// The input window "Eingabefenster" with its one-line editor and the history
// of earlier inputs shared by every input window of a run.
#pragma once

#include <string>
#include <string_view>

namespace ui {

// Opens the input window with an initial text and a prompt (both CP437) and
// returns the entered text when Enter is pressed; it cannot be cancelled.
std::string InputWindow(std::string_view initial, std::string_view prompt);

// Empties the history (start of a run, tests).
void ResetInputHistory();

}  // namespace ui
