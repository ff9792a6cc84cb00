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
  EXPECT_TRUE(ParseCallLine(LineClass::kOutgoing, line, &r, &t));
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
  EXPECT_EQ(t.units_text, "    3");
  EXPECT_EQ(t.amount_text, "   0,36");
  EXPECT_DOUBLE_EQ(t.amount_value, 0.36);
}

TEST(CallLineParser, IncomingFromAvaAndPrivateCalls) {
  records::ChargeRecord r;
  CallTexts t;
  EXPECT_TRUE(ParseCallLine(LineClass::kIncoming, " K AVA | 05.12.97  14:07   0891234", &r, &t));
  EXPECT_EQ(r.kind, 'K');
  EXPECT_EQ(r.subscriber, 255);
  EXPECT_TRUE(t.ava);
  EXPECT_EQ(t.extension, 0);
  EXPECT_EQ(r.units, 0);
  EXPECT_EQ(r.amount, 0u);
  EXPECT_EQ(t.units_text, "0");
  EXPECT_EQ(t.amount_text, "0,00");
  EXPECT_TRUE(
      ParseCallLine(LineClass::kTransferred, " V  24 | 05.12.97  14:07                  ", &r, &t));
  EXPECT_EQ(r.number, "");
  EXPECT_EQ(t.number_text, "[-- privat --]");
  // Blanks inside the number are skipped, other characters kept.
  EXPECT_TRUE(ParseCallLine(LineClass::kIncoming, " K  24 | 05.12.97  14:07   089 12*34#", &r, &t));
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
  for (const Case& c : cases) {
    records::ChargeRecord r;
    EXPECT_FALSE(ParseCallLine(LineClass::kOutgoing, c.line, &r, nullptr)) << c.what;
    EXPECT_EQ(r.kind, 'G') << c.what;
    EXPECT_EQ(r.number, "0123") << c.what;
    EXPECT_LE(r.month, 12) << c.what;
    EXPECT_LE(r.hour, 23) << c.what;
  }
  // The charge survives a faulty date.
  records::ChargeRecord r;
  EXPECT_FALSE(ParseCallLine(LineClass::kOutgoing, cases[0].line, &r, nullptr));
  EXPECT_EQ(r.units, 3);
  EXPECT_EQ(r.amount, 36u);
  // -1 units are 0 and no fault.
  EXPECT_TRUE(ParseCallLine(LineClass::kOutgoing,
                            Outgoing("23", "05.12.97", "14:07", "0123", "-1", "0", "36"), &r,
                            nullptr));
  EXPECT_EQ(r.units, 0);
}

TEST(CallLineParser, ShortLinesReadBlanksBeyondTheirEnd) {
  const std::string full = Outgoing("23", "05.12.97", "14:07", "0123456789", "3", "0", "36");
  for (size_t n = 0; n <= full.size(); ++n) {
    const std::string cut = full.substr(0, n);
    records::ChargeRecord r;
    const bool ok = ParseCallLine(LineClass::kOutgoing, cut, &r, nullptr);
    EXPECT_EQ(ok, n == full.size()) << n;
    EXPECT_LE(r.number.size(), 10u);
  }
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
  for (Case c : cases) {
    bool repaired = false;
    EXPECT_EQ(ClassifyLine(&c.line, false, &repaired), c.cls) << c.line;
    EXPECT_TRUE(repaired);
    EXPECT_EQ(c.line.substr(0, 8), c.front);
  }
  std::string outgoing = full.substr(4);
  bool repaired = false;
  const LineClass cls = ClassifyLine(&outgoing, false, &repaired);
  records::ChargeRecord r;
  ParseCallLine(cls, outgoing, &r, nullptr);
  EXPECT_EQ(r.units, 3);
  EXPECT_EQ(r.amount, 36u);
  EXPECT_EQ(r.number, "0123456789");
}

// A line whose front was damaged keeps the kind it was sent as: the "V" of
// "AVA" is no type letter, nor is a character in front of one, and the
// record's kind is the class's letter, whatever column 1 or 2 held.
TEST(CallLineParser, DamagedFrontNeverChangesTheKind) {
  struct Case {
    std::string line;
    LineClass cls;
    bool repaired;
    uint8_t subscriber, day, month, year;
  } cases[] = {
      {"AVA | 12.12.97  15:01   0999006", LineClass::kIncoming, true, 255, 12, 12, 97},
      {"VA | 12.12.97  15:01   0999006", LineClass::kIncoming, true, 255, 12, 12, 97},
      {"A | 12.12.97  15:01   0999006", LineClass::kIncoming, true, 255, 12, 12, 97},
      {"xxG  23 | 05.12.97  14:07   0999006", LineClass::kOutgoing, true, 23, 5, 12, 97},
      {"AG  23 | 05.12.97  14:07   0999006", LineClass::kOutgoing, false, 23, 5, 12, 97},
      {"G  23 | 05.12.97  14:07   0999006", LineClass::kOutgoing, false, 23, 5, 12, 97},
      {" V  23 | 05.12.97  14:07   0999006", LineClass::kTransferred, false, 23, 5, 12, 97},
  };
  for (Case c : cases) {
    bool repaired = !c.repaired;
    ASSERT_EQ(ClassifyLine(&c.line, false, &repaired), c.cls) << c.line;
    EXPECT_EQ(repaired, c.repaired) << c.line;
    records::ChargeRecord r;
    ParseCallLine(c.cls, c.line, &r, nullptr);
    EXPECT_EQ(r.kind, c.cls == LineClass::kOutgoing ? 'G' : c.cls == LineClass::kIncoming ? 'K' : 'V')
        << c.line;
    EXPECT_EQ(r.subscriber, c.subscriber) << c.line;
    EXPECT_EQ(r.day, c.day) << c.line;
    EXPECT_EQ(r.month, c.month) << c.line;
    EXPECT_EQ(r.year, c.year) << c.line;
    EXPECT_EQ(r.number, "0999006") << c.line;
  }
  // Letters that do not stand alone make no call line.
  for (std::string line : {"GARBAGE | at the wrong speed", "VALUE 12", "KV"}) {
    bool repaired = false;
    EXPECT_EQ(ClassifyLine(&line, false, &repaired), LineClass::kUnknown) << line;
  }
  // A line handed over as another class than its letter says is faulty,
  // and still never gets a kind but the class's.
  records::ChargeRecord r;
  EXPECT_FALSE(ParseCallLine(LineClass::kIncoming, " G  23 | 05.12.97  14:07   0999006", &r, nullptr));
  EXPECT_EQ(r.kind, 'K');
}

