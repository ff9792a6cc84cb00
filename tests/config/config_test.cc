// The settings record: defaults at their byte offsets, the codec, the
// checksum and the start values of the SubscriberTable.
#include "config/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace config {
namespace {

std::vector<uint8_t> Encode(const Config& c) {
  std::vector<uint8_t> bytes(Config::kEncodedLength, 0xEE);
  c.EncodeTo(bytes.data());
  return bytes;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
  return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size);
}

const std::vector<uint8_t> kPrice0121 = {0x7D, 0x87, 0x16, 0xD9, 0xCE, 0x77};
const std::vector<uint8_t> kFactorOne = {0x81, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST(ConfigRecord, DefaultsEncodeAtTheirOffsets) {
  const std::vector<uint8_t> b = Encode(DefaultConfig());
  struct Field {
    size_t offset;
    std::vector<uint8_t> bytes;
  } fields[] = {
      {0, {0, 0, 0}},                // reserved
      {3, {1, 1, 1}},                // ShowOutgoing, ShowIncoming, ShowTransferred
      {6, {0, 0, 0, 0}},             // DateFromActive, day, month, year
      {10, {3, 5, 9, 0}},            // MouseSensitivity, ComPort offline, ComIrq, reserved
      {14, {1, 1}},                  // HiRes, Sound
      {16, {14, 1, 12, 14, 6}},      // colours
      {21, {1, 1, 1}},               // FastCpu, PrinterPort, NumberAssignment
      {24, {2, 'D', 'M'}},           // Currency
      {27, kPrice0121},              // PricePerUnit
      {33, {0}},                     // SubscriberFilter
      {58, {0, 0}},                  // reserved, PbxType
      {83, {60}},                    // PageLength
      {2710, {2, 0x80, 0x25, 0}},    // FirmwareVersion, BaudRate 9600, ReceptionLog
  };
  for (const Field& f : fields) {
    EXPECT_EQ(Slice(b, f.offset, f.bytes.size()), f.bytes) << "offset " << f.offset;
  }
  EXPECT_EQ(Slice(b, 34, 24), std::vector<uint8_t>(24, 0));  // Groups
  EXPECT_EQ(Slice(b, 60, 23), std::vector<uint8_t>(23, 0));  // reserved
  EXPECT_EQ(Slice(b, 1009, 401), std::vector<uint8_t>(401, 0));  // EntryProject

  // Projects: "Projekt 1" ... "Projekt 25", each at 0.121.
  for (int p = 1; p <= 25; ++p) {
    const size_t at = 84 + 37 * (p - 1);
    const std::string name = "Projekt " + std::to_string(p);
    ASSERT_EQ(b[at], name.size()) << p;
    EXPECT_EQ(std::string(b.begin() + at + 1, b.begin() + at + 1 + name.size()), name);
    EXPECT_EQ(Slice(b, at + 31, 6), kPrice0121) << p;
  }
  // Subscribers 0-99: the start names; factors 1.0.
  EXPECT_EQ(Slice(b, 1410 + 7 * 12, 7), (std::vector<uint8_t>{0, 3, ' ', '1', '2', 0, 0}));
  EXPECT_EQ(Slice(b, 1410 + 7 * 2, 7), (std::vector<uint8_t>{1, 3, 'G', 'r', '2', 0, 0}));
  EXPECT_EQ(Slice(b, 1410 + 7 * 5, 7), (std::vector<uint8_t>{0, 3, 'i', 'S', '0', 0, 0}));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Slice(b, 2110 + 6 * i, 6), kFactorOne) << i;
}

TEST(ConfigRecord, DecodeEncodeKeepsEveryByte) {
  // Every byte pattern whose flags are 0/1 and whose Real48 fields are
  // canonical must come back unchanged, reserved bytes and string tails included.
  Config c = DefaultConfig();
  c.Currency.Set("S");  // 'M' stays behind the length byte
  c.Reserved0 = {7, 8, 9};
  c.Reserved13 = 0x13;
  c.Reserved58 = 0x58;
  c.Reserved60[22] = 0x82;
  c.Groups[2][7] = 99;
  c.EntryProject[400] = 25;
  c.Factors[99] = records::Real48::FromDouble(-2.5);
  c.BaudRate = 2400;
  c.Checksum = 0xAB;
  const std::vector<uint8_t> first = Encode(c);
  EXPECT_EQ(first[24], 1);
  EXPECT_EQ(first[26], 'M');
  EXPECT_EQ(first[57], 99);
  EXPECT_EQ(first[1409], 25);
  EXPECT_EQ(first[2711], 0x60);
  EXPECT_EQ(first[2712], 0x09);
  Config d;
  d.DecodeFrom(first.data());
  EXPECT_EQ(Encode(d), first);
  EXPECT_EQ(d.Currency.str(), "S");
}

TEST(ConfigRecord, ChecksumMakesTheByteSumZero) {
  Config c = DefaultConfig();
  for (uint8_t sum_seed : {0, 1, 0x7F, 0xFF}) {
    c.PageLength = sum_seed;
    c.Checksum = 0x55;  // whatever was there before
    ConfigChecksum(c);
    const std::vector<uint8_t> b = Encode(c);
    EXPECT_EQ(ByteSum(b.data(), b.size()), 0) << int(sum_seed);
  }
}

TEST(SubscriberTable, StartValues) {
  InitSubscriberTable();
  const SubscriberTable& t = Subscribers();
  struct Slot {
    int index;
    const char* name;
    bool known;
  } slots[] = {
      {0, "  0", false},  {1, "Gr1", true},   {3, "Gr3", true},   {4, "  4", false},
      {5, "iS0", false},  {10, " 10", false}, {99, " 99", false}, {100, "100", false},
      {101, "P01", true}, {125, "P25", true}, {126, "126", false}, {254, "254", false},
      {255, "-----", false},
  };
  for (const Slot& s : slots) {
    EXPECT_EQ(t[s.index].Name.str(), s.name) << s.index;
    EXPECT_EQ(t[s.index].Known, s.known) << s.index;
  }
}

}  // namespace
}  // namespace config
