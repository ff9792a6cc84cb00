#include "screen/caller_list_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "directory/caller_list.h"
#include "reports/caller_lines.h"
#include "tests/screen/screen_fixture.h"
#include "ui/keys.h"

namespace screen {
namespace {

class CallerListViewTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    directory::ResetCallerList();
    config::Cfg().NumberAssignment = false;
  }
  void Fill(int count) {
    directory::CallerList& list = directory::Callers();
    list.CallerCount = count;
    for (int i = 1; i <= count; ++i) {
      directory::CallerEntry& e = list.Entry(i);
      e = directory::CallerEntry{};
      e.Subscriber = 21;
      e.Day = static_cast<uint8_t>(i % 28 + 1);
      e.Month = 3;
      e.Year = 126;
      e.Hour = 9;
      e.Minute = 5;
      e.Number = "0301234" + std::to_string(100 + i);
    }
  }
  // Entry numbers on the list rows of a shown screen (screen rows 6 on).
  static std::vector<int> ShownEntries(int rows) {
    std::vector<int> shown;
    for (int r = 6; r < 6 + rows; ++r) shown.push_back(std::stoi(Text(13, r, 2)));
    return shown;
  }
  // Text of a taken screen: n cells from (col,row), UTF-8.
  static std::string At(const ui::TextScreen& s, int col, int row, int n) {
    std::string cp;
    for (int i = 0; i < n; ++i) cp.push_back(static_cast<char>(s.cells[row - 1][col - 1 + i].ch));
    return ui::Cp437ToUtf8(cp);
  }
  static bool Shows(const ui::TextScreen& s, const std::string& text) {
    for (int r = 1; r <= s.rows; ++r) {
      if (At(s, 1, r, 80).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Runs the view; at each wait takes a screen and answers with the next step.
  struct Step {
    ui::Key key = 0;
    int click_col = 0, click_row = 0;  // a left click when key is 0
  };
  std::vector<ui::TextScreen> Run(const std::vector<Step>& steps) {
    std::vector<ui::TextScreen> screens;
    size_t next = 0;
    console().type_ahead = false;
    console().on_idle = [&](ui::TestConsole& c) {
      screens.push_back(ui::Screen());
      if (next >= steps.size()) {
        c.PushKey(ui::kEsc);
        return;
      }
      const Step& s = steps[next++];
      if (s.key != 0) {
        c.PushKey(s.key);
      } else {
        c.PushClick(ui::MouseButton::kButtonLeft, s.click_col, s.click_row);
      }
    };
    CallerListView();
    console().on_idle = nullptr;
    return screens;
  }
};

TEST_F(CallerListViewTest, PagesOfAFullList) {
  Fill(75);
  std::vector<std::vector<int>> pages;
  console().type_ahead = false;
  const std::vector<ui::Key> keys = {ui::kPgUp, ui::kHome, ui::kUp, ui::kDown,
                                     ui::kPgDn, ui::kEnd,  ui::kDown, ui::kEsc};
  size_t next = 0;
  console().on_idle = [&](ui::TestConsole& c) {
    pages.push_back(ShownEntries(8));
    c.PushKey(keys[next++]);
  };
  CallerListView();
  ASSERT_EQ(pages.size(), keys.size());
  const int firsts[] = {68, 61, 1, 1, 2, 9, 68, 68};
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].front(), firsts[i]) << "after key " << i;
    EXPECT_EQ(pages[i].back(), firsts[i] + 7);
  }
}

TEST_F(CallerListViewTest, ShortListFitsItsWindow) {
  Fill(3);
  const auto screens = Run({});
  ASSERT_FALSE(screens.empty());
  const ui::TextScreen& s = screens[0];
  EXPECT_NE(At(s, 1, 2, 80).find("Anruferliste"), std::string::npos);  // the frame's title
  EXPECT_EQ(At(s, 11, 4, 48), "  Nr   Tln     Datum    Uhrzeit          Anrufer");
  EXPECT_EQ(At(s, 11, 6, 54), "   1    21    2.03.2026   9:05              0301234101");
  EXPECT_EQ(At(s, 13, 8, 2), " 3");
  EXPECT_EQ(At(s, 11, 10, 3), "  ─");  // the lower rule at text row h + 3
  EXPECT_EQ(At(s, 11, 11, 42), "            Q u i t        │     P r i n t");
  EXPECT_EQ(s.cells[10][22].attr & 0x0F, HotKeyColor());  // Q at text column 13
  EXPECT_EQ(s.cells[10][43].attr & 0x0F, HotKeyColor());  // P at text column 34
  EXPECT_EQ(At(s, 11, 9, 54), std::string(54, ' '));     // row h + 4 stays empty
}

