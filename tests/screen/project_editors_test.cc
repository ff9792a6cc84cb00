#include "screen/project_editors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "records/real48.h"
#include "tests/screen/editor_fixture.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/window.h"

namespace screen {
namespace {

using config::Cfg;
using records::ChargeRecord;
using records::Real48;

ChargeRecord Call(int subscriber, const char* number, int units) {
  ChargeRecord r;
  r.kind = 'G';
  r.subscriber = static_cast<uint8_t>(subscriber);
  r.day = 5;
  r.month = 3;
  r.year = 97;
  r.hour = 9;
  r.minute = 7;
  r.number = number;
  r.units = static_cast<uint16_t>(units);
  r.amount = static_cast<uint32_t>(units * 12);
  return r;
}

class ProjectEditorsTest : public EditorFixture {
 protected:
  // Three calls: 21 and 22 to numbers without an entry, 23 to the number
  // of directory entry 7, which belongs to project 4.
  void ThreeCalls() {
    directory::Dir().LoadedParts = directory::kBothParts;
    directory::Dir().Entry(7).Number = "0891234567";
    directory::SetNameText(directory::Dir().Entry(7), "Kunde");
    Cfg().EntryProject[7] = 4;
    AddRecord(Call(21, "0301111", 10));  // 1.20
    AddRecord(Call(22, "0302222", 10));  // 1.20
    records::ChargeNode* n = AddRecord(Call(23, "0891234567", 10));
    n->SetDirectoryIndex(7);             // 10 x 0.121 = 1.21
    records::RebuildView();
  }
  static double Total() { return records::Store().Total.value(); }
};

TEST_F(ProjectEditorsTest, GroupInputCases) {
  config::Subscribers()[30].Name.Set("MOD");  // Known off
  struct Case {
    const char* typed;
    std::vector<uint8_t> members;
    std::vector<int> hints;
    uint8_t filter;
  } cases[] = {
      {"21 22", {21, 22, 0, 0, 0, 0, 0, 0}, {}, 2},
      {"P7", {107, 0, 0, 0, 0, 0, 0, 0}, {}, 2},
      {"p05 21", {105, 21, 0, 0, 0, 0, 0, 0}, {}, 2},
      {"GR2", {0, 0, 0, 0, 0, 0, 0, 0}, {200}, 0},
      {"21  22", {21, 0, 22, 0, 0, 0, 0, 0}, {}, 2},
      {"mod iS0", {30, 0, 0, 0, 0, 0, 0, 0}, {2, 2}, 2},
      {"7 x", {0, 0, 0, 0, 0, 0, 0, 0}, {13, 2}, 0},
      {"", {0, 0, 0, 0, 0, 0, 0, 0}, {}, 0},
      {"10 11 12 13 14 15 16 17 18", {10, 11, 12, 13, 14, 15, 16, 17}, {}, 2},
  };
  for (const Case& c : cases) {
    Cfg().Groups[1].fill(0);
    records::Filter().SubscriberFilter = 55;
    ui::ResetErrorHints();
    std::vector<Step> steps = {{"Eingabefenster", Typed(c.typed)}};
    for (size_t i = 0; i < c.hints.size(); ++i) steps.push_back({"Fehler - Hinweis", {ui::kEnter}});
    if (*c.typed == '\0') steps[0].keys = {'x', ui::kBackspace, ui::kEnter};
    Script(steps);
    EditGroup(2);
    EXPECT_TRUE(AllStepsTaken()) << c.typed;
    EXPECT_EQ(std::vector<uint8_t>(Cfg().Groups[1].begin(), Cfg().Groups[1].end()), c.members)
        << c.typed;
    EXPECT_EQ(ui::TakeShownHints(), c.hints) << c.typed;
    EXPECT_EQ(records::Filter().SubscriberFilter, c.filter) << c.typed;
    EXPECT_EQ(Cfg().SubscriberFilter, c.filter) << c.typed;
  }
}

// The members are offered by name without the padding blanks of the default
// names, so Enter on the offered text keeps all of them.
TEST_F(ProjectEditorsTest, AcceptingTheOfferedMembersKeepsThemAll) {
  Cfg().Groups[0] = {21, 22, 105, 30, 0, 40, 41, 42};
  config::Subscribers()[30].Name.Set("Fax");
  config::Subscribers()[30].Known = true;
  Script({{"Eingabefenster", {ui::kEnter}}});
  EditGroup(1);
  EXPECT_TRUE(Shown("21 22 P05 Fax 40 41 42"));
  EXPECT_EQ(std::vector<uint8_t>(Cfg().Groups[0].begin(), Cfg().Groups[0].end()),
            (std::vector<uint8_t>{21, 22, 105, 30, 40, 41, 42, 0}));
  EXPECT_TRUE(ui::TakeShownHints().empty());

  // An empty group offers nothing, and nothing is reported.
  Script({{"Eingabefenster", {ui::kEnter}}});
  EditGroup(3);
  EXPECT_TRUE(ui::TakeShownHints().empty());
}

TEST_F(ProjectEditorsTest, GroupShowsOnlyItsCallsAtOnce) {
  ThreeCalls();
  ASSERT_EQ(records::Store().VisibleCount, 3);
  Script({{"Eingabefenster", Typed("21 P04")}});
  EditGroup(1);
  // Extension 21, and the call to the number of project 4.
  EXPECT_EQ(records::Store().VisibleCount, 2);
  EXPECT_TRUE(config::ConfigChanged);
}

TEST_F(ProjectEditorsTest, ProjectRateInput) {
  struct Case {
    std::vector<Step> steps;
    double rate;
    std::vector<int> hints;
  } cases[] = {
      // The default 0.121 is offered as " 0.12"; accepting it stores 0.12.
      {{{"Eingabefenster", {ui::kEnter}}}, 0.12, {}},
      {{{"Eingabefenster", Typed("0,15")}}, 0.15, {}},
      {{{"Eingabefenster", Typed("1,2,3")}, {"[1] Falsche Eingabe.", {ui::kEnter}},
        {"Eingabefenster", Typed("0.3")}},
       0.3,
       {1}},
      {{{"Eingabefenster", Typed("nan")}, {"[1] Falsche Eingabe.", {ui::kEnter}},
        {"Eingabefenster", Typed("2")}},
       2,
       {1}},
  };
  for (const Case& c : cases) {
    Cfg().Projects[3].Rate = Real48::FromDouble(0.121);
    ui::ResetErrorHints();
    std::vector<Step> steps = {{"Projektbearbeitung", {'k'}}};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    steps.push_back({"Projektbearbeitung", {ui::kEsc}});
    Script(steps);
    EditProject(4);
    EXPECT_TRUE(AllStepsTaken());
    EXPECT_EQ(Cfg().Projects[3].Rate, Real48::FromDouble(c.rate));
    EXPECT_EQ(ui::TakeShownHints(), c.hints);
  }
  EXPECT_TRUE(Shown("Gebührensatz eingeben in DM :"));
}

TEST_F(ProjectEditorsTest, ProjectRateChangePricesTheListAgain) {
  ThreeCalls();
  EXPECT_NEAR(Total(), 3.61, 1e-9);
  Script({{"Projektbearbeitung", {'K'}}, {"Eingabefenster", Typed("0.5")},
          {"Projektbearbeitung", {ui::kEnter}}});
  EditProject(4);
  EXPECT_NEAR(Total(), 2.40 + 5.0, 1e-9);
}

TEST_F(ProjectEditorsTest, ProjectWindowNameAndClicks) {
  // A name of 30 characters stays on its row; the rate row below is intact.
  const std::string name(30, 'N');
  std::string last;
  console().type_ahead = false;
  console().on_idle = [&](ui::TestConsole& c) {
    const std::string screen = c.ScreenText();
    if (screen.find("Eingabefenster") != std::string::npos) {
      for (ui::Key k : Typed(name + "TAIL")) c.PushKey(k);
    } else if (Cfg().Projects[1].Name.str() != name) {
      c.PushClick(ui::MouseButton::kButtonLeft, 21, 9);  // N, row 8 from 0
    } else {
      last = screen;
      c.PushClick(ui::MouseButton::kButtonLeft, 30, 13);  // Enter, row 12 from 0
    }
  };
  EditProject(2);
  EXPECT_EQ(Cfg().Projects[1].Name.str(), name);
  EXPECT_NE(last.find("[N] - Name    : NNNNNNNNNNNNNNNNNNNNNNNNNN"), std::string::npos);
  EXPECT_NE(last.find("  [K] - Gebühr/Einheit  : DM  0.12"), std::string::npos);
  EXPECT_NE(last.find("  Projekt-Nummer:   2"), std::string::npos);
  EXPECT_EQ(ui::Ui().depth, 0);
}

TEST_F(ProjectEditorsTest, RecordProjectWindow) {
  ThreeCalls();
  // A record of project 4: J opens the project's window.
  ui::Mouse().y = 8 * 8;  // the click that opened it: row 8 from 0, window below
  Script({{"Bearbeiten? [ Ja ] [ Nein ]", {'J'}}, {"Projekt-Nummer:   4", {ui::kEnter}}});
  ShowRecordProject(3);
  EXPECT_TRUE(AllStepsTaken());
  EXPECT_TRUE(Shown("Projekt (4) - Projekt 4"));
  EXPECT_NE(shots().front().find("Die gewählte Rufnummer gehört zu:"), std::string::npos);

  // The buttons answer a click; the window is at the top for a low click.
  ui::Mouse().y = 14 * 8;
  bool clicked = false;
  console().on_idle = [&](ui::TestConsole& c) {
    ASSERT_FALSE(clicked) << "Nein did not close the window";
    // Text row 5 of a window at the top is screen row 8 from 0; Nein is in
    // columns 45-52 from 0.
    EXPECT_NE(c.RowText(9).find("[ Nein ]"), std::string::npos);
    c.PushClick(ui::MouseButton::kButtonLeft, 47, 9);
    clicked = true;
  };
  ShowRecordProject(3);
  EXPECT_TRUE(clicked);

  // A record without a project: the notice, which times out.
  Script({});
  ShowRecordProject(1);
  EXPECT_TRUE(Shown("- Keine Projektzuordnung -"));
  EXPECT_EQ(ui::Ui().depth, 0);
}

// The window stands below a click in the upper rows and above one further
// down; its buttons are on screen row 18 or 8 (from 0), where a click
// answers them. Rows and columns in the table count from 0.
TEST_F(ProjectEditorsTest, RecordProjectButtonsAnswerClicksOnTheirRow) {
  ThreeCalls();
  struct Case {
    int opened_on;       // screen row of the click that opened the window
    int title_row;       // first text row of the window
    int click_col, click_row;
    bool edits;          // the click is J
  } cases[] = {
      {3, 14, 38, 18, true},   {3, 14, 43, 18, true},  {3, 14, 45, 18, false},
      {10, 14, 52, 18, false}, {11, 4, 38, 8, true},   {20, 4, 43, 8, true},
      {20, 4, 52, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opened_on << " " << c.click_col << "," << c.click_row);
    ui::Mouse().y = c.opened_on * 8;
    bool clicked = false, edited = false;
    Script({});
    console().on_idle = [&](ui::TestConsole& con) {
      if (con.ScreenText().find("Projektbearbeitung") != std::string::npos) {
        edited = true;
        con.PushKey(ui::kEsc);
        return;
      }
      ASSERT_FALSE(clicked) << "the click was not taken";
      EXPECT_NE(con.RowText(c.title_row + 1).find("Die gewählte Rufnummer gehört zu:"),
                std::string::npos);
      EXPECT_NE(con.RowText(c.click_row + 1).find("Bearbeiten? [ Ja ] [ Nein ]"), std::string::npos);
      con.PushClick(ui::MouseButton::kButtonLeft, c.click_col + 1, c.click_row + 1);
      clicked = true;
    };
    ShowRecordProject(3);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(edited, c.edits);
    EXPECT_EQ(ui::Ui().depth, 0);
  }
}

TEST_F(ProjectEditorsTest, SubscriberNameAndFactor) {
  ThreeCalls();
  Script({{"Teilnehmerdaten", {'N'}},
          {"Eingabefenster", Typed("Chefzimmer")},
          {"Teilnehmerdaten", {'F'}},
          {"Eingabefenster", Typed("abc")},
          {"[1] Falsche Eingabe.", {ui::kEnter}},
          {"Eingabefenster", Typed("2,5")},
          {"Teilnehmerdaten", {ui::kEsc}}});
  EditSubscriber(21);
  EXPECT_TRUE(AllStepsTaken());
  EXPECT_EQ(config::Subscribers()[21].Name.str(), "Chefz");
  EXPECT_EQ(Cfg().Factors[21], Real48::FromDouble(2.5));
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{1});
  EXPECT_NEAR(Total(), 3.0 + 1.20 + 1.21, 1e-9);
  EXPECT_TRUE(config::ConfigChanged);
  EXPECT_TRUE(Shown("  Teilnehmer-Nummer:  21"));
  EXPECT_TRUE(Shown("  [N] - Name   : Chefz"));
  EXPECT_TRUE(Shown("  [F] - Faktor :  2.50"));

