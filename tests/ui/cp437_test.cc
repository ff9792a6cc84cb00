#include "ui/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace ui {
namespace {

// glibc's iconv knows CP437 above 7Fh and for printable ASCII; it maps the
// PC's graphic control symbols to control characters, so those are checked
// against a few fixed glyphs instead.
std::string IconvCp437(const std::string& bytes) {
  char in_path[] = "/tmp/cp437_inXXXXXX";
  int fd = mkstemp(in_path);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  std::string cmd = std::string("iconv -f CP437 -t UTF-8 ") + in_path + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::remove(in_path);
  return out;
}

TEST(Cp437, HighHalfAndAsciiAgreeWithIconv) {
  if (std::system("command -v iconv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no iconv";
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(IconvCp437(byte), Cp437ToUtf8(byte)) << "byte " << std::hex << b;
  }
}

TEST(Cp437, ControlBytesAreGraphicSymbols) {
  EXPECT_EQ(Cp437Glyph(0x01), U'☺');
  EXPECT_EQ(Cp437Glyph(0x1E), U'▲');
  EXPECT_EQ(Cp437Glyph(0x7F), U'⌂');
  EXPECT_EQ(Cp437Glyph(0x1B), U'←');
  for (int b = 0; b < 256; ++b) {
    char32_t g = Cp437Glyph(static_cast<uint8_t>(b));
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << "byte " << b << " is a control glyph";
  }
}

TEST(Cp437, RoundTripOfEveryPrintableByte) {
  for (int b = 1; b < 256; ++b) {
    if (b < 0x20) continue;  // literals keep ASCII control bytes as they are
    std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Cp(Cp437ToUtf8(byte)), byte) << "byte " << b;
  }
  EXPECT_EQ(Cp("Gebühr für Übersicht ß"), "Geb\x81hr f\x81r \x9A" "bersicht \xE1");
  EXPECT_EQ(Cp("€"), "?");
}

}  // namespace
}  // namespace ui
