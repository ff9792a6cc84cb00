/*
 * Checks how a template becomes a printed bill, first line by line and then as a whole.
 * ExpandInvoiceLine gets one line and an InvoiceState that carries the next record and the running
 * total from line to line, so the order of the calls within a test matters. PrintInvoice reads a
 * template from the working directory and prints through the configured port, which the fixture
 * points at a file the tests can compare. The last two tests take away the template or the printer
 * and check what is reported.
 */
#include "reports/invoice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

#include "config/config.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "reports/printer.h"
#include "reports/record_line.h"
#include "tests/reports/report_fixture.h"
#include "ui/cp437.h"

namespace reports::testing {
namespace {

// n outgoing calls of extension 21, units 1..n at 1.00 each.
void FillStore(int n) { FillCalls(n, 100, "0891234"); }

// Pads day and month with zeros, unlike the filter dates, which are padded with blanks (" 1.
// 3.97").
std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return buf;
}

class InvoiceTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    config::Cfg().PrinterPort = 3;
    config::Cfg().Currency.Set("DM");
    config::Cfg().Sound = false;
    // With port 3 the output lands in a file of this name, which the tests read back.
    config::Working().printer_device = "DIREZAR.PRN";
  }
  // The first 71 characters are what the bill prints of a record; Rule draws a line of the same
  // width.
  static std::string Rec(int k) { return FormatLine(k).substr(0, 71); }
  static std::string Rule() { return "    " + std::string(71, '\xc4'); }
  const std::string kError = "< Formularfehler in dieser Zeile >";
};

TEST_F(InvoiceTest, VariablesAreReplaced) {
  FillStore(2);
  records::FilterState& f = records::Filter();
  f.FromDateOn = true;
  f.FromDay = 1, f.FromMonth = 3, f.FromYear = 97;
  config::Subscribers()[21].Name.Set("$Tln");  // a value is not searched again
  // A variable's name runs to the next blank and ignores case, so the comma in "$Datum," makes it
  // unknown. A bad variable or an unclosed "[" replaces the whole line with the error text. The
  // end date is not switched on, so $Ende prints the word Ende.
  const struct {
    const char* line;
    std::string printed;
    int hint;  // 0: none
  } cases[] = {
      {"Datum: $Datum", "Datum: " + Today(), 0},
      {"$DATUM und $datum", Today() + " und " + Today(), 0},
      {"$Datum, heute", kError, 35},
      {"Von $Start bis $Ende", "Von  1. 3.97 bis Ende", 0},
      {"Tln $Tln", "Tln alle", 0},
      {"$Unbekannt", kError, 35},
      {"Preis 5$", kError, 35},
      {"kein Platz[", kError, 32},
      {"ohne Variable ] [ bleibt", kError, 32},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh state for each line, so no case depends on the one before.
    InvoiceState state;
    EXPECT_EQ(ExpandInvoiceLine(c.line, state), c.printed);
    EXPECT_EQ(ui::TakeShownHints(), c.hint ? std::vector<int>{c.hint} : std::vector<int>{});
  }
  f.SubscriberFilter = 21;
  InvoiceState state;
  // The filter now selects extension 21, whose name is itself "$Tln"; it must appear as it stands.
  EXPECT_EQ(ExpandInvoiceLine("Tln $Tln .", state), "Tln $Tln .");
  EXPECT_EQ(ExpandInvoiceLine("a$* b", state), "a" + Rec(1) + " b");
  EXPECT_EQ(ExpandInvoiceLine("$*", state), Rec(2));
  EXPECT_EQ(ExpandInvoiceLine("( $* )", state), "(   )");  // surplus: one blank
  // Records 1 and 2 are used up; the surplus $* printed a blank and did not count further.
  EXPECT_EQ(state.next_record, 3);
}

TEST_F(InvoiceTest, PromptsOverwriteTheirField) {
  InvoiceState state;
  keys_ = "Meier\r";
  // The field is twelve characters wide with its brackets, so Meier is followed by seven blanks
  // and the one before Ende.
  EXPECT_EQ(ExpandInvoiceLine("An: [Kunde     ] Ende", state), "An: Meier        Ende");
  keys_ = "Sehr lange Antwort\r";
  // An answer of 18 characters runs over the field of three and the text behind it, and lengthens
  // the line.
  EXPECT_EQ(ExpandInvoiceLine("[X] Rest", state), "Sehr lange Antwort");
  keys_ = "A\rB\r";
  EXPECT_EQ(ExpandInvoiceLine("] [a] [b]", state), "] A   B  ");
  // An answer is not asked again for a "[" it holds, but its "$" counts.
  keys_ = "[x\r";
  EXPECT_EQ(ExpandInvoiceLine("[    ] ok", state), "[x     ok");
  keys_ = "$Datum\r";
  // The answer fills the field of twelve with six blanks behind it before the variable is
  // replaced, so the line grows to 16 characters.
  EXPECT_EQ(ExpandInvoiceLine("[Datum     ]", state), Today() + "      ");
  EXPECT_TRUE(ui::TakeShownHints().empty());
}