// Noise in front of a line: the longest suffix that is one whole known line.
// A call line is whole when its letter, its separator and all its fields
// stand where they belong and nothing but blanks follows its last column.
TEST(CallLineParser, KnownLineBehindNoise) {
  const std::string call = Outgoing("23", "05.12.97", "14:07", "0123456789", "3", "0", "36");
  const std::string ava = " K AVA | 05.12.97  14:07   0891234";
  char dump[128];
  std::snprintf(dump, sizeof dump, " %2d   %8s  %5s   %8s            %-15s   %5d    %4d,%02d", 23,
                "05.12.97", "14:07", "00:01:12", "0891234", 12, 1, 44);
  // Bytes of a line at the wrong speed, with letters, blanks and bars.
  const std::string noise = std::string("\x8f G|K V  \x0c") + "Tln" + "\xe1 Achtung" + "G  2 | 0";
  const size_t npos = std::string::npos;
  struct Case {
    std::string text;
    bool dump_mode;
    size_t start;
    LineClass cls;
  } cases[] = {
      {call, false, 0, LineClass::kOutgoing},
      {noise + call, false, noise.size(), LineClass::kOutgoing},
      {noise + ava, false, noise.size(), LineClass::kIncoming},
      {noise + call.substr(1), false, noise.size(), LineClass::kOutgoing},
      {noise + "Tln 23 Einh.      15 Betrag      1,80", false, noise.size(), LineClass::kExtensionSum},
      {noise + "Anlagen Summe", false, noise.size(), LineClass::kSystemSum},
      {noise + "Achtung ! Drucker nicht bereit", false, noise.size(), LineClass::kNotice},
      {noise + "  Tln 21 frei", false, noise.size(), LineClass::kIgnored},
      {noise + dump, true, noise.size(), LineClass::kDumpRecord},
      {noise + "Tn.  Datum     Zeit    Dauer    Rufnummer", false, noise.size() + 21, LineClass::kDumpHeader},
      // A notice or a sum whose end was lost takes in no call behind it.
      {"Achtung ! Drucker " + call, false, 18, LineClass::kOutgoing},
      {"Tln 23 Einh.      15 Betrag      1,80" + ava, false, 37, LineClass::kIncoming},
      // Two calls glued: only the last one is whole.
      {noise + call + call, false, noise.size() + call.size(), LineClass::kOutgoing},
      {noise + call + "      ", false, noise.size(), LineClass::kOutgoing},
      {noise + dump, false, npos, LineClass::kUnknown},
      {noise + call.substr(0, call.size() - 1), false, npos, LineClass::kUnknown},
      {noise + call + "x", false, npos, LineClass::kUnknown},
      {noise + "Tln 23 Einh.      1x Betrag      1,80", false, npos, LineClass::kUnknown},
      {noise, false, npos, LineClass::kUnknown},
      {"", false, npos, LineClass::kUnknown},
  };
  for (const Case& c : cases) {
    const size_t start = KnownLineStart(c.text, c.dump_mode, 0);
    EXPECT_EQ(start, c.start) << c.text;
    if (start == npos || c.start == npos) continue;
    std::string line = c.text.substr(start);
    bool repaired = true;
    EXPECT_EQ(ClassifyLine(&line, c.dump_mode, &repaired), c.cls) << c.text;
    EXPECT_FALSE(repaired) << c.text;
  }
  // A whole line holds no shorter whole line but itself without its blank.
  EXPECT_EQ(KnownLineStart(call, false, 1), 1u);
  EXPECT_EQ(KnownLineStart(call, false, 2), npos);
  EXPECT_EQ(KnownLineStart("  Tln 21 frei", false, 1), npos);
}

// The noise split off a line before it is handled: only a line that is not
// understood as it stands loses its front, and only to a whole known line.
TEST(CallLineParser, NoiseBeforeALineIsSplitOffOnlyWhenItHidesOne) {
  const std::string call = Outgoing("23", "05.12.97", "14:07", "0123456789", "3", "0", "36");
  std::string month13 = call;
  month13[13] = '3';
  struct Case {
    std::string line;
    bool dump_mode;
    size_t noise;
  } cases[] = {
      {call, false, 0},
      {month13, false, 0},        // faulty, but a call line as it stands
      {call.substr(4), false, 0}, // its front lost: repaired as it stands
      {call + call, false, 0},    // the first call is read, as always
      {"\x8f\x13 noise" + call, false, 8},
      {"G  " + std::string(20, '\xfe') + call, false, 23},  // a letter in front
      {"noise" + month13, false, 0},                         // nothing whole behind it
      {"Tln 23 E 1x" + call, false, 11},                     // a sum that does not read
      {"Tln 23 Einh.      15 Betrag      1,80" + call, false, 0},
      {"noise only", false, 0},
      {" 2x   05.12.97", true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NoiseBeforeLine(c.line, c.dump_mode), c.noise) << c.line;
  }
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
