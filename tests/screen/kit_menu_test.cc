#include "screen/kit_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/caller_list.h"
#include "pbx/extended_memory.h"
#include "records/charge_store.h"
#include "tests/pbx/kit_peer.h"
#include "ui/error_hint.h"

namespace screen {
namespace {

// Each step waits until the screen shows its text, then answers with its key
// (or a left click at col,row when the key is 0).
struct Step {
  const char* text;
  ui::Key key;
  int col = 0, row = 0;
};

class KitMenuTest : public pbx::testing::KitPeerTest {
 protected:
  void Run(std::vector<Step> steps) {
    size_t next = 0;
    console_->type_ahead = false;
    console_->on_idle = [&](ui::TestConsole& c) {
      PumpLine(c);
      const std::string screen = c.ScreenText();
      if (next < steps.size() && screen.find(steps[next].text) != std::string::npos) {
        screens.push_back(screen);
        const Step& s = steps[next++];
        if (s.key != 0) {
          c.PushKey(s.key);
        } else {
          c.PushClick(ui::MouseButton::kButtonLeft, s.col, s.row);
        }
      }
    };
    ExtendedMemoryMenu();
    console_->on_idle = nullptr;
    EXPECT_EQ(next, steps.size()) << "steps left: " << (next < steps.size() ? steps[next].text : "");
  }
  std::vector<std::string> screens;
};

TEST_F(KitMenuTest, ShowWithoutCallersStaysAndClickOnBackLeaves) {
  Run({{"[D] - Anruferliste darstellen", 'D'},
       {"[19] Noch keine Daten verfügbar", ui::kEnter},
       {"[G] - Gebührendaten holen", 0, 30, 17}});
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{26});
  EXPECT_TRUE(sim.requests.empty());
}

TEST_F(KitMenuTest, FetchedCallersAreShownFromTheOldest) {
  sim.Fill(0, 75, 40);
  Run({{"[A] - Anruferliste holen", 0, 30, 12},
       {"Q u i t", ui::kHome},
       {"   1  ", ui::kEsc},
       {"[A] - Anruferliste holen", ui::kEnter}});
  EXPECT_EQ(directory::Callers().CallerCount, 75);
  EXPECT_TRUE(directory::Callers().CallerListRotated);
  EXPECT_NE(screens[2].find("03010001"), std::string::npos);
  EXPECT_TRUE(pbx::Link().OnPrinterPort);  // back on the printer port's line
  EXPECT_EQ(line_->configured_baud(), 9600);
}

TEST_F(KitMenuTest, DeleteAfterAFailedFetchWarnsFirst) {
  sim.silent = true;
  Run({{"[G] - Gebührendaten holen", 'G'}, {"[32]", ui::kEnter}});
  ASSERT_TRUE(pbx::ChargesNotSafe());
  sim.silent = false;
  // N goes back to the menu; J with a No to the second question leaves it.
  Run({{"[L] - Gebührendaten löschen", 'L'},
       {"Achtung: Daten noch nicht gesichert!", 'N'},
       {"[C] - Anruferliste löschen", 'L'},
       {"gelöscht werden [J/N] ?", 'J'},
       {"Daten in der Anlage wirklich löschen?", 'N'}});
  EXPECT_EQ(sim.deletes_charges, 0);

  pbx::ResetExtendedMemory();
  Run({{"[L] - Gebührendaten löschen", 'L'},
       {"gelöscht werden [J/N] ?", 'J'},
       {"Daten in der Anlage wirklich löschen?", 'J'},
       {"Port - Control", ui::kEnter}});  // the menu's end took the PC back to the printer port
  EXPECT_EQ(screens[screens.size() - 3].find("Achtung"), std::string::npos);
  EXPECT_EQ(sim.deletes_charges, 1);
}

TEST_F(KitMenuTest, FetchQuestionEscLeavesWithoutADialogue) {
  records::Store().FileName = "ABC.GEB";
  Run({{"[G] - Gebührendaten holen", 'G'}, {"Daten gelöscht werden [J/N] ?", ui::kEsc}});
  EXPECT_TRUE(sim.requests.empty());
  EXPECT_EQ(sim.zero_bytes, 0u);
}

}  // namespace
}  // namespace screen
