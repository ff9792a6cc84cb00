// The window "Anruferliste": the callers fetched from the PBX, named from the
// directory, one caller in detail, and the hand-over of an unknown number to
// the directory editor.
#pragma once

namespace screen {

// Shows directory::Callers(); nothing when the list is empty. Modal.
void CallerListView();

}  // namespace screen
