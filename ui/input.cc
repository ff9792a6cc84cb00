#include "ui/input.h"

#include <deque>

#include "ui/screen.h"

namespace ui {
namespace {

constexpr size_t kBiosBufferKeys = 15;
// Keys taken in from the console at most; further input waits in the console
// until these are read, so a pasted text or a held key loses nothing.
constexpr size_t kTypedAheadKeys = 64;

struct PressRecord {
  int count = 0;
  int x = 0, y = 0;
  uint8_t shift = 0;
};

struct InputState {
  std::deque<std::pair<Key, uint8_t>> keys;  // key and its shift state
  uint8_t shift = 0;
  PressRecord presses[3];
  int last_motion_col = 0, last_motion_row = 0;
  int motion_x = 0, motion_y = 0;  // driver movement counters, mickeys
};

InputState g_input;
MouseState g_mouse;

// Long work (an import, a load, a rewrite) writes its progress without
// waiting for a key in between; what it writes is shown at the latest this
// long after the first change since the last frame. A redraw that is done
// sooner goes out whole at the next wait, never half drawn.
constexpr int64_t kProgressFrameMs = 100;
int64_t g_changed_since = -1;  // console clock of the first change since the last frame; -1 none

void TakeEvent(const InputEvent& ev) {
  switch (ev.type) {
    case InputEvent::Type::kKey:
      g_input.keys.emplace_back(ev.key, ev.shift);
      break;
    case InputEvent::Type::kMousePress: {
      g_mouse.present = true;
      PressRecord& p = g_input.presses[static_cast<int>(ev.button)];
      ++p.count;
      p.x = (ev.col - 1) * 8;
      p.y = (ev.row - 1) * 8;
      p.shift = ev.shift;
      [[fallthrough]];
    }
    case InputEvent::Type::kMouseMove:
      g_mouse.present = true;
      // The terminal reports cells; a cell is 8 pixels, which the driver's
      // speed setting makes that many mickeys.
      if (g_input.last_motion_col != 0) {
        g_input.motion_x += (ev.col - g_input.last_motion_col) * g_mouse.speed_h;
        g_input.motion_y += (ev.row - g_input.last_motion_row) * g_mouse.speed_v;
      }
      g_input.last_motion_col = ev.col;
      g_input.last_motion_row = ev.row;
      g_mouse.x = (ev.col - 1) * 8;
      g_mouse.y = (ev.row - 1) * 8;
      g_mouse.has_position = true;
      break;
    case InputEvent::Type::kResize:
    case InputEvent::Type::kNone:
      break;
  }
}

// Takes in the events the console has now, waiting at most timeout_ms for the first.
bool Pump(int timeout_ms) {
  if (!HasConsole()) return false;
  Console& c = TheConsole();
  InputEvent ev;
  bool any = false;
  if (timeout_ms != 0) FlushScreen();
  while (g_input.keys.size() < kTypedAheadKeys && c.WaitEvent(any ? 0 : timeout_ms, &ev)) {
    TakeEvent(ev);
    any = true;
  }
  return any;
}

}  // namespace

void FlushScreen() {
  g_changed_since = -1;
  if (HasConsole()) TheConsole().Present(Screen());
}

void NoteScreenChange() {
  if (!HasConsole()) return;
  const int64_t now = TheConsole().SteadyMs();
  if (g_changed_since < 0 || now < g_changed_since) {
    g_changed_since = now;
  } else if (now - g_changed_since >= kProgressFrameMs) {
    FlushScreen();
  }
}

bool KeyPressed() {
  if (g_input.keys.empty()) Pump(0);
  return !g_input.keys.empty();
}

Key ReadKey() {
  while (g_input.keys.empty()) Pump(-1);
  auto [key, shift] = g_input.keys.front();
  g_input.keys.pop_front();
  g_input.shift = shift;
  return key;
}

void DiscardKeys() {
  do g_input.keys.clear();
  while (Pump(0));
  g_input.keys.clear();
}

bool PutKey(Key key) {
  if (g_input.keys.size() >= kBiosBufferKeys) return false;
  g_input.keys.emplace_back(key, g_input.shift);
  return true;
}

uint8_t ShiftState() { return g_input.shift; }

Key UpperKey(Key key) {
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  return key;
}

void ReleaseTimeSlice(int max_wait_ms) {
  // Pending mouse presses do not end the wait: a loop that wants them has
  // taken them before it gives the time slice back.
  if (!g_input.keys.empty()) return;
  Pump(max_wait_ms);
}

MouseState& Mouse() { return g_mouse; }

void MouseInit() {
  bool present = g_mouse.present;
  g_mouse = MouseState{};
  g_mouse.present = present;
  for (auto& p : g_input.presses) p = PressRecord{};
  g_input.motion_x = g_input.motion_y = 0;
}

bool MouseReset() {
  g_mouse.acc_x = g_mouse.acc_y = 0;
  g_input.motion_x = g_input.motion_y = 0;
  g_mouse.shown = false;
  return g_mouse.present;
}

void MouseSetSpeed(int h, int v) {
  g_mouse.speed_h = h == 0 ? 8 : h;
  g_mouse.speed_v = v == 0 ? 8 : v;
}

void MouseShow() { g_mouse.shown = true; }
void MouseHide() { g_mouse.shown = false; }

void MouseSetLimits(int xmin, int ymin, int xmax, int ymax) {
  g_mouse.limit_x0 = xmin;
  g_mouse.limit_y0 = ymin;
  g_mouse.limit_x1 = xmax;
  g_mouse.limit_y1 = ymax;
}

void MouseStatus() { Pump(0); }

bool MousePressed(MouseButton button) {
  Pump(0);
  PressRecord& p = g_input.presses[static_cast<int>(button)];
  if (p.count == 0) return false;
  p.count = 0;
  g_mouse.x = p.x;
  g_mouse.y = p.y;
  g_input.shift = p.shift;
  return true;
}

void MouseDiscardPresses() {
  Pump(0);
  for (auto& p : g_input.presses) p.count = 0;
}

void MouseResetMotion() {
  MouseDiscardPresses();
  g_input.motion_x = g_input.motion_y = 0;
  g_mouse.acc_x = g_mouse.acc_y = 0;
}

namespace {
bool ButtonsToKeys() {
  static const Key kButtonKeys[3] = {kEnter, kEsc, kShiftF1};
  for (int b = 0; b < 3; ++b) {
    if (MousePressed(static_cast<MouseButton>(b))) {
      PutKey(kButtonKeys[b]);
      return true;
    }
  }
  return false;
}
}  // namespace

void MouseButtonsToKeys() { ButtonsToKeys(); }

void MouseListPoll() {
  if (ButtonsToKeys()) return;
  g_mouse.acc_x += g_input.motion_x;
  g_mouse.acc_y += g_input.motion_y;
  g_input.motion_x = g_input.motion_y = 0;
  const int t = g_mouse.threshold;
  if (g_mouse.acc_x > t) {
    PutKey(kRight);
    g_mouse.acc_x -= t;
  } else if (g_mouse.acc_x < -t) {
    PutKey(kLeft);
    g_mouse.acc_x += t;
  } else if (g_mouse.acc_y > t) {
    PutKey(kDown);
    g_mouse.acc_y -= t;
  } else if (g_mouse.acc_y < -t) {
    PutKey(kUp);
    g_mouse.acc_y += t;
  }
}

const char* HostName() { return "Linux"; }

void ResetInput() {
  g_input = InputState{};
  g_mouse = MouseState{};
  g_changed_since = -1;
}

}  // namespace ui
