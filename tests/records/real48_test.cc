/*
 * These tests pin down the six-byte Real48 format and its arithmetic: byte patterns, rounding to
 * 40 bits, range limits, and the rounding and text made from a value. Most cases go through two
 * helpers, one that turns a double into a Real48 and one that turns a Real48 into its bytes, so
 * expected results can be written as literals. The formatter is also checked against a model built
 * on printf, and the decoder against a small Pascal filter. That last test works in a temporary
 * directory and is skipped where the compiler is missing or fails.
 */
#include "records/real48.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace records {
namespace {

using Bytes = std::vector<uint8_t>;

// Returns all six bytes as a vector, so one comparison covers exponent, mantissa and sign, and a
// failure prints the whole pattern.
Bytes Encode(Real48 r) {
  Bytes b(Real48::kEncodedLength);
  r.EncodeTo(b.data());
  return b;
}

// The double is already rounded to 40 mantissa bits here, so a test that wants the stored value
// must compare with R(x).value() and not with x.
Real48 R(double v) { return Real48::FromDouble(v); }

// Byte 0 is the exponent plus 129, bytes 1 to 5 hold the mantissa with the lowest byte first, and
// the top bit of byte 5 is the sign. The leading 1 of the mantissa is not stored. 100 is 1.5625 ×
// 2^6: the exponent byte is 6 + 129 = 0x87, and 0.5625 × 128 = 72 gives 0x48 in the last byte.
TEST(Real48, KnownValuesHaveExactBytes) {
  struct Case {
    double value;
    Bytes bytes;
  } cases[] = {
      {0.121, {0x7D, 0x87, 0x16, 0xD9, 0xCE, 0x77}},
      {1.0, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {-1.0, {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}},
      {0.5, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {100.0, {0x87, 0x00, 0x00, 0x00, 0x00, 0x48}},
      {95.0, {0x87, 0x00, 0x00, 0x00, 0x00, 0x3E}},
      {0.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Encode(R(c.value)), c.bytes);
    // 0.121 has no exact form in 40 bits, so the decoded value is compared with the rounded one,
    // not with the literal.
    EXPECT_EQ(Real48::Decode(c.bytes.data()).value(), R(c.value).value());
  }
}

// The sign bit is set in this pattern too, and it is ignored along with the mantissa.
TEST(Real48, ExponentByteZeroIsZeroWhateverTheMantissa) {
  const uint8_t b[6] = {0x00, 0xFF, 0x12, 0x34, 0x56, 0xFF};
  EXPECT_EQ(Real48::Decode(b).value(), 0.0);
}

TEST(Real48, EveryNonZeroPatternSurvivesDecodeAndEncode) {
  std::mt19937 rng(48);
  for (int i = 0; i < 20000; ++i) {
    uint8_t b[6];
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    // With a zero exponent byte the other five bytes are lost in decoding, so such a pattern
    // cannot come back unchanged.
    if (b[0] == 0) continue;
    // A double has more mantissa bits and a wider exponent range than Real48, so decoding loses
    // nothing and the same bytes must return.
    Bytes back = Encode(Real48::Decode(b));
    ASSERT_EQ(back, Bytes(b, b + 6)) << i;
  }
}

TEST(Real48, MantissaIsRoundedTo40Bits) {
  // 1 + 2^-40 lies halfway between two Real48 values; 1 + 2^-39 is the next one.
  EXPECT_EQ(R(1.0 + std::ldexp(1.0, -39)).value(), 1.0 + std::ldexp(1.0, -39));
  // 2^-41 is a quarter of the step between neighbours at 1, so it is rounded away.
  EXPECT_EQ(R(1.0 + std::ldexp(1.0, -41)).value(), 1.0);
  // A carry out of the mantissa moves the exponent: just below 2 becomes 2.
  EXPECT_EQ(Encode(R(2.0 - std::ldexp(1.0, -45))), (Bytes{0x82, 0, 0, 0, 0, 0}));
  // The arithmetic rounds too: 1/3 has no exact form, and 3 × (1/3) is 1 here.
  Real48 third = R(1.0) / R(3.0);
  EXPECT_NE(third.value(), 1.0 / 3.0);
  // The stored third is rounded up by a third of 2^-41. Three times it is 1 + 2^-41, which is
  // under half a step above 1 and rounds back to 1.
  EXPECT_EQ((third * R(3.0)).value(), 1.0);
}

TEST(Real48, RangeBoundaries) {
  // The highest exponent byte, 255, stands for 2^126, and a mantissa of all ones is 2 - 2^-39.
  const double largest = std::ldexp(2.0 - std::ldexp(1.0, -39), 126);
  EXPECT_EQ(Encode(R(largest)), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  // Values too large for the format stop at the largest one and keep their sign; there is no
  // infinity.
  EXPECT_EQ(R(1e39).value(), largest);
  EXPECT_EQ(R(-1e39).value(), -largest);
  EXPECT_EQ(Encode(R(std::ldexp(1.0, -128))), (Bytes{0x01, 0, 0, 0, 0, 0}));
  // Exponent byte 1 is 2^-128, the smallest magnitude. Half of it becomes zero, as do NaN and a
  // division by zero, so callers get a number in each of these cases.
  EXPECT_EQ(R(std::ldexp(1.0, -129)).value(), 0.0);
  EXPECT_EQ(R(NAN).value(), 0.0);
  EXPECT_EQ((R(5.0) / R(0.0)).value(), 0.0);
}

// Results beyond a signed 32-bit integer stop at its limits, as the two cases of 1e12 show.
TEST(Real48, RoundGoesHalvesAwayFromZero) {
  struct Case {
    double value;
    long rounded;
  } cases[] = {{2.5, 3},     {-2.5, -3},  {0.5, 1},          {-0.5, -1},   {0.49999, 0},
               {1.4999, 1},  {30.0, 30},  {1e12, 2147483647}, {-1e12, -2147483647L - 1}};
  for (const Case& c : cases) EXPECT_EQ(R(c.value).Round(), c.rounded) << c.value;
  // 3.63 / 0.121 computed in Real48 is a hair off 30 and still gives 30.
  EXPECT_EQ((R(363.0) / R(100.0) / R(0.121)).Round(), 30);
}

// The width is a minimum: 123456.79 takes nine places where eight were asked for. A negative value
// that rounds to zero loses its minus sign. 1.005 gives 1.01 although its binary form need not
// reach the half.
TEST(Real48, FormatRoundsToTheShownDecimals) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;
  } cases[] = {
      {2.42, 7, 2, "   2.42"},   {1.21, 8, 2, "    1.21"}, {0.0, 7, 2, "   0.00"},
      {1.005, 0, 2, "1.01"},     {2.675, 0, 2, "2.68"},    {-0.001, 5, 2, " 0.00"},
      {-1.235, 0, 2, "-1.24"},   {1.0833333, 4, 1, " 1.1"}, {100.0, 4, 1, "100.0"},
      {123456.789, 8, 2, "123456.79"},
  };
  for (const Case& c : cases) EXPECT_EQ(R(c.value).Format(c.width, c.decimals), c.text) << c.value;
  // Sums of Real48 values that should be a whole number of hundredths show it.
  Real48 sum;
  // Each addition rounds to 40 bits, so the total may drift slightly from 1210; the drift must not
  // reach the hundredths.
  for (int i = 0; i < 1000; ++i) sum += R(0.121) * R(10.0);
  EXPECT_EQ(sum.Format(0, 2), "1210.00");
}

// The text is printf's for the value rounded to its decimals, whatever the
// sign, the width or the size of the number.
TEST(Real48, FormatIsPrintfOfTheRoundedValue) {
  auto printf_text = [](double value, int width, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // The factor lifts values a hair below a half over it: 1.005 becomes about 100.50000001
    // hundredths and rounds to 101. It is about a hundred times the relative precision of Real48,
    // so it outweighs the storage error.
    double v = std::round(value * scale * (1.0 + 1e-10)) / scale;
    // Negative zero equals zero, so this replaces it and printf writes no minus sign.
    if (v == 0.0) v = 0.0;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
    return std::string(buf);
  };
  std::vector<double> values = {1e14, -99999999.995, 123456789012.5, 1e16, -3e20, 1e-9};
  // The steps of 0.0025 hit many halves: the first value, -7.5, must give -8 without decimals, and
  // -7.465 must give -7.47 with two.
  for (int i = -3000; i <= 3000; i += 7) values.push_back(i * 0.0025);
  for (double value : values) {
    const Real48 r = R(value);
    for (int decimals : {0, 1, 2, 3, 6, 12}) {
      for (int width : {0, 3, 8, 20}) {
        // The model gets the stored value, so the loss on entering Real48 does not count as a
        // formatting difference.
        EXPECT_EQ(r.Format(width, decimals), printf_text(r.value(), width, decimals))
            << value << " " << width << " " << decimals;
      }
    }
  }
}

// Free Pascal's real2double is the reference decoding of the format. The test
// compiles a small filter with fpc and compares the doubles bit for bit.
class FreePascalPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/fpc", X_OK) != 0) GTEST_SKIP() << "fpc not installed";
    // mkdtemp writes the final name into its argument, so this must be an array and not a string
    // literal.
    char tmpl[] = "/tmp/real48-fpc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The filter reads twelve hex digits a line and prints the bits of the resulting double as
    // sixteen. The temporary stream closes at the end of this statement, so the source is complete
    // on disk before the compiler runs.
    std::ofstream(dir_ + "/r48.pas") << R"(program r48;
var
  line: string;
  r: real48;
  d: double;
  q: qword absolute d;
  i: integer;
function hv(c: char): byte;
begin
  if c <= '9' then hv := ord(c) - ord('0') else hv := ord(upcase(c)) - ord('A') + 10;
end;
begin
  while not eof(input) do
  begin
    readln(line);
    if length(line) < 12 then continue;
    for i := 0 to 5 do r[i] := hv(line[2*i+1]) * 16 + hv(line[2*i+2]);
    d := real2double(r);
    writeln(hexstr(q, 16));
  end;
end.
)";
    std::string cmd = "cd " + dir_ + " && /usr/bin/fpc -O1 r48.pas >build.log 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "fpc could not build the peer";
  }
  void TearDown() override {
    // TearDown also runs after a skip, when no directory may have been made yet.
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
};