TEST_F(CallerListViewTest, CallerColumn) {
  directory::Dir().LoadedParts = directory::kBothParts;
  directory::SetNameText(directory::Dir().Entry(9), "Mustermann");
  directory::Dir().Entry(9).Number = "0891234";
  directory::SetNameText(directory::Dir().Entry(205), "Firma Langer Name GmbH");
  directory::Dir().Entry(205).Number = "040555xx";
  const struct {
    bool assignment;
    const char* number;
    const char* text;
  } cases[] = {
      {false, "", "                    "},
      {false, "0891234", "             0891234"},
      {true, "", " Rufnummer unbekannt"},
      {true, "0777", "                0777"},
      {true, "0891234", "          Mustermann"},
      {true, "04055512", "Firma Langer Name -12"},
  };
  for (const auto& c : cases) {
    config::Cfg().NumberAssignment = c.assignment;
    directory::CallerEntry e;
    e.Number = c.number;
    EXPECT_EQ(ui::Cp437ToUtf8(reports::CallerText(e)), c.text) << c.number;
  }
}

TEST_F(CallerListViewTest, DetailOfAKnownAndAnUnknownCaller) {
  directory::Dir().LoadedParts = directory::kPart1;
  directory::SetNameText(directory::Dir().Entry(9), "Mustermann");
  directory::Dir().Entry(9).Number = "0301234101";
  Fill(3);
  directory::Callers().Entry(3).Number = "";
  // Each step waits for its text (and the absence of another), then acts.
  struct Wait {
    const char* shows;
    const char* lacks;
    ui::Key key;  // 0: a left click at column 20 of "row"
    int row;
  };
  const Wait steps[] = {
      {"Q u i t", "Eintrag Nr.", 0, 6},                          // entry 1: known
      {"Kurzwahl   : #108", "", ui::kEsc, 0},
      {"Q u i t", "Eintrag Nr.", 0, 7},                          // entry 2: unknown
      {"In Kurzwahl/Telefonbuch übernehmen?", "", 'J', 0},
      {"Kurzwahlverzeichnis", "", ui::kEsc, 0},                  // the editor with its number
      {"Q u i t", "Kurzwahlverzeichnis", 0, 8},                  // entry 3: no number
      {"Teilnehmer : Rufnummer unbekannt", "", ui::kEsc, 0},
      {"Q u i t", "Eintrag Nr.", 0, 4},                          // the header opens nothing
  };
  size_t next = 0;
  std::vector<ui::TextScreen> after_last;
  console().type_ahead = false;
  console().on_idle = [&](ui::TestConsole& c) {
    const ui::TextScreen& now = ui::Screen();
    if (next == std::size(steps)) {
      after_last.push_back(now);
      c.PushKey(ui::kEsc);
      return;
    }
    const Wait& w = steps[next];
    if (!Shows(now, w.shows) || (*w.lacks != 0 && Shows(now, w.lacks))) {
      c.PushKey(ui::kEsc);  // leaves whatever else waits (the editor's questions)
      return;
    }
    ++next;
    if (w.key != 0) {
      c.PushKey(w.key);
    } else {
      c.PushClick(ui::MouseButton::kButtonLeft, 20, w.row);
    }
  };
  CallerListView();
  console().on_idle = nullptr;
  EXPECT_EQ(next, std::size(steps));
  ASSERT_FALSE(after_last.empty());
  EXPECT_FALSE(Shows(after_last.front(), "Eintrag Nr."));
}

TEST_F(CallerListViewTest, QuitZoneAndEmptyList) {
  Fill(3);
  // Row h + 5 counted from 0 is screen row 11 for h = 5.
  const auto screens = Run({{0, 14, 11}});
  EXPECT_EQ(screens.size(), 1u);  // closed by the click, no further wait
  directory::ResetCallerList();
  CallerListView();  // returns at once
  EXPECT_EQ(ui::Ui().depth, 0);
}

}  // namespace
}  // namespace screen
