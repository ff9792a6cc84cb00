/*
 * Checks the 46-byte charge record and the store that keeps such records in memory. The record
 * tests need no fixture, since they only turn fields into bytes and back. The store tests encode a
 * record and hand its bytes to AppendNode, which adds a mark and a directory index behind them and
 * returns null when it cannot take more. The store is shared state, so a test that fills it
 * repeatedly calls ClearStore in between.
 */
#include "records/charge_store.h"

#include <gtest/gtest.h>

#include "tests/records/record_fixture.h"
#include "ui/error_hint.h"

namespace records::testing {
namespace {

TEST(ChargeRecord, EveryFieldSitsAtItsOffset) {
  ChargeRecord r;
  r.marker = 'A';
  r.kind = 'M';
  r.subscriber = 0x15;
  r.minute = 0x3B;
  r.hour = 0x17;
  r.day = 0x1F;
  r.month = 0x0C;
  r.year = 0x61;
  r.duration_hours = 0x02;
  r.duration_minutes = 0x03;
  r.duration_seconds = 0x04;
  r.number = "0301234";
  // Units and amount are stored low byte first: 0x1234 becomes 34 12 at offset 38, and 0xABCDEF
  // becomes EF CD AB 00 at offset 42.
  r.units = 0x1234;
  r.amount = 0xABCDEF;
  const Bytes want = {
      0x41, 0x4D, 0x15, 0, 0, 0,    0x3B, 0, 0x17, 0, 0x1F, 0, 0x0C, 0, 0x61, 0,  // 0-15
      0x02, 0x03, 0x04, 0, 0, 0,                                                  // 16-21
      '0',  '3',  '0',  '1', '2', '3', '4', 0, 0, 0, 0, 0, 0, 0, 0, 0,            // 22-37
      0x34, 0x12, 0, 0, 0xEF, 0xCD, 0xAB, 0};                                     // 38-45
  EXPECT_EQ(Encode(r), want);
  ChargeRecord back = ChargeRecord::DecodeFrom(want.data());
  EXPECT_EQ(back.kind, 'M');
  EXPECT_EQ(back.year, 0x61);
  EXPECT_EQ(back.number, "0301234");
  EXPECT_EQ(back.units, 0x1234);
  EXPECT_EQ(back.amount, 0xABCDEFu);
}

TEST(ChargeRecord, NumberHoldsAtMostFifteenDigitsAndByte37StaysZero) {
  ChargeRecord r = Call('G', 21, 1, 0, "01234567890123456789");
  Bytes b = Encode(r);
  EXPECT_EQ(std::string(b.begin() + 22, b.begin() + 37), "012345678901234");
  EXPECT_EQ(b[37], 0);
  // A damaged record with a 16th digit in byte 37 still reads 15.
  b[37] = '9';
  EXPECT_EQ(ChargeRecord::DecodeFrom(b.data()).number, "012345678901234");
}

class StoreTest : public RecordsTest {};

TEST_F(StoreTest, NodeKeepsTheRecordBytesAndAddsItsState) {
  Bytes rec = Encode(Call('X', 3, 7, 500));
  rec[45] = 0x5A;  // even a reserved byte is carried as read
  ChargeNode* node = AppendNode(rec.data());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Store().Count, 1);
  EXPECT_EQ(Bytes(node->bytes, node->bytes + 46), rec);
  EXPECT_EQ(node->bytes[46], kMarkNormal);
  EXPECT_EQ(node->DirectoryIndex(), 0);
  // The node is 49 bytes: 46 of the record, the mark at 46 and the index at 47 and 48, low byte
  // first. 0x0190 thus gives 0x90, then 0x01.
  node->SetDirectoryIndex(0x0190);
  EXPECT_EQ(node->bytes[47], 0x90);
  EXPECT_EQ(node->bytes[48], 0x01);
  EXPECT_EQ(&NodeAt(1), node);
  EXPECT_EQ(ui::HeapInUse(), 49);
  ClearStore();
  EXPECT_EQ(Store().Count, 0);
  EXPECT_EQ(ui::HeapInUse(), 0);
}

TEST_F(StoreTest, ExhaustedHeapYieldsNoNodeAndShowsHint38) {
  // The limit counts from what is already in use, so exactly three nodes fit and the fourth append
  // fails without changing Count.
  ui::SetHeapLimit(ui::HeapInUse() + 3 * 49);
  Bytes rec = Encode(Call('G', 21, 1, 0));
  for (int i = 0; i < 3; ++i) ASSERT_NE(AppendNode(rec.data()), nullptr);
  EXPECT_EQ(AppendNode(rec.data()), nullptr);
  EXPECT_EQ(Store().Count, 3);
  EXPECT_EQ(Hints(), std::vector<int>{270});
}

TEST_F(StoreTest, StoreTakesNoMoreThan1200Nodes) {
  Bytes rec = Encode(Call('G', 21, 1, 0));
  for (int i = 0; i < MaxRecords; ++i) ASSERT_NE(AppendNode(rec.data()), nullptr);
  EXPECT_EQ(AppendNode(rec.data()), nullptr);
  EXPECT_EQ(Store().Count, MaxRecords);
}

TEST_F(StoreTest, OccupancyAndLimit) {
  // The limit lies at 95 percent of 1200: 1140 records are exactly 95.0 and still allowed, 1141
  // are over. A value wider than the four columns, such as 100.0, is not cut.
  struct Case {
    int count;
    const char* percent;
    bool over;
  } cases[] = {{0, " 0.0", false},     {13, " 1.1", false},    {1140, "95.0", false},
               {1141, "95.1", true},   {1200, "100.0", true}};
  Bytes rec = Encode(Call('G', 21, 1, 0));
  for (const Case& c : cases) {
    ClearStore();
    for (int i = 0; i < c.count; ++i) AppendNode(rec.data());
    EXPECT_EQ(OccupancyPercent().Format(4, 1), c.percent) << c.count;
    EXPECT_EQ(StoreOverLimit(), c.over) << c.count;
  }
}

TEST_F(StoreTest, DisplayCopyBlanksControlBytesOfTheNumberInTheNode) {
  // The literal is split because the hex escape would otherwise take the 3 as a further digit.
  Bytes rec = Encode(Call('G', 21, 1, 0, "030\t12\x01" "3"));
  rec[33] = 0x07;  // behind the terminating 0: not part of the number
  ChargeNode* node = AppendNode(rec.data());
  MakeDisplayCopy(*node);
  EXPECT_EQ(node->Number(), "030 12 3");
  EXPECT_EQ(node->bytes[33], 0x07);
}

}  // namespace
}  // namespace records::testing