TEST_F(FreePascalPeer, DecodingAgreesWithReal2Double) {
  std::vector<Bytes> patterns;
  // Edges: zero exponent with junk, smallest and largest exponents, the
  // all-ones mantissa, both signs, and the known values.
  for (uint8_t e : {0x00, 0x01, 0x02, 0x7F, 0x80, 0x81, 0xFE, 0xFF}) {
    for (uint8_t m : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      patterns.push_back({e, m, m, m, m, m});
      // Flipping the top bit of m sets the sign independently of the low mantissa byte: m = 0
      // gives a negative power of two.
      patterns.push_back({e, m, 0, 0, 0, static_cast<uint8_t>(m ^ 0x80)});
    }
  }
  patterns.push_back({0x7D, 0x87, 0x16, 0xD9, 0xCE, 0x77});
  std::mt19937 rng(20260);
  for (int i = 0; i < 5000; ++i) {
    Bytes b(6);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    patterns.push_back(b);
  }
  {
    // The inner block closes the stream, so the filter finds every pattern in its input.
    std::ofstream in(dir_ + "/in.txt");
    for (const Bytes& b : patterns) {
      char hex[13];
      // Each call writes two digits and a terminator, which the next pair overwrites; twelve
      // digits and the last terminator fill the 13 bytes.
      for (int i = 0; i < 6; ++i) std::snprintf(hex + 2 * i, 3, "%02X", b[i]);
      in << hex << "\n";
    }
  }
  ASSERT_EQ(std::system(("cd " + dir_ + " && ./r48 <in.txt >out.txt").c_str()), 0);
  std::ifstream out(dir_ + "/out.txt");
  std::string line;
  size_t i = 0;
  for (; std::getline(out, line) && i < patterns.size(); ++i) {
    uint64_t want = std::stoull(line, nullptr, 16);
    double got = Real48::Decode(patterns[i].data()).value();
    uint64_t bits;
    // Comparing bits is stricter than comparing doubles: a decoded zero must be positive zero
    // here.
    std::memcpy(&bits, &got, sizeof bits);
    if (want == 0x8000000000000000ull) want = 0;  // -0 and 0 are the same value
    ASSERT_EQ(bits, want) << "pattern " << i << " " << line;
  }
  // Output that stops early would end the loop without a failure; this count catches it.
  EXPECT_EQ(i, patterns.size());
}

}  // namespace
}  // namespace records