TEST_F(InvoiceTest, ExtraAmountAndSum) {
  FillStore(2);  // 1.00 + 2.00
  InvoiceState state;
  // Not a plain number: asked again after [1] (closed by the second Enter).
  keys_ = "abc\r\r1e3\r\r12,5\r\r12.5\r";
  EXPECT_EQ(ExpandInvoiceLine("Extra $Betrag", state), "Extra 12.50 DM");
  EXPECT_EQ(ui::TakeShownHints(), (std::vector<int>{1, 1, 1}));
  // The note and the blanks behind it take 38 characters, as many as the blanks in the next line,
  // so the sums stand in the same column.
  const std::string leftover = ui::Cp("(Weitere Einträge s. Beiblatt)        Gebührensumme = ");
  const std::string all = std::string(38, ' ') + ui::Cp("Gebührensumme = ");
  // 12.50 + 1.00 + 2.00. The note appears because next_record is still 1 and both records are
  // unprinted.
  EXPECT_EQ(ExpandInvoiceLine("$Summe", state), leftover + "        15.50 DM");
  // The extra amount became the total: a second sum adds the shown sum again.
  state.next_record = 3;
  // 15.50 from before plus 3.00. With next_record behind the last record the note is gone.
  EXPECT_EQ(ExpandInvoiceLine("$Summe", state), all + "        18.50 DM");
  InvoiceState fresh;
  fresh.next_record = 3;
  EXPECT_EQ(ExpandInvoiceLine("$Summe", fresh), all + "         3.00 DM");
}

TEST_F(InvoiceTest, PrintedBillWithSupplement) {
  FillStore(3);
  // CR LF lines, a line over 255 characters, a last line without its end
  // and a closing ^Z.
  const std::string long_line(300, 'x');
  WriteFile("RECHNUNG.FRM", "Telefonrechnung\r\n\r\n$*\r\n$*\r\n" + long_line + "\r\nSumme: $Summe\x1a");
  PrintInvoice();
  EXPECT_TRUE(ui::TakeShownDosErrors().empty());
  EXPECT_TRUE(ui::TakeShownHints().empty());
  // The long line is cut to 255 characters, the last line gets the CR LF it lacked, and the ^Z is
  // not printed. The sum of 6.00 includes the third record, which found no $* and goes to the
  // supplement after the form feed.
  const std::string expected =
      "Telefonrechnung\r\n\r\n" + Rec(1) + "\r\n" + Rec(2) + "\r\n" + std::string(255, 'x') + "\r\nSumme: " +
      ui::Cp("(Weitere Einträge s. Beiblatt)        Gebührensumme = ") + "         6.00 DM\r\n\x0c" +
      "\r\n\r\n                 Beiblatt zur Telefonabrechnung\r\n"
      "                --------------------------------\r\n\r\n"
      "    Typ   Tln    Datum/Uhrzeit        Rufnummer/Name       Einh.   Betrag\r\n" +
      Rule() + "\r\n    " + Rec(3) + "\r\n" + Rule() + "\r\n\x0c";
  EXPECT_EQ(ReadFile("DIREZAR.PRN"), expected);
}

TEST_F(InvoiceTest, BillWithoutLeftoversHasNoSupplement) {
  FillStore(1);
  // Line ends of LF alone are accepted as well; the printer still gets CR LF.
  WriteFile("R.FRM", "$*\n$Summe\n");
  PrintInvoice();
  EXPECT_EQ(ReadFile("DIREZAR.PRN"), Rec(1) + "\r\n" + std::string(38, ' ') + ui::Cp("Gebührensumme = ") +
                                         "         1.00 DM\r\n\x0c");
  // A template without variables and records without $*: all on the supplement.
  WriteFile("R.FRM", "Nur Text");
  PrintInvoice();
  // Eleven characters are the text, CR LF and the form feed. Finding them at the start shows that
  // the second bill replaced the first.
  EXPECT_EQ(ReadFile("DIREZAR.PRN").substr(0, 11), "Nur Text\r\n\x0c");
  EXPECT_NE(ReadFile("DIREZAR.PRN").find("    " + Rec(1) + "\r\n"), std::string::npos);
}

TEST_F(InvoiceTest, NothingPrintedWithoutTemplateOrPrinter) {
  PrintInvoice();
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{30});
  WriteFile("R.FRM", "Text\n");
  config::Cfg().PrinterPort = 1;
  config::Working().printer_device = "LPT";
  ::setenv("DIREZAR_LPT1", "|no-such-spooler-here", 1);
  PrintInvoice();
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{504});
  EXPECT_FALSE(PrinterIsOpen());
  // A printer that fails at the end is reported.
  const std::string spool = dir_ + "/spool.sh";
  // Reads all its input before it fails, so the writing succeeds and only the exit status tells of
  // the error.
  WriteFile(spool, "#!/bin/sh\ncat >/dev/null\nexit 2\n");
  ::chmod(spool.c_str(), 0755);
  ::setenv("DIREZAR_LPT1", ("|" + spool).c_str(), 1);
  PrintInvoice();
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{29});
  EXPECT_FALSE(PrinterIsOpen());
}

TEST_F(InvoiceTest, TemplateThatCannotBeOpenedIsReportedAndNothingPrinted) {
  FillStore(1);
  WriteFile("WEG.FRM", "Text\n");
  WriteFile("ZWEI.FRM", "Text\n");
  // The first template goes away while the file selection shows it.
  console_->on_idle = [](ui::TestConsole& c) {
    if (c.ScreenText().find("WEG") != std::string::npos) ::unlink("WEG.FRM");
    c.PushKey(ui::Key{13});
  };
  PrintInvoice();
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{2});
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{31});
  // No output file exists, so the template is opened before the printer.
  EXPECT_FALSE(FileExists("DIREZAR.PRN"));
  EXPECT_FALSE(PrinterIsOpen());
}

}  // namespace
}  // namespace reports::testing
