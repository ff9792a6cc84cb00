// Menus driven by scripted answers: each step waits until its text is on the
// presented screen and then hands over its keys (and a click), one per wait,
// as if typed just then. Waits with a time limit that no step answers run out
// on the fake clock; a wait without limit that nothing answers fails the test.
// Runs in a temporary working directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "records/charge_record.h"
#include "tests/screen/screen_fixture.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/cp437.h"
#include "ui/test_console.h"

namespace screen {
// Its own inline namespace: other fixtures of the test binary have types of
// the same names (Step), and one definition per name must hold across it.
inline namespace scripted_menus {

struct Step {
  std::string text;            // UTF-8, looked for on the presented screen
  std::vector<ui::Key> keys;   // handed over in order
  int click_col = 0, click_row = 0;  // a click after the keys when click_col > 0
  ui::MouseButton button = ui::MouseButton::kButtonLeft;
};

// The keys of a text (CP437 bytes as typed).
inline std::vector<ui::Key> Keys(std::string_view utf8) {
  std::vector<ui::Key> keys;
  for (char c : ui::Cp(utf8)) keys.push_back(static_cast<uint8_t>(c));
  return keys;
}

inline records::ChargeRecord CallAt(char kind, uint8_t subscriber, uint8_t day, uint8_t month,
                                    uint8_t year, uint8_t hour = 10, uint8_t minute = 0,
                                    uint16_t units = 1) {
  records::ChargeRecord r;
  r.kind = static_cast<uint8_t>(kind);
  r.subscriber = subscriber;
  r.day = day;
  r.month = month;
  r.year = year;
  r.hour = hour;
  r.minute = minute;
  r.number = "0891234567";
  r.units = units;
  r.amount = units * 12u;
  return r;
}

class ScriptedTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    char tmpl[] = "/tmp/direzar_menu_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    console().type_ahead = false;
    config::Cfg().FastCpu = true;
    ui::TakeShownHints();
    ui::TakeShownDosErrors();
    SetUpIdle();
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_, ec)) {
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(dir_, ec);
    ScreenFixture::TearDown();
  }

  // Installs the step-driven answer to every wait.
  void SetUpIdle() {
    console().on_idle = [this](ui::TestConsole& c) {
      const std::string screen = c.ScreenText();
      shots_.push_back(screen);
      grids_.push_back(ui::Screen());
      if (steps_.empty() || screen.find(steps_.front().text) == std::string::npos) return;
      const Step& s = steps_.front();
      for (ui::Key k : s.keys) c.PushKey(k);
      if (s.click_col > 0) c.PushClick(s.button, s.click_col, s.click_row);
      steps_.pop_front();
    };
  }

  void Script(std::vector<Step> steps) {
    steps_.assign(steps.begin(), steps.end());
    shots_.clear();
    grids_.clear();
  }
  // The first grid whose screen showed the text; nullptr for none.
  const ui::TextScreen* GridWith(const std::string& text) const {
    for (size_t i = 0; i < shots_.size(); ++i) {
      if (shots_[i].find(text) != std::string::npos) return &grids_[i];
    }
    return nullptr;
  }
  // n cells of a grid from (col,row) as UTF-8.
  static std::string GridText(const ui::TextScreen& g, int col, int row, int n) {
    std::string cp;
    for (int i = 0; i < n; ++i) cp.push_back(static_cast<char>(g.cells[row - 1][col - 1 + i].ch));
    return ui::Cp437ToUtf8(cp);
  }
  static uint8_t GridAttr(const ui::TextScreen& g, int col, int row) {
    return g.cells[row - 1][col - 1].attr;
  }
  bool AllStepsTaken() const { return steps_.empty(); }
  // True when some presented screen showed the text.
  bool Shown(const std::string& text) const {
    for (const auto& s : shots_) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The first presented screen that showed the text ("" for none).
  std::string ShotWith(const std::string& text) const {
    for (const auto& s : shots_) {
      if (s.find(text) != std::string::npos) return s;
    }
    return "";
  }

  std::filesystem::path dir_, old_cwd_;
  std::deque<Step> steps_;
  std::vector<std::string> shots_;
  std::vector<ui::TextScreen> grids_;
};

}  // namespace scripted_menus
}  // namespace screen
