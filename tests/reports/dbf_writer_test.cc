#include "reports/dbf_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "records/coding.h"
#include "tests/reports/report_fixture.h"

namespace reports::testing {
namespace {

using records::Real48;

class DbfWriterTest : public ReportsTest {};

std::vector<DbfField> ProtocolFields() {
  return {{"TYP", 'C', 3, 0}, {"TLN", 'N', 3, 0}, {"NAME", 'C', 5, 0}, {"ZEIT", 'C', 5, 0},
          {"DATUM", 'C', 10, 0}, {"ZIEL", 'C', 25, 0}, {"RUFNUMMER", 'C', 25, 0},
          {"EINHEITEN", 'N', 6, 0}, {"DIREZAR", 'N', 8, 2}, {"KWZ", 'N', 3, 0},
          {"PROJEKT", 'C', 30, 0}};
}

// A two-field file with "rows" rows written through the writer.
std::string SmallFile(const std::string& name, int rows) {
  DbfWriter w;
  w.Fields = {{"NAME", 'C', 4, 0}, {"WERT", 'N', 5, 1}};
  EXPECT_TRUE(w.DbfCreate(name));
  // Row 1, for example, becomes a blank deletion flag, "R1  " and "  1.5", ten bytes together.
  for (int i = 0; i < rows; ++i) {
    EXPECT_TRUE(w.DbfAppendBlank());
    EXPECT_TRUE(w.DbfSetField("NAME", "R" + std::to_string(i)));
    EXPECT_TRUE(w.DbfSetField("WERT", Real48::FromDouble(i + 0.5)));
  }
  EXPECT_TRUE(w.DbfClose());
  return ReadFile(name);
}

TEST_F(DbfWriterTest, ElevenFieldTableLayout) {
  DbfWriter w;
  w.Fields = ProtocolFields();
  ASSERT_TRUE(w.DbfCreate("GEB-PROT.DBF"));
  EXPECT_EQ(w.HeaderLength(), 385);
  EXPECT_EQ(w.RecordLength(), 124);
  ASSERT_TRUE(w.DbfClose());
  std::string f = ReadFile("GEB-PROT.DBF");
  ASSERT_EQ(f.size(), 386u);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(f.data());
  EXPECT_EQ(b[0], 0x03);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  EXPECT_EQ(b[1], tm.tm_year);
  EXPECT_EQ(b[2], tm.tm_mon + 1);
  EXPECT_EQ(b[3], tm.tm_mday);
  EXPECT_EQ(records::DecodeFixed32(b + 4), 0u);
  EXPECT_EQ(records::DecodeFixed16(b + 8), 385);
  EXPECT_EQ(records::DecodeFixed16(b + 10), 124);
  // Zero but for byte 29, the code page mark: 01h, DOS code page 437.
  EXPECT_EQ(f.substr(12, 17), std::string(17, '\0'));
  EXPECT_EQ(b[29], 0x01);
  EXPECT_EQ(f.substr(30, 2), std::string(2, '\0'));
  EXPECT_EQ(b[384], 0x0D);
  EXPECT_EQ(b[385], 0x1A);
  // Field 9, DIREZAR N 8.2, and field 1, TYP C 3 (no decimals for C).
  const std::string d9 = f.substr(32 + 32 * 8, 32);
  EXPECT_EQ(d9, std::string("DIREZAR\0\0\0\0N\0\0\0\0\x08\x02", 18) + std::string(14, '\0'));
  const std::string d1 = f.substr(32, 32);
  EXPECT_EQ(d1, std::string("TYP\0\0\0\0\0\0\0\0C\0\0\0\0\x03\0", 18) + std::string(14, '\0'));
}

TEST_F(DbfWriterTest, DateAndLogicalFieldsGetTheirFixedLength) {
  DbfWriter w;
  w.Fields = {{"TAG", 'D', 10, 3}, {"OK", 'L', 7, 0}, {"TEXT", 'C', 2, 0}};
  ASSERT_TRUE(w.DbfCreate("x.dbf"));
  // The declared lengths 10 and 7 give way to 8 for D and 1 for L; the leading 1 is the deletion
  // flag.
  EXPECT_EQ(w.RecordLength(), 1 + 8 + 1 + 2);
  ASSERT_TRUE(w.DbfClose());
  std::string f = ReadFile("x.dbf");
  EXPECT_EQ(f[32 + 16], 8);
  EXPECT_EQ(f[32 + 17], 0);  // decimals only for N
  EXPECT_EQ(f[64 + 16], 1);
}

TEST_F(DbfWriterTest, CreateRefusesTablesItCouldNotReadBack) {
  const std::vector<std::vector<DbfField>> bad = {
      {},
      {{"", 'C', 3, 0}},
      {{"A", 'C', 0, 0}},
      {{"A", 'M', 10, 0}},
      std::vector<DbfField>(51, DbfField{"A", 'C', 1, 0}),
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    DbfWriter w;
    w.Fields = bad[i];
    EXPECT_FALSE(w.DbfCreate("bad.dbf")) << i;
    EXPECT_EQ(w.DbfError(), kDbfBadFile) << i;
    // The check has to come before the file is created, so that a refusal leaves nothing on disk.
    EXPECT_FALSE(FileExists("bad.dbf")) << i;
  }
}

TEST_F(DbfWriterTest, FieldValuesByType) {
  struct Case {
    DbfField field;
    double number;     // used for N
    const char* text;  // used for C and D; "T"/"F" picks the logical value
    const char* cell;
  };
  // Halves round away from zero, 2.5 to 3, and a value that rounds to zero loses its sign, -0.04
  // to 0.0. Dates come in as DD.MM.YYYY and are stored as YYYYMMDD; text is padded with blanks or
  // cut to its width.
  const Case cases[] = {
      {{"F", 'N', 8, 2}, 1.5, nullptr, "    1.50"},
      {{"F", 'N', 3, 0}, 12, nullptr, " 12"},
      {{"F", 'N', 3, 0}, 999, nullptr, "999"},
      {{"F", 'N', 3, 0}, 1000, nullptr, "***"},    // too wide: never a cut number
      {{"F", 'N', 8, 2}, 123456.7, nullptr, "********"},
      {{"F", 'N', 6, 2}, 2.345, nullptr, "  2.35"},  // rounded, not cut
      {{"F", 'N', 6, 2}, 0.996, nullptr, "  1.00"},
      {{"F", 'N', 3, 0}, 2.5, nullptr, "  3"},
      {{"F", 'N', 5, 0}, -3, nullptr, "   -3"},
      {{"F", 'N', 5, 1}, -0.04, nullptr, "  0.0"},
      {{"F", 'D', 8, 0}, 0, "05.12.1997", "19971205"},
      {{"F", 'D', 8, 0}, 0, "05.03.2026", "20260305"},
      {{"F", 'L', 1, 0}, 0, "T", "T"},
      {{"F", 'L', 1, 0}, 0, "F", "F"},
      {{"F", 'C', 5, 0}, 0, "ab", "ab   "},
      {{"F", 'C', 5, 0}, 0, "abcdefgh", "abcde"},
      {{"F", 'C', 5, 0}, 0, "", "     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.field.Type) + " " + std::to_string(c.number) + " " + (c.text ? c.text : ""));
    DbfWriter w;
    // A second field in front shifts F by two bytes, so a value written at the wrong offset would
    // show in A.
    w.Fields = {{"A", 'C', 2, 0}, c.field};
    ASSERT_TRUE(w.DbfCreate("v.dbf"));
    ASSERT_TRUE(w.DbfAppendBlank());
    bool ok;
    if (c.field.Type == 'N') ok = w.DbfSetField("F", Real48::FromDouble(c.number));
    else if (c.field.Type == 'L') ok = w.DbfSetField("F", std::string_view(c.text) == "T");
    else ok = w.DbfSetField("F", std::string_view(c.text));
    EXPECT_TRUE(ok);
    // A number too wide for its field still counts as written: the stars are in the row and no
    // error is set.
    EXPECT_EQ(w.DbfError(), 0);
    ASSERT_TRUE(w.DbfClose());
    std::string f = ReadFile("v.dbf");
    const size_t row = w.HeaderLength();
    EXPECT_EQ(f.substr(row, 3), "   ");  // deletion flag and field A untouched
    EXPECT_EQ(f.substr(row + 3, c.field.Type == 'D' ? 8 : c.field.Length), c.cell);
    EXPECT_EQ(f.back(), '\x1a');
  }
}

TEST_F(DbfWriterTest, FieldWritesWithoutARowOrFieldLeaveTheFileAlone) {
  DbfWriter w;
  w.Fields = {{"NAME", 'C', 4, 0}};
  ASSERT_TRUE(w.DbfCreate("e.dbf"));
  EXPECT_FALSE(w.DbfPutText("NAME", "x"));
  EXPECT_EQ(w.DbfError(), kDbfNoRow);
  ASSERT_TRUE(w.DbfAppendBlank());
  // The append starts the row with RowError 0, although kDbfNoRow came just before.
  EXPECT_EQ(w.RowError(), 0);
  const std::string before = ReadFile("e.dbf");
  // Names match as a whole and with case: name, NAMEX and the empty name do not find NAME.
  for (const char* name : {"name", "NAMEX", "WERT", ""}) {
    EXPECT_FALSE(w.DbfPutText(name, "zz")) << name;
    EXPECT_EQ(w.DbfError(), kDbfNoField) << name;
  }
  EXPECT_EQ(ReadFile("e.dbf"), before);
  // The first error of a row stays even when a later write of it succeeds.
  EXPECT_TRUE(w.DbfPutText("NAME", "ok"));
  EXPECT_EQ(w.DbfError(), 0);
  EXPECT_EQ(w.RowError(), kDbfNoField);
  EXPECT_TRUE(w.DbfClose());
  EXPECT_EQ(w.RowError(), kDbfNoField);
  // A long name counts with its first ten characters.
  DbfWriter v;
  v.Fields = {{"EINHEITENX", 'C', 2, 0}};
  ASSERT_TRUE(v.DbfCreate("l.dbf"));
  ASSERT_TRUE(v.DbfAppendBlank());
  EXPECT_TRUE(v.DbfPutText("EINHEITENXYZ", "ab"));
  EXPECT_TRUE(v.DbfClose());
}

// A field name holds ten characters: one declared longer is the same field
// under its first ten, in the file and in every write, before and after a
// reopen. Every setter looks the field up before it looks at the row.
TEST_F(DbfWriterTest, LongFieldNamesAndTheOrderOfSetterErrors) {
  DbfWriter w;
  w.Fields = {{"EINHEITENXYZ", 'N', 3, 0}, {"OKAY", 'L', 1, 0}};
  ASSERT_TRUE(w.DbfCreate("n.dbf"));
  // DbfCreate cuts the name in Fields itself, so the caller sees the same ten characters that go
  // to the file.
  EXPECT_EQ(w.Fields[0].Name, "EINHEITENX");
  for (const char* name : {"EINHEITENXYZ", "EINHEITENX"}) {
    EXPECT_FALSE(w.DbfSetField(name, Real48::FromInt(1))) << name;
    EXPECT_EQ(w.DbfError(), kDbfNoRow) << name;
  }
  // No field and no row: the missing field is the error, whatever the value.
  EXPECT_FALSE(w.DbfSetField("NONE", true));
  EXPECT_EQ(w.DbfError(), kDbfNoField);
  EXPECT_FALSE(w.DbfSetField("NONE", "x"));
  EXPECT_EQ(w.DbfError(), kDbfNoField);
  EXPECT_FALSE(w.DbfSetField("NONE", Real48::FromInt(1)));
  EXPECT_EQ(w.DbfError(), kDbfNoField);
  ASSERT_TRUE(w.DbfAppendBlank());
  EXPECT_TRUE(w.DbfSetField("EINHEITENXYZ", Real48::FromInt(42)));
  EXPECT_TRUE(w.DbfSetField("OKAY", true));
  ASSERT_TRUE(w.DbfClose());
  const std::string f = ReadFile("n.dbf");
  EXPECT_EQ(f.substr(32, 11), std::string("EINHEITENX\0", 11));
  EXPECT_EQ(f.substr(w.HeaderLength(), 5), "  42T");
  DbfWriter r;
  ASSERT_TRUE(r.DbfOpen("n.dbf"));
  ASSERT_TRUE(r.DbfAppendBlank());
  EXPECT_TRUE(r.DbfSetField("EINHEITENXYZ", Real48::FromInt(7)));
  EXPECT_TRUE(r.DbfClose());
}

TEST_F(DbfWriterTest, NamesWithoutExtensionGetDbf) {
  // Only a dot after the last slash counts as an extension: sub.d/EXPORT still gets .DBF, a.b
  // stays as it is.
  const struct {
    const char* given;
    const char* used;
  } cases[] = {{"GEB-PROT", "GEB-PROT.DBF"}, {"GEB-PROT.DBF", "GEB-PROT.DBF"}, {"a.b", "a.b"},
               {"sub.d/EXPORT", "sub.d/EXPORT.DBF"}, {"sub.d/EXP.x", "sub.d/EXP.x"}};
  ASSERT_EQ(::mkdir("sub.d", 0755), 0);
  for (const auto& c : cases) {
    EXPECT_EQ(DbfFileName(c.given), c.used);
    DbfWriter w;
    w.Fields = {{"A", 'C', 1, 0}};
    ASSERT_TRUE(w.DbfCreate(c.given));
    ASSERT_TRUE(w.DbfClose());
    EXPECT_TRUE(FileExists(c.used)) << c.used;
    DbfWriter r;
    // DbfOpen has to complete the name in the same way, or a table created without extension could
    // not be opened by that name.
    EXPECT_TRUE(r.DbfOpen(c.given)) << c.given;
    EXPECT_TRUE(r.DbfClose());
  }
}

TEST_F(DbfWriterTest, AppendingToAnOpenedFileContinuesAfterItsLastRow) {
  const std::string before = SmallFile("a.dbf", 2);
  DbfWriter w;
  ASSERT_TRUE(w.DbfOpen("a.dbf"));
  ASSERT_EQ(w.Fields.size(), 2u);
  EXPECT_EQ(w.Fields[1].Name, "WERT");
  EXPECT_EQ(w.Fields[1].Type, 'N');
  EXPECT_EQ(w.Fields[1].Length, 5);
  EXPECT_EQ(w.Fields[1].Decimals, 1);
  // Offsets start after the deletion flag: NAME takes 0 to 3, so WERT begins at 4.
  EXPECT_EQ(w.Fields[1].Offset, 4);
  EXPECT_EQ(w.RecordCount(), 2u);
  ASSERT_TRUE(w.DbfAppendBlank());
  ASSERT_TRUE(w.DbfSetField("NAME", std::string_view("neu")));
  ASSERT_TRUE(w.DbfSetField("WERT", Real48::FromDouble(-7.25)));
  ASSERT_TRUE(w.DbfClose());
  const std::string after = ReadFile("a.dbf");
  const size_t hl = 32 * 2 + 33, rl = 10;
  ASSERT_EQ(after.size(), hl + 3 * rl + 1);
  EXPECT_EQ(after.substr(4, 4), std::string("\x03\0\0\0", 4));
  EXPECT_EQ(after.substr(hl, 2 * rl), before.substr(hl, 2 * rl));
  // The new row overwrites the old end marker and is followed by another; -7.25 rounds to -7.3.
  EXPECT_EQ(after.substr(hl + 2 * rl, rl + 1), " neu  -7.3\x1a");
  // Opening and closing without a change rewrites nothing.
  DbfWriter r;
  ASSERT_TRUE(r.DbfOpen("a.dbf"));
  ASSERT_TRUE(r.DbfClose());
  EXPECT_EQ(ReadFile("a.dbf"), after);
}

// Tables written before they carried a code page mark (byte 29 zero) are
// extended as they are: the rows go on, the mark is left as it was found.
TEST_F(DbfWriterTest, TablesWithoutACodePageMarkAreStillExtended) {
  std::string old = SmallFile("alt.dbf", 2);
  ASSERT_EQ(old[29], '\x01');
  old[29] = '\0';
  WriteFile("alt.dbf", old);
  DbfWriter w;
  ASSERT_TRUE(w.DbfOpen("alt.dbf"));
  ASSERT_TRUE(w.DbfAppendBlank());
  ASSERT_TRUE(w.DbfSetField("NAME", "B\x81ro"));
  ASSERT_TRUE(w.DbfClose());
  const std::string f = ReadFile("alt.dbf");
  EXPECT_EQ(f[29], '\0');
  EXPECT_EQ(f.substr(4, 4), std::string("\x03\0\0\0", 4));
  EXPECT_EQ(f.substr(97 + 20, 11), " B\x81ro     \x1a");
}

// A table built to replace a file: the same bytes as one created in place,
// and the file of that name untouched until the close succeeds; a writer
// given up before then leaves it as it was, without a temporary file.
TEST_F(DbfWriterTest, AReplacingTableTakesTheNameOnlyAtTheClose) {
  auto fill = [](DbfWriter& w, int rows) {
    for (int i = 0; i < rows; ++i) {
      EXPECT_TRUE(w.DbfAppendBlank());
      EXPECT_TRUE(w.DbfSetField("NAME", "R" + std::to_string(i)));
      EXPECT_TRUE(w.DbfSetField("WERT", Real48::FromDouble(i % 1000 + 0.5)));
    }
  };
  // A table inside one block of the writer, and one of several blocks.
  for (int rows : {3, 7000}) {
    SCOPED_TRACE(rows);
    {
      DbfWriter w;
      w.Fields = {{"NAME", 'C', 4, 0}, {"WERT", 'N', 5, 1}};
      ASSERT_TRUE(w.DbfCreate("a.dbf"));
      fill(w, rows);
      ASSERT_TRUE(w.DbfClose());
    }
    const std::string in_place = ReadFile("a.dbf");
    WriteFile("b.dbf", "alt");
    {
      DbfWriter w;
      w.Fields = {{"NAME", 'C', 4, 0}, {"WERT", 'N', 5, 1}};
      ASSERT_TRUE(w.DbfReplace("b.dbf"));
      fill(w, rows);
      EXPECT_EQ(ReadFile("b.dbf"), "alt");
    }
    EXPECT_EQ(ReadFile("b.dbf"), "alt");
    DbfWriter w;
    w.Fields = {{"NAME", 'C', 4, 0}, {"WERT", 'N', 5, 1}};
    ASSERT_TRUE(w.DbfReplace("b.dbf"));
    fill(w, rows);
    EXPECT_EQ(ReadFile("b.dbf"), "alt");
    ASSERT_TRUE(w.DbfClose());
    EXPECT_EQ(w.RecordCount(), static_cast<uint32_t>(rows));
    EXPECT_EQ(ReadFile("b.dbf"), in_place);
    EXPECT_EQ(RunCommand("ls -A"), "a.dbf\nb.dbf\n");
  }
}

TEST_F(DbfWriterTest, OpenRefusesFilesThatDoNotFitTheirHeader) {
  const std::string good = SmallFile("good.dbf", 3);  // header 97, rows of 10
  auto with = [&](size_t at, std::string bytes) {
    std::string f = good;
    f.replace(at, bytes.size(), bytes);
    return f;
  };
  // Offsets: type byte 0, row count 4, header length 8, record length 10, first descriptor 32,
  // with its type at 11 and its length at 16. Rows are 1 + 4 + 5 = 10 bytes, so 11 and 9 are both
  // refused; a header length of 0x50 = 80 ends inside the second descriptor, which covers 64 to
  // 95.
  const struct {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"empty", ""},
      {"header cut", good.substr(0, 20)},
      {"dBase III with memo", with(0, "\x83")},
      {"FoxPro", with(0, "\x30")},
      {"record length too long", with(10, std::string("\x0b\0", 2))},
      {"record length too short", with(10, std::string("\x09\0", 2))},
      {"more rows than the file holds", with(4, std::string("\x04\0\0\0", 4))},
      {"header length beyond the file", with(8, std::string("\xff\x7f", 2))},
      {"header without its end", with(96, "\x20")},
      {"header length cuts a descriptor", with(8, std::string("\x50\0", 2))},
      {"no fields", with(32, "\x0d")},
      {"memo field", with(32 + 32 + 11, "M")},
      {"field of length 0", with(32 + 16, std::string("\0", 1))},
      {"field without name", with(32, std::string("\0", 1))},
      {"rows cut", good.substr(0, 97 + 2 * 10)},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    WriteFile("bad.dbf", c.bytes);
    DbfWriter w;
    EXPECT_FALSE(w.DbfOpen("bad.dbf"));
    EXPECT_EQ(w.DbfError(), kDbfBadFile);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(w.DbfAppendBlank());
    EXPECT_EQ(ReadFile("bad.dbf"), c.bytes);
  }
  // 51 descriptors are more than the table holds.
  std::string many(32, '\0');
  many[0] = 3;
  for (int i = 0; i < 51; ++i) many += std::string("F\0\0\0\0\0\0\0\0\0\0C\0\0\0\0\x01", 17) + std::string(15, '\0');
  many += "\x0d";
  // Header length, 32 + 51 * 32 + 1 = 1665, and record length, 1 + 51 = 52, agree with the
  // descriptors, so their number is the only reason left to refuse the file.
  records::EncodeFixed16(reinterpret_cast<uint8_t*>(&many[8]), static_cast<uint16_t>(many.size()));
  records::EncodeFixed16(reinterpret_cast<uint8_t*>(&many[10]), 52);
  WriteFile("many.dbf", many);
  DbfWriter m;
  EXPECT_FALSE(m.DbfOpen("many.dbf"));
  EXPECT_EQ(m.DbfError(), kDbfBadFile);
  // A missing file is DOS error 2; rows after the counted ones (a stop
  // before the close) are overwritten by the next append.
  DbfWriter n;
  EXPECT_FALSE(n.DbfOpen("none.dbf"));
  EXPECT_EQ(n.DbfError(), 2);
  WriteFile("extra.dbf", good + "garbage after the last counted row");
  DbfWriter e;
  EXPECT_TRUE(e.DbfOpen("extra.dbf"));
  EXPECT_TRUE(e.DbfAppendBlank());
  EXPECT_TRUE(e.DbfClose());
  EXPECT_EQ(ReadFile("extra.dbf").substr(97 + 3 * 10, 11), std::string(10, ' ') + "\x1a");
}

TEST_F(DbfWriterTest, TruncatedAndFlippedFilesNeverOpenInconsistently) {
  const std::string good = SmallFile("good.dbf", 3);
  const size_t data_end = 97 + 3 * 10;  // the 0x1A after it may be missing
  for (size_t n = 0; n < good.size(); ++n) {
    WriteFile("cut.dbf", good.substr(0, n));
    DbfWriter w;
    // The full file has 128 bytes, so 127 is the one cut length that opens: the rows are whole and
    // just the 0x1A is gone.
    EXPECT_EQ(w.DbfOpen("cut.dbf"), n >= data_end) << n;
    w.DbfClose();
  }
  // Whatever a flipped header byte makes of the file, an accepted header
  // agrees with itself and with the file's size.
  for (size_t i = 0; i < 97; ++i) {
    std::string f = good;
    f[i] = static_cast<char>(f[i] ^ 0x41);
    WriteFile("flip.dbf", f);
    DbfWriter w;
    if (!w.DbfOpen("flip.dbf")) {
      EXPECT_EQ(w.DbfError(), kDbfBadFile) << i;
      EXPECT_EQ(ReadFile("flip.dbf"), f) << i;
      continue;
    }
    unsigned length = 1;
    for (const DbfField& field : w.Fields) length += field.Length;
    EXPECT_EQ(length, w.RecordLength()) << i;
    // 64-bit arithmetic keeps a huge flipped row count from wrapping round to a size that seems to
    // fit.
    EXPECT_LE(w.HeaderLength() + uint64_t{w.RecordCount()} * w.RecordLength(), f.size()) << i;
    w.DbfClose();
  }
}

TEST_F(DbfWriterTest, WriteErrorsAreReportedNotSwallowed) {
  // Writing to /dev/full fails for lack of space, so the create already fails on the header.
  ASSERT_EQ(::symlink("/dev/full", "full.dbf"), 0);
  DbfWriter w;
  w.Fields = {{"A", 'C', 1, 0}};
  EXPECT_FALSE(w.DbfCreate("full.dbf"));
  EXPECT_EQ(w.DbfError(), 101);  // no space: write error
  // An unwritable directory: the create error is the DOS code.
  ASSERT_EQ(::mkdir("ro", 0555), 0);
  // Root may write despite the mode 0555, so the access error 5 can be expected only of other
  // users.
  if (::geteuid() != 0) {
    DbfWriter r;
    r.Fields = {{"A", 'C', 1, 0}};
    EXPECT_FALSE(r.DbfCreate("ro/X"));
    EXPECT_EQ(r.DbfError(), 5);
  }
  DbfWriter c;
  EXPECT_FALSE(c.DbfClose());  // never opened
  EXPECT_EQ(c.DbfError(), 103);
}

// A file that cannot grow (a file size limit, as a full quota would): the
// row that does not fit fails at the next append, the last one at the close.
TEST_F(DbfWriterTest, RowsThatDoNotFitAreErrors) {
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  const size_t header = 32 * 2 + 33, row = 10;
  for (int fitting : {0, 2}) {
    SCOPED_TRACE(fitting);
    struct rlimit limit = old_limit;
    limit.rlim_cur = header + row * static_cast<size_t>(fitting) + 1;
    DbfWriter w;
    w.Fields = {{"NAME", 'C', 4, 0}, {"WERT", 'N', 5, 1}};
    ASSERT_TRUE(w.DbfCreate("limit.dbf"));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool appended = true;
    for (int i = 0; i <= fitting && appended; ++i) {
      appended = w.DbfAppendBlank();
      if (appended) {
        EXPECT_TRUE(w.DbfSetField("NAME", "x"));
      }
    }
    EXPECT_TRUE(appended);  // the row that does not fit is still in memory
    EXPECT_FALSE(w.DbfClose());
    EXPECT_EQ(w.DbfError(), 101);
    EXPECT_EQ(w.RowError(), 101);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // The header counts exactly the rows that are whole on disk, and the
    // byte of the row that did fit is cut back: the end mark follows the
    // last whole row, as before the append.
    const std::string f = ReadFile("limit.dbf");
    EXPECT_EQ(f.substr(4, 4), std::string(1, static_cast<char>(fitting)) + std::string(3, '\0'));
    EXPECT_EQ(f.size(), header + row * static_cast<size_t>(fitting) + 1);
    EXPECT_EQ(f.back(), '\x1a');
  }
  ::signal(SIGXFSZ, old_handler);
}

// A table appears only whole: a create that finds no room for the header
// leaves no file (a 0-byte table would be taken for a foreign file later),
// and an old file of the name as it was, with no temporary file beside it.
TEST_F(DbfWriterTest, CreateThatFindsNoRoomLeavesNoTable) {
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  const std::string old_table = SmallFile("old.dbf", 2);
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {{"new.dbf", false}, {"old.dbf", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 100;  // less than the header
    DbfWriter w;
    w.Fields = ProtocolFields();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_FALSE(w.DbfCreate(c.name));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    EXPECT_EQ(w.DbfError(), 101);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(FileExists(c.name), c.exists);
    if (c.exists) {
      EXPECT_EQ(ReadFile(c.name), old_table);
    }
  }
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(RunCommand("ls -A"), "old.dbf\n");
  // With room the table replaces the old file; a read-only file is kept.
  DbfWriter w;
  w.Fields = ProtocolFields();
  ASSERT_TRUE(w.DbfCreate("old.dbf"));
  ASSERT_TRUE(w.DbfClose());
  EXPECT_EQ(ReadFile("old.dbf").size(), 386u);
  ASSERT_EQ(::chmod("old.dbf", 0444), 0);
  EXPECT_FALSE(w.DbfCreate("old.dbf"));
  EXPECT_EQ(w.DbfError(), 5);
  EXPECT_EQ(RunCommand("ls -A"), "old.dbf\n");
}

// The file as independent dBase readers see it.
TEST_F(DbfWriterTest, IndependentReadersAgree) {
  DbfWriter w;
  w.Fields = {{"RUFNUMMER", 'C', 12, 0}, {"EINHEITEN", 'N', 6, 0}, {"BETRAG", 'N', 8, 2},
              {"DATUM", 'D', 8, 0}, {"PRIVAT", 'L', 1, 0}};
  ASSERT_TRUE(w.DbfCreate("PEER"));
  // The rows include numbers with leading zeros, which have to stay text, and 12099.88, which
  // fills the eight places of BETRAG.
  const struct {
    const char* number;
    double units, amount;
    const char* date;
    bool priv;
  } rows[] = {{"0891234567", 12, 1.45, "05.03.2026", false}, {"110", 0, 0, "31.12.1997", true},
              {"0049", 99999, 12099.88, "01.01.2000", false}};
  for (const auto& r : rows) {
    ASSERT_TRUE(w.DbfAppendBlank());
    w.DbfSetField("RUFNUMMER", std::string_view(r.number));
    w.DbfSetField("EINHEITEN", Real48::FromDouble(r.units));
    w.DbfSetField("BETRAG", Real48::FromDouble(r.amount));
    w.DbfSetField("DATUM", std::string_view(r.date));
    w.DbfSetField("PRIVAT", r.priv);
    // RowError keeps the first failure, so one check covers the five setters whose results are
    // dropped.
    ASSERT_EQ(w.RowError(), 0);
  }
  ASSERT_TRUE(w.DbfClose());
  bool any = false;
  if (HaveProgram("dbfdump")) {
    any = true;
    int status = 0;
    std::string out = RunCommand("dbfdump -m PEER.DBF", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("RUFNUMMER: 0891234567"), std::string::npos) << out;
    // The second blank is padding: 99999 has five digits in a field of six.
    EXPECT_NE(out.find("EINHEITEN:  99999"), std::string::npos) << out;
    EXPECT_NE(out.find("BETRAG: 12099.88"), std::string::npos) << out;
    // shapelib prints no D and L values; python3-dbf below checks them.
    EXPECT_NE(out.find("Record: 2"), std::string::npos) << out;
    // Records are counted from 0 here, so Record: 2 is the third and last row.
    EXPECT_EQ(out.find("Record: 3"), std::string::npos) << out;
  }
  if (HavePythonDbf()) {
    any = true;
    int status = 0;
    // stderr goes into out as well, so a Python error appears in the failure message.
    std::string out = RunCommand(
        "/usr/bin/python3 -c \"import dbf\nt=dbf.Table('PEER.DBF')\nt.open()\n"
        "print(t.field_names)\nprint(len(t))\n"
        "for r in t: print('|'.join(str(v).strip() for v in r))\" 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "['rufnummer', 'einheiten', 'betrag', 'datum', 'privat']\n3\n"
              "0891234567|12|1.45|2026-03-05|False\n"
              "110|0|0.0|1997-12-31|True\n"
              "0049|99999|12099.88|2000-01-01|False\n");
  }
  // With neither reader nothing was compared, so the test counts as skipped instead of passed.
  if (!any) GTEST_SKIP() << "no dBase reader (dbfdump, python3-dbf) installed";
}

}  // namespace
}  // namespace reports::testing
