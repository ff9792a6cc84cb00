/*
 * Checks how the text lines printed by a PBX are recognised and taken apart: call lines, dump
 * lines and sums. Outgoing() builds a well-formed line by columns, and the tests damage, shorten
 * or shift such lines to see what can still be read. ClassifyLine names the kind of line and may
 * rewrite it in place, so it has to run before ParseCallLine when the separator is off its column.
 * Columns count from 1, while find() and substr() count from 0.
 */
#include "pbx/call_line_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace pbx {
namespace {

// A call line laid out by columns: G in 2, extension in 4-6, "|" in 8, date
// in 10-17, time in 20-24, number from 28, units in 46-50, amount in 55-61.
std::string Outgoing(const char* ext, const char* date, const char* time, const char* number,
                     const char* units, const char* amount_int, const char* cents) {
  char buf[128];
  // A short argument is padded to its width, but a longer one would push the later fields to the
  // right. The cases keep to the widths: "7000x" fills the five unit columns exactly.
  std::snprintf(buf, sizeof buf, " G %3s | %8s  %5s   %-15s   %5s    %4s,%2s", ext, date, time,
                number, units, amount_int, cents);
  return buf;
}

TEST(CallLineParser, OutgoingExampleLine) {
  const std::string line = Outgoing("23", "05.12.97", "14:07", "0123456789", "3", "0", "36");
  ASSERT_EQ(line.find('|'), 7u);
  ASSERT_EQ(line.substr(27, 10), "0123456789");
  records::ChargeRecord r;
  CallTexts t;
  EXPECT_TRUE(ParseCallLine(line, &r, &t));
  EXPECT_EQ(r.marker, 'A');
  EXPECT_EQ(r.kind, 'G');
  EXPECT_EQ(r.subscriber, 23);
  EXPECT_EQ(r.day, 5);
  EXPECT_EQ(r.month, 12);
  EXPECT_EQ(r.year, 97);
  EXPECT_EQ(r.hour, 14);
  EXPECT_EQ(r.minute, 7);
  EXPECT_EQ(r.number, "0123456789");
  EXPECT_EQ(r.units, 3);
  EXPECT_EQ(r.amount, 36u);
  EXPECT_EQ(t.time_text, "14:07");
  EXPECT_EQ(t.date_text, "05.12.97");
  // The texts are the raw columns with their padding: five characters from 46-50 and seven from
  // 55-61.
  EXPECT_EQ(t.units_text, "    3");
  EXPECT_EQ(t.amount_text, "   0,36");
  EXPECT_DOUBLE_EQ(t.amount_value, 0.36);
}

TEST(CallLineParser, IncomingFromAvaAndPrivateCalls) {
  records::ChargeRecord r;
  CallTexts t;
  // The line ends after the number, and for this kind the missing units and amount count as zero
  // without a fault. AVA stands in the extension columns and gives subscriber 255 in the record,
  // but extension 0 in the texts.
  EXPECT_TRUE(ParseCallLine(" K AVA | 05.12.97  14:07   0891234", &r, &t));
  EXPECT_EQ(r.kind, 'K');
  EXPECT_EQ(r.subscriber, 255);
  EXPECT_TRUE(t.ava);
  EXPECT_EQ(t.extension, 0);
  EXPECT_EQ(r.units, 0);
  EXPECT_EQ(r.amount, 0u);
  EXPECT_EQ(t.units_text, "0");
  EXPECT_EQ(t.amount_text, "0,00");
  EXPECT_TRUE(ParseCallLine(" V  24 | 05.12.97  14:07                  ", &r, &t));
  EXPECT_EQ(r.number, "");
  EXPECT_EQ(t.number_text, "[-- privat --]");
  // Blanks inside the number are skipped, other characters kept.
  EXPECT_TRUE(ParseCallLine(" K  24 | 05.12.97  14:07   089 12*34#", &r, &t));
  EXPECT_EQ(r.number, "08912*34#");
}

TEST(CallLineParser, FaultyFieldsFlagTheLineButKeepTheRest) {
  struct Case {
    std::string line;
    const char* what;
  } cases[] = {
      {Outgoing("23", "05.13.97", "14:07", "0123", "3", "0", "36"), "month 13"},
      {Outgoing("23", "05.12.97", "25:07", "0123", "3", "0", "36"), "hour 25"},
      {Outgoing("23", "32.12.97", "14:07", "0123", "3", "0", "36"), "day 32"},
      {Outgoing("23", "05.12.97", "14:6x", "0123", "3", "0", "36"), "letters in the minute"},
      {Outgoing("2x", "05.12.97", "14:07", "0123", "3", "0", "36"), "letters in the extension"},
      {Outgoing("23", "05.12.97", "14:07", "0123", "7000x", "0", "36"), "letters in the units"},
      {Outgoing("23", "05.12.97", "14:07", "0123", "3", "0", "3x"), "letters in the amount"},
      {Outgoing("23", "05.12.97", "14:07", "0123", "99999", "0", "36"), "units beyond 16 bits"},
  };
  // The texts may be left out by passing nullptr. A false result still leaves a usable record:
  // kind and number are kept, and month 13 or hour 25 must not reach it as they are.
  for (const Case& c : cases) {
    records::ChargeRecord r;
    EXPECT_FALSE(ParseCallLine(c.line, &r, nullptr)) << c.what;
    EXPECT_EQ(r.kind, 'G') << c.what;
    EXPECT_EQ(r.number, "0123") << c.what;
    EXPECT_LE(r.month, 12) << c.what;
    EXPECT_LE(r.hour, 23) << c.what;
  }
  // The charge survives a faulty date.
  records::ChargeRecord r;
  EXPECT_FALSE(ParseCallLine(cases[0].line, &r, nullptr));
  EXPECT_EQ(r.units, 3);
  EXPECT_EQ(r.amount, 36u);
  // -1 units are 0 and no fault.
  EXPECT_TRUE(ParseCallLine(Outgoing("23", "05.12.97", "14:07", "0123", "-1", "0", "36"), &r, nullptr));
  EXPECT_EQ(r.units, 0);
}

TEST(CallLineParser, ShortLinesReadBlanksBeyondTheirEnd) {
  const std::string full = Outgoing("23", "05.12.97", "14:07", "0123456789", "3", "0", "36");
  // Losing the last digit of the cents already makes the line faulty, so the full length is the
  // one that passes. Length 0 is tried too.
  for (size_t n = 0; n <= full.size(); ++n) {
    const std::string cut = full.substr(0, n);
    records::ChargeRecord r;
    const bool ok = ParseCallLine(cut, &r, nullptr);
    EXPECT_EQ(ok, n == full.size()) << n;
    EXPECT_LE(r.number.size(), 10u);
  }
  // Columns takes a first and a last column, both included: 2-5 of "abc" is "bc" plus blanks for
  // columns 4 and 5.
  EXPECT_EQ(Column("ab", 3), ' ');
  EXPECT_EQ(Columns("abc", 2, 5), "bc  ");
}

TEST(CallLineParser, Classes) {
  struct Case {
    std::string line;
    bool dump_mode;
    LineClass cls;
  } cases[] = {
      {" G  23 | 05.12.97", false, LineClass::kOutgoing},
      {"G  23 | 05.12.97", false, LineClass::kOutgoing},
      {" K AVA | 05.12.97", false, LineClass::kIncoming},
      {" V  24 | 05.12.97", false, LineClass::kTransferred},
      {"Tln 23 Einh.      12 Betrag      1,44", false, LineClass::kExtensionSum},
      {"Anlagen Summe", false, LineClass::kSystemSum},
      {"\x0C", false, LineClass::kFormFeed},
      {"  Tln 21 frei", false, LineClass::kIgnored},
      {"a/b=1", false, LineClass::kIgnored},
      {"Landeskennung 49", false, LineClass::kIgnored},
      {"RWS-Zeit 5", false, LineClass::kIgnored},
      {"Achtung ! Drucker nicht bereit", false, LineClass::kNotice},
      {"Tn.  Datum  Zeit  Dauer  Rufnummer", false, LineClass::kDumpHeader},
      {" Dauer ", false, LineClass::kUnknown},  // " Dauer " at column 1
      {" 23   05.12.97  14:07   00:01:12", true, LineClass::kDumpRecord},
      {" 23   05.12.97  14:07   00:01:12", false, LineClass::kUnknown},
      {"xyz", true, LineClass::kUnknown},
      {"", false, LineClass::kUnknown},
  };
  // The copy is needed because ClassifyLine may change the line. repaired starts as true to prove
  // that it is set to false for a line left alone; a separator one column early, as in "G  23 |",
  // is accepted without repair.
  for (Case c : cases) {
    bool repaired = true;
    EXPECT_EQ(ClassifyLine(&c.line, c.dump_mode, &repaired), c.cls) << c.line;
    EXPECT_FALSE(repaired) << c.line;
  }
}

TEST(CallLineParser, MisplacedSeparatorIsRepaired) {
  const std::string full = Outgoing("23", "05.12.97", "14:07", "0123456789", "3", "0", "36");
  struct Case {
    std::string line;
    LineClass cls;
    std::string front;  // columns 1-8 after the repair
  } cases[] = {
      // The first four characters lost (the "|" at column 4): the long line
      // is outgoing.
      {full.substr(4), LineClass::kOutgoing, " G  23 |"},
      // Short lines: column 6 "A" restores AVA, anything else is transferred.
      {std::string(" K AVA | 05.12.97  14:07   0891234").substr(5), LineClass::kIncoming, " K AVA |"},
      {std::string(" V  24 | 05.12.97  14:07   0891234").substr(4), LineClass::kTransferred, " V  24 |"},
      // One character too many at the front.
      {"x G  23 | 05.12.97", LineClass::kOutgoing, " G  23 |"},
  };
  // The repair puts the "|" back in column 8. From "23 | ..." the digits return to columns 5-6 and
  // the lost " G" is restored; from "A | ..." the A lands in column 6 and yields AVA. A surplus
  // character at the front is cut off.
  for (Case c : cases) {
    bool repaired = false;
    EXPECT_EQ(ClassifyLine(&c.line, false, &repaired), c.cls) << c.line;
    EXPECT_TRUE(repaired);
    EXPECT_EQ(c.line.substr(0, 8), c.front);
  }
  // The rest of the line moves along with the separator, so units and amount are found in their
  // own columns again.
  std::string outgoing = full.substr(4);
  bool repaired = false;
  ClassifyLine(&outgoing, false, &repaired);
  records::ChargeRecord r;
  ParseCallLine(outgoing, &r, nullptr);
  EXPECT_EQ(r.units, 3);
  EXPECT_EQ(r.amount, 36u);
  EXPECT_EQ(r.number, "0123456789");
}

TEST(CallLineParser, DumpLines) {
  char buf[128];
  std::snprintf(buf, sizeof buf, " %2d   %8s  %5s   %8s            %-15s   %5d    %4d,%02d", 23,
                "05.12.97", "14:07", "01:75:09", "0891234", 12, 1, 44);
  const std::string line = buf;
  // Dump lines have their own layout: the number starts at column 45 instead of 28.
  ASSERT_EQ(line.substr(44, 7), "0891234");
  const records::ChargeRecord r = ParseDumpLine(line);
  EXPECT_EQ(r.kind, 'M');
  EXPECT_EQ(r.subscriber, 23);
  EXPECT_EQ(r.day, 5);
  EXPECT_EQ(r.month, 12);
  EXPECT_EQ(r.year, 97);
  EXPECT_EQ(r.hour, 14);
  EXPECT_EQ(r.minute, 7);
  EXPECT_EQ(r.duration_hours, 1);
  EXPECT_EQ(r.duration_minutes, 15);
  EXPECT_EQ(r.duration_seconds, 9);
  EXPECT_EQ(r.number, "0891234");
  EXPECT_EQ(r.units, 12);
  EXPECT_EQ(r.amount, 144u);
  // This puts FF before the extension, giving " FF23   05.12.97", and moves the rest two columns
  // right. The parser has to drop the FF before it reads by columns.
  const records::ChargeRecord ff = ParseDumpLine(" FF" + line.substr(1));
  EXPECT_EQ(ff.subscriber, 23);
  EXPECT_EQ(ff.amount, 144u);
  // ParseDumpLine has no fault flag: a field with letters, or one beyond the end of the line,
  // becomes 0.
  const records::ChargeRecord bad = ParseDumpLine(" 2x   05.12.97");
  EXPECT_EQ(bad.subscriber, 0);
  EXPECT_EQ(bad.units, 0);
  EXPECT_EQ(bad.amount, 0u);
}

TEST(CallLineParser, SumLinesAndTheBalancingEntry) {
  SumLine s = ParseSumLine("Tln 23 Einh.      15 Betrag      1,80");
  EXPECT_TRUE(s.extension_ok);
  EXPECT_EQ(s.extension, 23);
  EXPECT_TRUE(s.values_ok);
  EXPECT_EQ(s.units, 15);
  EXPECT_EQ(s.amount, 180);
  // A blank extension is valid and reads as 0, whereas letters clear extension_ok. values_ok is
  // separate and covers units and amount.
  s = ParseSumLine("Tln    Einh.      15 Betrag      1,80");
  EXPECT_TRUE(s.extension_ok);
  EXPECT_EQ(s.extension, 0);
  EXPECT_FALSE(ParseSumLine("Tln ab Einh.      15 Betrag      1,80").extension_ok);
  EXPECT_FALSE(ParseSumLine("Tln 23 Einh.      1x Betrag      1,80").values_ok);
  EXPECT_FALSE(ParseSumLine("Tln 23").values_ok);

  struct Case {
    long pbx_units, pc_units, pbx_amount, pc_amount;
    uint16_t units;
    uint32_t amount;
  } cases[] = {
      {15, 10, 180, 120, 5, 60},         // both short
      {8, 10, 180, 120, 0, 60},          // units above the PBX's: 0, not 65534
      {15, 10, 100, 120, 5, 0},          // amount above the PBX's: 0, not 16777196
      {70000, 0, 20000000, 0, 65535, 0xFFFFFF},  // beyond the fields: the largest value
  };
  // The entry holds the PBX sum minus the PC sum, kept within the record's fields: 180 - 120 gives
  // 60, 8 - 10 gives 0, and 70000 units stop at 65535. The amount stops at 0xFFFFFF, the largest
  // 24-bit value.
  for (const Case& c : cases) {
    const records::ChargeRecord e =
        BalancingEntry(23, c.pbx_units, c.pc_units, c.pbx_amount, c.pc_amount, 126, 12, 24, 8, 5);
    EXPECT_EQ(e.kind, 'A');
    EXPECT_EQ(e.subscriber, 23);
    EXPECT_EQ(e.year, 126);
    EXPECT_EQ(e.number, std::string(15, ' '));
    EXPECT_EQ(e.units, c.units);
    EXPECT_EQ(e.amount, c.amount);
  }
}

}  // namespace
}  // namespace pbx
