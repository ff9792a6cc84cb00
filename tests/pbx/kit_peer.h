// The simulated extended charge memory behind the fake serial line: while the
// program waits (the test console's idle hook), the bytes it sent go to the
// simulator and its replies come back on the line, late when asked. Boxes
// that wait for a key get one, so a failing dialogue runs through.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "config/config.h"
#include "pbx/link_flags.h"
#include "pbx/serial_port.h"
#include "tools/kit_memory_sim.h"
#include "ui/cp437.h"
#include "ui/keys.h"
#include "ui/test_console.h"

namespace pbx::testing {

class KitPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kit_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    console_ = &ui::InstallTestConsole(25);
    config::Working().active_port = 1;
    config::Cfg().BaudRate = 9600;
    line_ = &OpenFakePort(1);
    Link().OnPrinterPort = false;  // already on the configuration port
    console_->on_idle = [this](ui::TestConsole& c) { Idle(c); };
  }
  void TearDown() override {
    console_->on_idle = nullptr;
    ClosePort();
    const std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }

  void Idle(ui::TestConsole& c) {
    PumpLine(c);
    AnswerBoxes(c);
  }
  // The memory's side of the line: takes what the program sent, feeds the
  // replies that are due.
  void PumpLine(ui::TestConsole& c) {
    const std::string& out = line_->written();
    if (out.size() > taken_) {
      const std::string reply = sim.Receive(out.substr(taken_));
      taken_ = out.size();
      if (!reply.empty()) pending_.push_back({c.SteadyMs() + sim.late_ms, reply});
    }
    while (!pending_.empty() && pending_.front().due <= c.SteadyMs()) {
      line_->Feed(pending_.front().bytes);
      pending_.pop_front();
    }
  }
  // Answers a box or window that waits for a key; true when it did.
  bool AnswerBoxes(ui::TestConsole& c) {
    const std::string screen = c.ScreenText();
    for (const char* waits : {"Weiter mit beliebiger Taste", "Fehler - Hinweis", "Port - Control",
                              "RTS - Control"}) {
      if (screen.find(waits) != std::string::npos) {
        seen_.push_back(waits);
        c.PushKey(answer_key);
        return true;
      }
    }
    return false;
  }

  // Whether a box or window with this text waited for a key.
  bool Saw(const std::string& text) const {
    for (const auto& s : seen_) {
      if (s == text) return true;
    }
    return false;
  }
  // The commands of the frames the memory received, in order.
  std::vector<int> Commands() const {
    std::vector<int> out;
    for (const auto& f : sim.requests) out.push_back(static_cast<uint8_t>(f[1]));
    return out;
  }

  kitsim::KitMemorySim sim;
  ui::Key answer_key = ui::kEnter;
  ui::TestConsole* console_ = nullptr;
  FakeLine* line_ = nullptr;

 private:
  struct Pending {
    int64_t due;
    std::string bytes;
  };
  std::string dir_;
  size_t taken_ = 0;
  std::deque<Pending> pending_;
  std::vector<std::string> seen_;
};

}  // namespace pbx::testing
