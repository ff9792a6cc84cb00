// Scripted answers for the settings screen and the editors: each step waits
// until its text is on the shown screen and then types its keys, one key per
// wait of the program, as a user at the keyboard would.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "tests/screen/screen_fixture.h"
#include "ui/cp437.h"
#include "ui/keys.h"
#include "ui/test_console.h"

namespace screen {
// Its own inline namespace: other fixtures of the test binary have types of
// the same names (Step), and one definition per name must hold across it.
inline namespace editor_scripts {

using Keys = std::vector<ui::Key>;

// The CP437 bytes of a UTF-8 text as keys, then Enter unless "enter" is off.
inline Keys Typed(std::string_view utf8, bool enter = true) {
  Keys keys;
  for (char c : ui::Cp(utf8)) keys.push_back(static_cast<uint8_t>(c));
  if (enter) keys.push_back(ui::kEnter);
  return keys;
}

struct Step {
  std::string text;  // UTF-8, waited for on the shown screen
  Keys keys;
  uint8_t shift = 0;  // shift state of the keys (ui::kShiftLeft for Shift)
};

class EditorFixture : public ScreenFixture {
 protected:
  // Replaces the script. Steps are taken in order; a wait without limit
  // whose screen shows nothing of the next step fails the test.
  void Script(std::vector<Step> steps) {
    steps_.assign(steps.begin(), steps.end());
    shots_.clear();
    console().type_ahead = false;
    console().on_idle = [this](ui::TestConsole& c) {
      const std::string screen = c.ScreenText();
      shots_.push_back(screen);
      if (steps_.empty() || screen.find(steps_.front().text) == std::string::npos) return;
      for (ui::Key k : steps_.front().keys) c.PushKey(k, steps_.front().shift);
      steps_.pop_front();
    };
  }
  bool AllStepsTaken() const { return steps_.empty(); }
  // True when a screen shown at a wait held the text.
  bool Shown(std::string_view text) const {
    for (const std::string& s : shots_) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }
  const std::vector<std::string>& shots() const { return shots_; }

  // The settings record as SaveConfig writes it (checksum set).
  static std::string ConfigBytes() {
    config::Config c = config::Cfg();
    config::ConfigChecksum(c);
    std::string bytes(config::Config::kEncodedLength, '\0');
    c.EncodeTo(reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
  }
  static uint8_t ConfigByte(size_t offset) { return static_cast<uint8_t>(ConfigBytes()[offset]); }

 private:
  std::deque<Step> steps_;
  std::vector<std::string> shots_;
};

}  // namespace editor_scripts
}  // namespace screen
