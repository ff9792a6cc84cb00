/*
 * Pins the KIT frame code to fixed bytes: request frames, model codes, the checksum, reply shapes,
 * record decoding and directory blocks. In the reply and directory frames used here, byte 0 is the
 * length of the whole frame, byte 1 the command, bytes 2 and 3 the checksum with its low byte
 * first, and data starts at byte 4. The tests share no state; they build buffers with Bytes and
 * print requests with Hex. The encoders are checked by feeding their output to the decoders, so
 * the decoder tests with literal bytes are what anchors the layout itself.
 */
#include "pbx/kit_frames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "directory/directory.h"
#include "directory/caller_list.h"

namespace pbx {
namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  // The unsigned type matters: a negative char would be widened and printed as FFFFFFxx, which
  // does not fit the four-byte buffer.
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  // Pads with zeros to the full buffer, so decoders may read past the listed bytes and tests may
  // write further fields by index.
  v.resize(kFrameBufferSize, 0);
  return v;
}

TEST(KitFramesTest, EveryRequestByteForByte) {
  // The expected frames show three rules: the length counts itself, the model code 0x45 appears in
  // the three open forms but not in the other steps, and a count goes low byte first (1000 =
  // 0x03E8, sent as E8 03). Bytes 2 and 3 stay zero in these requests even where data follows.
  const struct {
    KitStepId step;
    uint16_t n;
    const char* bytes;
    const char* text;
  } cases[] = {
      {KitStepId::kOpenFirst, 0, "05 62 00 00 45", "Kommunikation öffnen..."},
      {KitStepId::kOpenSecond, 0, "05 6E 00 00 45", "Kommunikation öffnen..."},
      {KitStepId::kOpenThird, 0, "05 61 00 00 45", "Kommunikation öffnen..."},
      {KitStepId::kClose, 0, "05 63 00 00 00", "Kommunikation schließen..."},
      {KitStepId::kFetchCharges, 0, "06 0D 00 00 00 00", "Hole Gebührendaten:    0"},
      {KitStepId::kFetchCharges, 1000, "06 0D 00 00 E8 03", "Hole Gebührendaten: 1000"},
      {KitStepId::kConfirmCharges, 0, "06 1D 00 00 00 00", "Bestätige Gebührendaten"},
      {KitStepId::kDeleteCharges1, 0, "05 2D 00 00 00", "Datensätze löschen (1)..."},
      {KitStepId::kDeleteCharges2, 0, "05 3D 00 00 00", "Datensätze löschen (2)..."},
      {KitStepId::kFetchCallers, 75, "06 0E 00 00 4B 00", "Hole Anruferliste:   75"},
      {KitStepId::kConfirmCallers, 0, "06 1E 00 00 00 00", "Bestätige Anruferliste"},
      {KitStepId::kDeleteCallers1, 0, "05 2E 00 00 00", "Anruferliste löschen (1)..."},
      {KitStepId::kDeleteCallers2, 0, "05 3E 00 00 00", "Anruferliste löschen (2)..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(RequestFrame(c.step, c.n, 0x45)), c.bytes) << static_cast<int>(c.step);
    EXPECT_EQ(StepText(c.step, c.n), c.text);
  }
  EXPECT_EQ(StepText(KitStepId::kDirectoryBlock, 8), "Kurzwahl download:    8");
  EXPECT_EQ(StepText(KitStepId::kWakeUp, 0), "Schnittstelle initialisieren...");
  EXPECT_EQ(ExpectedReply(KitStepId::kFetchCharges), KitReply::kChargeData);
  EXPECT_EQ(ExpectedReply(KitStepId::kFetchCallers), KitReply::kCallerData);
  EXPECT_EQ(ExpectedReply(KitStepId::kDeleteCallers2), KitReply::kAcknowledge);
}

TEST(KitFramesTest, ModelCodeOfEachPbxType) {
  // Indexed by PBX type. Types 0, 4 and 5 share 0x45.
  const uint8_t expected[] = {0x45, 0x51, 0x42, 0x41, 0x45, 0x45};
  for (uint8_t t = 0; t < 6; ++t) EXPECT_EQ(ModelCode(t), expected[t]) << int(t);
  EXPECT_EQ(Hex(RequestFrame(KitStepId::kOpenThird, 0, ModelCode(3))), "05 61 00 00 41");
}

TEST(KitFramesTest, ChecksumOfKnownData) {
  const uint8_t abc[] = {0x61, 0x62, 0x63};
  // Rotate the 16-bit sum right by one, then add the byte: 0x0061; 0x8030 + 0x62 = 0x8092; 0x4049
  // + 0x63 = 0x40AC.
  EXPECT_EQ(BsdChecksum(abc, 3), 0x40AC);
  EXPECT_EQ(BsdChecksum(abc, 0), 0);
  // A frame of four bytes has nothing to sum and any checksum field passes.
  auto empty = Bytes({0x04, 0x0D, 0x12, 0x34});
  EXPECT_EQ(FrameChecksum(empty.data()), 0);
  EXPECT_TRUE(ChecksumOk(empty.data()));
  auto good = Bytes({0x07, 0x0D, 0xAC, 0x40, 0x61, 0x62, 0x63});
  EXPECT_TRUE(ChecksumOk(good.data()));
  // The sum becomes 0x40AD while the frame still stores 0x40AC.
  good[6] = 0x64;
  EXPECT_FALSE(ChecksumOk(good.data()));
}

// The checksum agrees with coreutils' "sum -r" over the same bytes.
TEST(KitFramesTest, ChecksumAgreesWithSumMinusR) {
  if (std::system("command -v sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "sum missing";
  char path[] = "/tmp/kit_sum_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Covers no data, a single byte, and 201 zeros, the data size of a directory block. The ramp and
  // the run of 0xFF added below exercise the rotation and the 16-bit wrap.
  std::vector<std::vector<uint8_t>> blocks = {{}, {0xFF}, std::vector<uint8_t>(201, 0)};
  std::vector<uint8_t> ramp;
  for (int i = 0; i < 251; ++i) ramp.push_back(static_cast<uint8_t>(i * 7 + 3));
  blocks.push_back(ramp);
  std::vector<uint8_t> ones(200, 0xFF);
  blocks.push_back(ones);
  for (const auto& block : blocks) {
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    if (!block.empty()) std::fwrite(block.data(), 1, block.size(), f);
    // Closing flushes the data before sum reads the file. Reopening with "wb" truncates it, so a
    // shorter block keeps no tail of a longer one.
    std::fclose(f);
    const std::string cmd = std::string("sum -r ") + path;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    unsigned peer = 0;
    // sum -r prints the checksum first, in decimal with leading zeros. %u reads it as decimal,
    // where %i would take a leading zero for octal.
    ASSERT_EQ(std::fscanf(p, "%u", &peer), 1);
    ::pclose(p);
    EXPECT_EQ(BsdChecksum(block.data(), block.size()), peer) << block.size() << " bytes";
  }
  ::unlink(path);
}

TEST(KitFramesTest, DataReplyShapes) {
  // The count is (length - 4) / item, valid when it divides evenly and stays within the per-frame
  // limit. With 23-byte charges, 96 gives 92 / 23 = 4, 119 gives 5 and is refused, and 30 leaves a
  // remainder. Callers take 17 bytes: 89 gives 5. Length 4 is a valid frame with 0 items, unlike
  // -1.
  const struct {
    int length;
    size_t item;
    int per;
    int items;
  } cases[] = {
      {4, kChargeLength, 4, 0},   {27, kChargeLength, 4, 1},  {50, kChargeLength, 4, 2},
      {96, kChargeLength, 4, 4},  {119, kChargeLength, 4, -1}, {30, kChargeLength, 4, -1},
      {3, kChargeLength, 4, -1},  {1, kChargeLength, 4, -1},   {89, kCallerLength, 5, 5},
      {21, kCallerLength, 5, 1},  {22, kCallerLength, 5, -1},  {106, kCallerLength, 5, -1},
  };
  for (const auto& c : cases) {
    auto f = Bytes({c.length});
    EXPECT_EQ(DataItemCount(f.data(), c.item, c.per), c.items) << c.length;
  }
}

TEST(KitFramesTest, DecodeChargeFieldsAndNumber) {
  // L = 50: records 1 and 2 are there, record 3 (offset 50) is not.
  auto f = Bytes({50, 0x0D, 0, 0});
  // The amount is three bytes, low first: 39 30 00 = 0x003039 = 12345. The 0x77 after it must not
  // leak into the amount or the duration. The subscriber is BCD, while month, day, hour and minute
  // are plain binary.
  const uint8_t rec1[23] = {0x39, 0x30, 0x00, 0x77, 0x0E, 0x0F, 0x23, 12, 31, 23, 59,
                            0x08, 0x91, 0x23, 0xFF};
  // The number starts with 0xF0 and must come out empty although more digits follow. Caller
  // numbers differ: there a high nibble of F is skipped.
  const uint8_t rec2[23] = {0x01, 0, 0, 0, 59, 0, 0x4F, 1, 2, 3, 4, 0xF0, 0x12};
  std::copy(rec1, rec1 + 23, f.begin() + 4);
  std::copy(rec2, rec2 + 23, f.begin() + 27);
  records::ChargeRecord r;
  ASSERT_TRUE(DecodeCharge(1, f.data(), 127, 1, &r));  // fetched in January 2027
  EXPECT_EQ(r.marker, 'A');
  EXPECT_EQ(r.kind, 'M');
  EXPECT_EQ(r.amount, 12345u);
  EXPECT_EQ(r.duration_hours, 1);  // 0x0F0E = 3854 s
  EXPECT_EQ(r.duration_minutes, 4);
  EXPECT_EQ(r.duration_seconds, 14);
  EXPECT_EQ(r.subscriber, 23);
  EXPECT_EQ(r.month, 12);
  EXPECT_EQ(r.day, 31);
  EXPECT_EQ(r.hour, 23);
  EXPECT_EQ(r.minute, 59);
  EXPECT_EQ(r.year, 126);  // December belongs to the year before
  EXPECT_EQ(r.number, "089123");
  EXPECT_EQ(r.units, 0);
  ASSERT_TRUE(DecodeCharge(2, f.data(), 127, 1, &r));
  EXPECT_EQ(r.subscriber, 55);  // 0x4F: 4 x 10 + 15
  EXPECT_EQ(r.number, "");      // private call
  EXPECT_EQ(r.year, 127);
  EXPECT_FALSE(DecodeCharge(3, f.data(), 127, 1, &r));

  // Fifteen digits at most: bytes 11-18.
  auto full = Bytes({27, 0x0D, 0, 0});
  // Fills twelve bytes, 24 digits with no end mark, so the limit of fifteen has to stop the
  // decoder in the middle of a byte.
  for (int i = 0; i < 12; ++i) full[static_cast<size_t>(15 + i)] = 0x12;
  ASSERT_TRUE(DecodeCharge(1, full.data(), 126, 6, &r));
  EXPECT_EQ(r.number, "121212121212121");
}

TEST(KitFramesTest, YearRule) {
  const struct {
    int month, current_month, year;
  } cases[] = {{12, 1, 125}, {1, 1, 126}, {6, 7, 126}, {8, 7, 125}, {12, 12, 126}};
  // Records carry no year. A month later than the current one must lie in the previous year; the
  // same month counts as this year.
  for (const auto& c : cases) {
    EXPECT_EQ(MemoryYear(static_cast<uint8_t>(c.month), 126, c.current_month), c.year)
        << c.month << " in " << c.current_month;
  }
}

TEST(KitFramesTest, DecodeCallerNumbersAndSubscriber) {
  const struct {
    std::initializer_list<int> number;  // bytes 5..11
    const char* digits;
  } cases[] = {
      {{0x08, 0x91, 0x23, 0xFF}, "089123"},
      {{0xF5, 0x12, 0x3F}, "5123"},      // a high nibble above 9 is skipped
      {{0x5F, 0x12}, "5"},               // a low nibble above 9 ends the number
      {{0xFF}, ""},
      {{0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34}, "12345678901234"},
  };
  for (const auto& c : cases) {
    // Length 21 holds one caller, so asking for the second must fail. The number starts at 4 + 5 =
    // 9. The last case has no end nibble: the decoder must stop after seven bytes, or the zero
    // padding would add digits.
    auto f = Bytes({21, 0x0E, 0, 0, 0x23, 3, 5, 14, 7});
    size_t at = 9;
    for (int b : c.number) f[at++] = static_cast<uint8_t>(b);
    directory::CallerEntry e;
    ASSERT_TRUE(DecodeCaller(1, f.data(), 126, 3, &e));
    EXPECT_EQ(e.Number, c.digits);
    EXPECT_EQ(e.Subscriber, 23);
    EXPECT_EQ(e.Month, 3);
    EXPECT_EQ(e.Day, 5);
    EXPECT_EQ(e.Hour, 14);
    EXPECT_EQ(e.Minute, 7);
    EXPECT_EQ(e.Year, 126);
    EXPECT_FALSE(DecodeCaller(2, f.data(), 126, 3, &e));
  }
  auto f = Bytes({21, 0x0E, 0, 0, 0xFF, 4, 1, 0, 0, 0xFF});
  directory::CallerEntry e;
  ASSERT_TRUE(DecodeCaller(1, f.data(), 126, 3, &e));
  EXPECT_EQ(e.Subscriber, 255);  // 165 is no extension
  EXPECT_EQ(e.Year, 125);
}

TEST(KitFramesTest, EncodersRoundTrip) {
  // The values sit near the edges of the format: an amount using all three bytes and numbers of up
  // to fifteen digits. The kind is set to M because that is what the decoder reports.
  records::ChargeRecord r;
  r.kind = 'M';
  r.amount = 0xABCDEF;
  r.duration_hours = 2;
  r.duration_minutes = 3;
  r.duration_seconds = 4;
  r.subscriber = 47;
  r.month = 11;
  r.day = 30;
  r.hour = 8;
  r.minute = 9;
  r.year = 126;
  for (const char* number : {"", "0", "089123", "123456789012345"}) {
    r.number = number;
    auto f = Bytes({27, 0x0D, 0, 0});
    EncodeCharge(r, f.data() + 4);
    records::ChargeRecord back;
    // Current month 12 keeps the year at 126 for any record month, so the round trip does not
    // depend on the year rule.
    ASSERT_TRUE(DecodeCharge(1, f.data(), 126, 12, &back));
    uint8_t a[46], b[46];
    r.EncodeTo(a);
    // Comparing the 46-byte file form covers the stored fields together, including those not set
    // above.
    back.EncodeTo(b);
    EXPECT_TRUE(std::equal(a, a + 46, b)) << number;
  }
  for (const char* number : {"", "7", "12345678901234"}) {
    directory::CallerEntry e{99, 1, 2, 126, 3, 4, number};
    auto f = Bytes({21, 0x0E, 0, 0});
    EncodeCaller(e, f.data() + 4);
    directory::CallerEntry back;
    ASSERT_TRUE(DecodeCaller(1, f.data(), 126, 12, &back));
    EXPECT_EQ(back.Number, number);
    EXPECT_EQ(back.Subscriber, 99);
  }
}

TEST(KitFramesTest, DirectoryBlocks) {
  directory::Directory dir;
  // All slots empty: the data is 8 (the index) followed by zeros.
  auto zero = DirectoryBlock(dir, 0);
  EXPECT_EQ(zero[0], 0xCD);
  EXPECT_EQ(zero[1], 0x29);
  EXPECT_EQ(zero[2], 0x00);
  EXPECT_EQ(zero[3], 0x00);
  dir.Entry(9).Number = "0891234";
  dir.Entry(16).Number = "1234567890123456";
  // Block 1 carries entries 9 to 16 in 25-byte slots: entry 9 starts at byte 5, entry 16 at 5 + 7
  // x 25 = 180. A short number is followed by zero.
  auto b1 = DirectoryBlock(dir, 1);
  EXPECT_EQ(b1[4], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b1[5]), 7), "0891234");
  EXPECT_EQ(b1[12], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b1[5 + 25 * 7]), 16), "1234567890123456");
  EXPECT_TRUE(ChecksumOk(b1.data()));
  EXPECT_EQ(b1[2] | (b1[3] << 8), BsdChecksum(b1.data() + 4, 201));
  // The last of the 25 blocks: 24 x 8 = 192, for entries 193 to 200.
  EXPECT_EQ(DirectoryBlock(dir, 24)[4], 192);
}

}  // namespace
}  // namespace pbx