  // An empty name gives the bare number; control bytes show as blanks.
  Script({{"Teilnehmerdaten", {'n'}},
          {"Eingabefenster", {ui::kBackspace, ui::kBackspace, ui::kBackspace, ui::kBackspace,
                              ui::kBackspace, ui::kEnter}},
          {"Teilnehmerdaten", {ui::kEnter}}});
  EditSubscriber(21);
  EXPECT_EQ(config::Subscribers()[21].Name.str(), "21");
  config::Subscribers()[22].Name.Set("A\x1b[2J");
  Script({{"Teilnehmerdaten", {ui::kEnter}}});
  EditSubscriber(22);
  EXPECT_TRUE(Shown("  [N] - Name   : A [2J"));
}

TEST_F(ProjectEditorsTest, SubscriberWindowClicks) {
  Script({});
  console().PushClick(ui::MouseButton::kButtonLeft, 30, 8);  // F, row 7 from 0
  console().on_idle = [](ui::TestConsole& c) {
    if (c.ScreenText().find("Teilnehmerfaktor eingeben:") != std::string::npos) {
      for (ui::Key k : Typed("3")) c.PushKey(k);
    } else {
      c.PushClick(ui::MouseButton::kButtonLeft, 30, 11);  // Enter, row 10 from 0
    }
  };
  EditSubscriber(40);
  EXPECT_EQ(Cfg().Factors[40], Real48::FromDouble(3));
  EXPECT_EQ(ui::Ui().depth, 0);
}

}  // namespace
}  // namespace screen
