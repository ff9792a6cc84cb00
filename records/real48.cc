#include "records/real48.h"

#include <cmath>
#include <cstdio>

namespace records {

Real48 Real48::FromDouble(double v) {
  Real48 r;
  if (v == 0.0 || std::isnan(v)) return r;
  const double largest = std::ldexp(2.0 - std::ldexp(1.0, -39), 126);
  if (std::isinf(v)) {
    r.value_ = v < 0 ? -largest : largest;
    return r;
  }
  int exp;
  const double frac = std::frexp(std::fabs(v), &exp);  // frac in [0.5, 1)
  // 40 significant bits: the hidden bit and 39 stored ones. Rounding may carry
  // into the next power of two, which moves the exponent.
  double scaled = std::nearbyint(std::ldexp(frac, 40));
  if (scaled == std::ldexp(1.0, 40)) {
    scaled = std::ldexp(1.0, 39);
    ++exp;
  }
  // Stored exponent byte: value = frac × 2^exp = (1 + m/2^39) × 2^(exp − 1).
  const int biased = exp + 128;
  if (biased <= 0) return r;  // below 2^-128: underflows to 0
  const double rounded = biased > 255 ? largest : std::ldexp(scaled, exp - 40);
  r.value_ = v < 0 ? -rounded : rounded;
  return r;
}

Real48 Real48::Decode(const uint8_t* p) {
  Real48 r;
  if (p[0] == 0) return r;
  uint64_t m = 0;
  for (int i = 5; i >= 1; --i) m = (m << 8) | p[i];
  const bool negative = (m >> 39) & 1;
  m &= (uint64_t{1} << 39) - 1;
  double v = std::ldexp(1.0 + std::ldexp(static_cast<double>(m), -39), p[0] - 129);
  r.value_ = negative ? -v : v;
  return r;
}

void Real48::EncodeTo(uint8_t* dst) const {
  for (size_t i = 0; i < kEncodedLength; ++i) dst[i] = 0;
  if (value_ == 0.0) return;
  int exp;
  double frac = std::frexp(std::fabs(value_), &exp);  // value = frac × 2^exp
  uint64_t mant = static_cast<uint64_t>(std::nearbyint(std::ldexp(frac * 2.0 - 1.0, 39)));
  if (mant >> 39) {  // rounding carried into the hidden bit
    mant = 0;
    ++exp;
  }
  int biased = exp + 128;
  if (biased <= 0) return;
  if (biased > 255) {
    biased = 255;
    mant = (uint64_t{1} << 39) - 1;
  }
  if (value_ < 0) mant |= uint64_t{1} << 39;
  dst[0] = static_cast<uint8_t>(biased);
  for (int i = 1; i <= 5; ++i) {
    dst[i] = static_cast<uint8_t>(mant);
    mant >>= 8;
  }
}

Real48 operator/(Real48 a, Real48 b) {
  if (b.value_ == 0.0) return Real48();
  return Real48::FromDouble(a.value_ / b.value_);
}

long Real48::Round() const {
  double r = std::round(value_);  // halves away from zero
  if (r > 2147483647.0) return 2147483647L;
  if (r < -2147483648.0) return -2147483647L - 1;
  return static_cast<long>(r);
}

std::string Real48::Format(int width, int decimals) const {
  static constexpr double kScales[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  const bool small_decimals = decimals >= 0 && decimals <= 9;
  // Decide the rounding on the decimal value so that 1.005 shows 1.01 like the
  // PBX's own reckoning in hundredths would, not 1.00 from its binary form.
  double scale = small_decimals ? kScales[decimals] : std::pow(10.0, decimals);
  double shifted = std::round(value_ * scale * (1.0 + 1e-10));
  // While the rounded value is an exact integer well inside a double's
  // precision, its digits are the text printf would give for shifted / scale;
  // they are written straight from it (exports format thousands of numbers).
  if (small_decimals && std::fabs(shifted) < 1e15) {
    const long long n = static_cast<long long>(shifted);
    unsigned long long u = static_cast<unsigned long long>(n < 0 ? -n : n);
    char digits[24];
    int count = 0;
    while (u > 0 || count <= decimals) {
      digits[count++] = static_cast<char>('0' + u % 10);
      u /= 10;
    }
    std::string out;
    const int length = count + (n < 0 ? 1 : 0) + (decimals > 0 ? 1 : 0);
    if (width > length) out.assign(static_cast<size_t>(width - length), ' ');
    if (n < 0) out.push_back('-');
    for (int i = count - 1; i >= 0; --i) {
      out.push_back(digits[i]);
      if (i == decimals && decimals > 0) out.push_back('.');
    }
    return out;
  }
  double v = shifted / scale;
  if (v == 0.0) v = 0.0;  // no "-0.00"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  return buf;
}

}  // namespace records
