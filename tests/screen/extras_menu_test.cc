#include "screen/extras_menu.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "tests/reports/export_fixture.h"
#include "ui/input.h"

namespace screen {
namespace {

using reports::testing::Call;

// Each wait of the menu gets the next scripted step; the screen presented at
// each such wait is kept.
class ExtrasMenuTest : public reports::testing::ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    console_->type_ahead = false;
    config::Working().active_port = config::kPortOffline;
    console_->on_idle = [this](ui::TestConsole& c) {
      if (++idle_calls_ > 5000) std::abort();  // a wait that nothing ends
      // A COM port is configured in some cases but no PBX is plugged in:
      // where the presence check asks, its absence is ignored, so the case
      // runs as with a PBX. These waits take no step of the script.
      const std::string text = c.ScreenText();
      if (text.find("Status ignorieren") != std::string::npos) {
        c.PushKey('J');
        return;
      }
      if (text.find("[9] Keine TK-Anlage angeschlossen") != std::string::npos) {
        c.PushKey(ui::kEnter);
        return;
      }
      screens_.push_back(c.ScreenText());
      attrs_.push_back({});
      for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) attrs_.back().push_back(c.AttrAt(col, row));
      }
      ASSERT_LT(screens_.size(), 200u) << c.ScreenText();
      if (steps_.empty()) {
        c.PushKey(ui::kEnter);
      } else {
        steps_.front()(c);
        steps_.pop_front();
      }
    };
  }

  void Keys(const std::string& keys) {
    for (char k : keys) {
      steps_.push_back([k](ui::TestConsole& c) { c.PushKey(static_cast<unsigned char>(k)); });
    }
  }
  void Key(ui::Key key) {
    steps_.push_back([key](ui::TestConsole& c) { c.PushKey(key); });
  }
  void Click(ui::MouseButton button, int col, int row) {
    steps_.push_back([=](ui::TestConsole& c) { c.PushClick(button, col, row); });
  }

  // Foreground colour of a cell in the screen kept at wait number "i".
  int ColorAt(size_t i, int col, int row) const {
    return attrs_[i][static_cast<size_t>((row - 1) * 80 + col - 1)] & 0x0F;
  }
  // The hints shown, without those of the PBX presence check.
  static std::vector<int> Hints() {
    std::vector<int> out;
    for (int h : ui::TakeShownHints()) {
      if (h != 9) out.push_back(h);
    }
    return out;
  }
  bool Shown(const std::string& text) const {
    for (const std::string& s : screens_) {
      if (s.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::deque<std::function<void(ui::TestConsole&)>> steps_;
  std::vector<std::string> screens_;
  std::vector<std::vector<uint8_t>> attrs_;
};

TEST_F(ExtrasMenuTest, DrawsItsEntriesAndMarksUnavailableOnesGreen) {
  Key(ui::kEsc);
  ExtrasMenu();
  ASSERT_EQ(screens_.size(), 1u);
  const std::string& s = screens_[0];
  for (const char* line : {"Extras - Menü", "  [E] - Export der Gebührendaten ...",
                           "  [Z] - Verteilung der Gebühren über Tarifzeiten",
                           "  [T] - Aufteilung der Gebühren auf Teilnehmer",
                           "  [A] - Ausgleichsbuchung einfügen", "  [K] - Kurzwahlverzeichnis ...",
                           "        Bitte Auswahl treffen.", "        Zurück mit ◄─┘"}) {
    EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
  }
  // No COM port and no directory: [A] and [K] are green, the rest black.
  EXPECT_EQ(ColorAt(0, 18, 5), 0);
  EXPECT_EQ(ColorAt(0, 18, 11), 2);
  EXPECT_EQ(ColorAt(0, 18, 13), 2);

  // With a PBX on COM1 and part 1 of the directory both are black.
  screens_.clear();
  attrs_.clear();
  config::Working().active_port = 1;
  UseDirectory(directory::kPart1);
  Key(ui::kEsc);
  ExtrasMenu();
  EXPECT_EQ(ColorAt(0, 18, 11), 0);
  EXPECT_EQ(ColorAt(0, 18, 13), 0);
  EXPECT_TRUE(Hints().empty());
}

TEST_F(ExtrasMenuTest, LeavingWithoutAChoiceStillRebuildsTheView) {
  for (int i = 0; i < 3; ++i) Add(Call('G', 21, "0301234567", 12, 145));
  records::Store().VisibleCount = 0;  // stale
  Click(ui::MouseButton::kButtonRight, 40, 12);
  ExtrasMenu();
  EXPECT_EQ(records::Store().VisibleCount, 3);
  EXPECT_EQ(screens_.size(), 1u);
}

TEST_F(ExtrasMenuTest, UnavailableEntriesSayWhyAndTheMenuStays) {
  Keys("K\rA\r");  // each hint closes with Enter
  Key(ui::kF1);
  Key(ui::kEnter);  // the help
  Key(ui::kEsc);
  ExtrasMenu();
  // [6] for the directory, [17] for the balancing entry; the help came after
  // them, so the menu was still open.
  EXPECT_EQ(Hints(), (std::vector<int>{6, 17}));
  EXPECT_TRUE(Shown("Extras - Hilfe"));
}

TEST_F(ExtrasMenuTest, AnalysesReturnToTheMenuAndClicksChooseByRow) {
  Add(Call('G', 21, "0301234567", 12, 145));
  config::Subscribers()[21].Known = true;
  Click(ui::MouseButton::kButtonLeft, 30, 7);  // [Z]
  Key(ui::kEnter);                             // closes the distribution
  Click(ui::MouseButton::kButtonLeft, 30, 9);  // [T]
  Key(ui::kEnter);
  Click(ui::MouseButton::kButtonLeft, 70, 9);  // beside the entries: nothing
  Click(ui::MouseButton::kButtonLeft, 30, 18); // the Enter line
  ExtrasMenu();
  EXPECT_TRUE(Shown("  Summe:                       1.45DM = 100.0%"));
  EXPECT_TRUE(Shown(" Teilnehmer     21 Gebühren =     1.45DM"));
  ASSERT_EQ(screens_.size(), 6u);
  EXPECT_NE(screens_[5].find("Bitte Auswahl treffen."), std::string::npos);
}

TEST_F(ExtrasMenuTest, ACompletedExportClosesTheMenuAFailedOneDoesNot) {
  Add(Call('G', 21, "0301234567", 12, 145));
  Keys("E1");  // the export waits for a key at its end, then the menu is gone
  ExtrasMenu();
  EXPECT_TRUE(reports::testing::FileExists("VELANOX.TXT"));
  ASSERT_FALSE(screens_.empty());
  EXPECT_NE(screens_.back().find("Export abgeschlossen."), std::string::npos) << screens_.back();

  // A file that cannot be created: the error box, then the Extras menu again.
  screens_.clear();
  ASSERT_EQ(::mkdir("VELANOX.DBF", 0755), 0);
  Keys("ED");
  Key(ui::kEnter);  // the error box
  Key(ui::kEsc);    // the Extras menu
  ExtrasMenu();
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
  ASSERT_FALSE(screens_.empty());
  EXPECT_NE(screens_.back().find("[K] - Kurzwahlverzeichnis"), std::string::npos);

  // Esc in the export menu goes back to the Extras menu.
  screens_.clear();
  Keys("E");
  Key(ui::kEsc);
  Key(ui::kEsc);
  ExtrasMenu();
  ASSERT_EQ(screens_.size(), 3u);
  EXPECT_NE(screens_[1].find("D a t e n e x p o r t"), std::string::npos);
  EXPECT_NE(screens_[2].find("[E] - Export der Gebührendaten"), std::string::npos);
}

TEST_F(ExtrasMenuTest, DirectoryMenuExportsAndEscGoesBackToTheExtrasMenu) {
  UseDirectory(directory::kPart1);
  Entry(1, "0891234567", "Meier");
  Keys("K");
  Key(ui::kEsc);  // back to the Extras menu
  Keys("K");
  Click(ui::MouseButton::kButtonLeft, 30, 12);  // [C]: the phone book
  ExtrasMenu();
  ASSERT_GE(screens_.size(), 4u);
  for (const char* line : {"K u r z w a h l", "  [E] - Export nach dBase",
                           "  [1] - Export in Text-Datei (Trenner = ; )",
                           "  [2] - Export in Text-Datei (Trenner = TAB )",
                           "  [C] - Export nach *.TLB für Version 2.0",
                           "  [D] - Download in die Anlage",
                           "  [S] - Speichern der Kurzwahl auf Disk"}) {
    EXPECT_NE(screens_[1].find(line), std::string::npos) << line << "\n" << screens_[1];
  }
  EXPECT_NE(screens_[2].find("[T] - Aufteilung"), std::string::npos);
  EXPECT_EQ(reports::testing::ReadFile("DIREZAR.TLB"),
            "[Telefonbuch]\r\nMeier;;;0891234567;100;\r\n[Ende Telefonbuch]\r\n");
  EXPECT_NE(screens_.back().find("Export abgeschlossen."), std::string::npos);
}

TEST_F(ExtrasMenuTest, DownloadNeedsFirmware1AndAPbx) {
  UseDirectory(directory::kPart1);
  const struct {
    uint8_t port;
    uint8_t firmware;
    int hint;
    int color;
  } cases[] = {
      {config::kPortOffline, 1, 17, 2},
      {1, 2, 888, 2},
      {config::kPortTsr, 2, 888, 2},
  };
  for (const auto& c : cases) {
    screens_.clear();
    attrs_.clear();
    config::Working().active_port = c.port;
    config::Cfg().FirmwareVersion = c.firmware;
    Keys("KD");
    Key(ui::kEnter);  // the hint
    Key(ui::kEsc);    // the Extras menu, drawn again after the download entry
    ExtrasMenu();
    EXPECT_EQ(Hints(), std::vector<int>{c.hint}) << int{c.port};
    ASSERT_GE(screens_.size(), 2u);
    EXPECT_EQ(ColorAt(1, 18, 13), c.color) << int{c.port};
    EXPECT_NE(screens_.back().find("[E] - Export der Gebührendaten"), std::string::npos);
  }
}

TEST_F(ExtrasMenuTest, BalancingInstructionsCloseTheMenu) {
  config::Working().active_port = 2;
  Keys("A");
  ExtrasMenu();
  ASSERT_FALSE(screens_.empty());
  EXPECT_NE(screens_.back().find("#81nn"), std::string::npos);
  EXPECT_TRUE(Hints().empty());
}

}  // namespace
}  // namespace screen
