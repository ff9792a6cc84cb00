// The input window "Eingabefenster" with its one-line editor and the history
// of earlier inputs shared by every input window of a run.
#pragma once

#include <string>
#include <string_view>

namespace ui {

// Slots of the input history; one of them receives the input being typed,
// so up to 15 earlier inputs can be recalled.
constexpr int kHistorySlots = 16;

// Opens the input window with an initial text and a prompt (both CP437; the
// prompt is cut to 80 characters, the initial text to 255) and returns the
// entered text when Enter (or a left mouse button) is pressed; it cannot be
// cancelled. The first typed character replaces the initial text; an
// extended key, Backspace or Enter keeps it. Up and Down recall earlier
// inputs, F3 brings back the initial text, F1 (or a middle mouse button)
// shows the key help. The insert mode (UiState::insert_mode) and the history
// carry over from one window to the next.
std::string InputWindow(std::string_view initial, std::string_view prompt);

// Empties the history (start of a run, tests).
void ResetInputHistory();

}  // namespace ui
