// Old charge files of the older program, built field by field for the
// converter's tests, and the log records three of them must become.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/converter.h"
#include "ui/cp437.h"

namespace converter::testing {

// Records everything the program shows as one readable transcript: the text
// as UTF-8, bright text inside <b>...</b>, the screen events in brackets,
// and the error report's line after "<stderr>".
class RecordingOutput : public ConverterOutput {
 public:
  void Write(std::string_view cp437, bool bright) override {
    const std::string text = ui::Cp437ToUtf8(cp437);
    transcript += bright ? "<b>" + text + "</b>" : text;
  }
  void NewLine() override { transcript += "\n"; }
  void ClearScreen() override { transcript += "<cls>"; }
  void Beep() override { transcript += "<beep>"; }
  void WaitKey() override { transcript += "<key>"; }
  void ErrorLine(std::string_view cp437) override {
    transcript += "\n<stderr>" + ui::Cp437ToUtf8(cp437) + "\n";
  }

  std::string transcript;
};

// A run in March 2026: December lies in the previous year, March in this one.
constexpr RunDate kMarch2026{2026, 3};

struct OldRecord {
  uint32_t amount = 0;
  uint16_t seconds = 0;
  uint8_t extension_bcd = 0x10;
  uint8_t month = 1, day = 1, hour = 0, minute = 0;
  std::array<uint8_t, 12> number_bcd{0xF0};
};

inline std::string Encode(const OldRecord& r) {
  std::string b(kOldRecordLength, '\0');
  b[0] = static_cast<char>(r.amount);
  b[1] = static_cast<char>(r.amount >> 8);
  b[2] = static_cast<char>(r.amount >> 16);
  b[3] = '\x5A';  // unused by the conversion; must not leak into the result
  b[4] = static_cast<char>(r.seconds);
  b[5] = static_cast<char>(r.seconds >> 8);
  b[6] = static_cast<char>(r.extension_bcd);
  b[7] = static_cast<char>(r.month);
  b[8] = static_cast<char>(r.day);
  b[9] = static_cast<char>(r.hour);
  b[10] = static_cast<char>(r.minute);
  for (size_t i = 0; i < 12; ++i) b[11 + i] = static_cast<char>(r.number_bcd[i]);
  return b;
}

// An old charge file: header text, its 0 byte, the count, the records.
inline std::string OldFile(const std::string& header, uint16_t count,
                           const std::vector<OldRecord>& recs) {
  std::string f = header;
  f.push_back('\0');
  f.push_back(static_cast<char>(count));
  f.push_back(static_cast<char>(count >> 8));
  for (const OldRecord& r : recs) f += Encode(r);
  return f;
}

inline const std::string kHeader = "Dudirizudoduvi KIT 1.0";

// Three records that cover the conversion rules.
inline std::vector<OldRecord> ThreeRecords() {
  OldRecord a;  // December, 1 h 2 min 5 s, a number ended by a nibble F
  a.amount = 0x012345;
  a.seconds = 3725;
  a.extension_bcd = 0x21;
  a.month = 12, a.day = 24, a.hour = 18, a.minute = 30;
  a.number_bcd = {0x08, 0x91, 0x23, 0x4F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  OldRecord b;  // March, 24 digits present: only 15 are taken
  b.seconds = 59;
  b.extension_bcd = 0x99;
  b.month = 3, b.day = 1, b.hour = 0, b.minute = 5;
  b.number_bcd = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34};
  OldRecord c;  // April, the longest duration, an empty number, the largest amount
  c.amount = 0xFFFFFF;
  c.seconds = 65535;
  c.extension_bcd = 0x10;
  c.month = 4, c.day = 30, c.hour = 23, c.minute = 59;
  c.number_bcd = {0xF0, 0x12, 0x34};
  return {a, b, c};
}

// The 46 bytes the three records must become, written out by hand.
inline std::string ExpectedThreeRecords() {
  // clang-format off
  const uint8_t bytes[3][46] = {
      // Marker Kind Subscriber, reserved, minute hour day month year (each
      // followed by a 0), duration h m s, reserved, number (16), units,
      // reserved, amount, reserved.
      {0x41, 0x4D, 21, 0, 0, 0, 30, 0, 18, 0, 24, 0, 12, 0, 125, 0, 1, 2, 5, 0, 0, 0,
       '0', '8', '9', '1', '2', '3', '4', 0, 0, 0, 0, 0, 0, 0, 0, 0,
       0, 0, 0, 0, 0x45, 0x23, 0x01, 0},
      {0x41, 0x4D, 99, 0, 0, 0, 5, 0, 0, 0, 1, 0, 3, 0, 126, 0, 0, 0, 59, 0, 0, 0,
       '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', 0,
       0, 0, 0, 0, 0, 0, 0, 0},
      {0x41, 0x4D, 10, 0, 0, 0, 59, 0, 23, 0, 30, 0, 4, 0, 125, 0, 18, 12, 15, 0, 0, 0,
       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
       0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0},
  };
  // clang-format on
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace converter::testing
