#include "screen/editor_text.h"

#include "ui/cp437.h"
#include "ui/input.h"
#include "ui/screen.h"

namespace screen {

std::string Blanked(std::string_view cp437) {
  std::string out(cp437);
  for (char& c : out) {
    if (static_cast<uint8_t>(c) < 0x20) c = ' ';
  }
  return out;
}

void PutText(int col, int row, std::string_view cp437) {
  const int width = ui::WindowWidth();
  if (col < 1 || col > width || row < 1 || row > ui::WindowHeight()) return;
  ui::GotoXY(col, row);
  const ui::TextScreen& s = ui::Screen();
  for (char c : cp437) {
    const int x = ui::WhereX();
    if (x >= width) {
      // The last column is set directly: writing it would move the cursor
      // to the next row and scroll the window at its bottom.
      ui::PutCell(s.win_left + x - 1, s.win_top + row - 1, static_cast<uint8_t>(c), ui::TextAttr());
      return;
    }
    ui::WriteChar(static_cast<uint8_t>(c));
  }
}

MenuInput WaitMenuInput() {
  MenuInput in;
  for (;;) {
    if (ui::MousePressed(ui::MouseButton::kButtonRight)) {
      in.right = true;
    } else if (ui::MousePressed(ui::MouseButton::kButtonLeft)) {
      in.left = true;
    } else if (ui::KeyPressed()) {
      in.key = ui::UpperKey(ui::ReadKey());
      return in;
    } else {
      ui::ReleaseTimeSlice();
      continue;
    }
    in.col = ui::MouseCol() - 1;
    in.row = ui::MouseRow() - 1;
    return in;
  }
}

}  // namespace screen
