// Real48, the 6-byte floating-point format of the charge data and the settings
// file, and the money arithmetic done in it.
//
// Byte 0 is the binary exponent biased by 129 (0 means the value 0); bytes 1-5
// are a 40-bit mantissa, little-endian, with the sign in the top bit of byte 5:
// value = ±(1 + m / 2^39) × 2^(e − 129). 0.121 is 7D 87 16 D9 CE 77, 1.0 is
// 81 00 00 00 00 00.
#pragma once

#include <cstdint>
#include <string>

namespace records {

class Real48 {
 public:
  static constexpr size_t kEncodedLength = 6;

  constexpr Real48() = default;
  // The nearest Real48 to v (mantissa rounded to 40 bits, ties to even);
  // below 2^-128 it is 0, beyond the largest value (about 1.7e38) the largest
  // value with v's sign; NaN gives 0.
  static Real48 FromDouble(double v);
  static Real48 FromInt(long long v) { return FromDouble(static_cast<double>(v)); }
  static Real48 Decode(const uint8_t* p);
  void EncodeTo(uint8_t* dst) const;

  double value() const { return value_; }

  // Arithmetic rounds each result to the 40-bit mantissa.
  friend Real48 operator+(Real48 a, Real48 b) { return FromDouble(a.value_ + b.value_); }
  friend Real48 operator-(Real48 a, Real48 b) { return FromDouble(a.value_ - b.value_); }
  friend Real48 operator*(Real48 a, Real48 b) { return FromDouble(a.value_ * b.value_); }
  friend Real48 operator-(Real48 a) { return FromDouble(-a.value_); }
  // Division by 0 yields 0 (the caller decides what that means).
  friend Real48 operator/(Real48 a, Real48 b);
  Real48& operator+=(Real48 b) { return *this = *this + b; }
  friend bool operator==(Real48 a, Real48 b) { return a.value_ == b.value_; }
  friend auto operator<=>(Real48 a, Real48 b) { return a.value_ <=> b.value_; }

  // Nearest integer, halves away from zero; saturates at the 32-bit range.
  long Round() const;

  // Fixed-point text with "decimals" places, right-aligned in "width"
  // (wider when needed), as Pascal's Str(v:width:decimals).
  std::string Format(int width, int decimals) const;

 private:
  double value_ = 0.0;
};

}  // namespace records
