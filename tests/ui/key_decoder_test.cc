#include "ui/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/cp437.h"

namespace ui {
namespace {

std::vector<InputEvent> Decode(const std::string& bytes, bool flush = true) {
  KeyDecoder d;
  std::vector<InputEvent> out;
  d.Feed(bytes, &out);
  if (flush) d.Flush(&out);
  return out;
}

// The same bytes, one call per byte: sequences cut anywhere must come out whole.
std::vector<InputEvent> DecodeBytewise(const std::string& bytes) {
  KeyDecoder d;
  std::vector<InputEvent> out;
  for (char c : bytes) d.Feed(std::string_view(&c, 1), &out);
  d.Flush(&out);
  return out;
}

std::string Hex(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 0x21 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

struct KeyCase {
  const char* bytes;
  Key key;
  uint8_t shift;
};

// What xterm, VTE and tmux send (normal and application cursor mode), the
// Linux console and rxvt, for every key the program reads.
const KeyCase kKeyCases[] = {
    // xterm / VTE / tmux
    {"\x1b[A", kUp, 0}, {"\x1b[B", kDown, 0}, {"\x1b[C", kRight, 0}, {"\x1b[D", kLeft, 0},
    {"\x1bOA", kUp, 0}, {"\x1bOB", kDown, 0}, {"\x1bOC", kRight, 0}, {"\x1bOD", kLeft, 0},
    {"\x1b[H", kHome, 0}, {"\x1b[F", kEnd, 0}, {"\x1bOH", kHome, 0}, {"\x1bOF", kEnd, 0},
    {"\x1b[1~", kHome, 0}, {"\x1b[4~", kEnd, 0},
    {"\x1b[2~", kIns, 0}, {"\x1b[2;2~", kIns, kShiftLeft},
    {"\x1b[3~", kDel, 0}, {"\x1b[3;5~", kCtrlDel, kShiftCtrl},
    {"\x1b[5~", kPgUp, 0}, {"\x1b[6~", kPgDn, 0},
    {"\x1b[1;5D", kCtrlLeft, kShiftCtrl}, {"\x1b[1;5C", kCtrlRight, kShiftCtrl},
    {"\x1bOP", kF1, 0}, {"\x1bOQ", kF2, 0}, {"\x1bOR", kF3, 0},
    {"\x1b[1;2P", kShiftF1, kShiftLeft}, {"\x1b[11;2~", kShiftF1, kShiftLeft},
    {"\x1b[1;2A", kUp, kShiftLeft},
    // Linux console
    {"\x1b[[A", kF1, 0}, {"\x1b[[B", kF2, 0}, {"\x1b[[C", kF3, 0}, {"\x1b[25~", kShiftF1, kShiftLeft},
    // rxvt
    {"\x1b[7~", kHome, 0}, {"\x1b[8~", kEnd, 0},
    {"\x1b[11~", kF1, 0}, {"\x1b[12~", kF2, 0}, {"\x1b[13~", kF3, 0},
    {"\x1b[23~", kShiftF1, kShiftLeft},
    {"\x1b[2$", kIns, kShiftLeft}, {"\x1b[3^", kCtrlDel, kShiftCtrl},
    {"\x1bOd", kCtrlLeft, kShiftCtrl}, {"\x1bOc", kCtrlRight, kShiftCtrl},
    // Control bytes as raw mode delivers them
    {"\r", kEnter, 0}, {"\t", kTab, 0}, {"\x7f", kBackspace, 0}, {"\x08", kBackspace, 0},
    {"\x03", kCtrlC, 0}, {"\x04", kCtrlD, 0}, {"\x05", kCtrlE, 0}, {"\x16", kCtrlV, 0},
    {"\x1a", kCtrlZ, 0},
    // Letters and digits
    {"q", 'q', 0}, {"Q", 'Q', 0}, {"7", '7', 0}, {"?", '?', 0},
    // UTF-8 characters with a CP437 byte
    {"\xc3\xa4", 0x84, 0}, {"\xc3\xb6", 0x94, 0}, {"\xc3\xbc", 0x81, 0},  // ä ö ü
    {"\xc3\x84", 0x8E, 0}, {"\xc3\x96", 0x99, 0}, {"\xc3\x9c", 0x9A, 0},  // Ä Ö Ü
    {"\xc3\x9f", 0xE1, 0}, {"\xc2\xb5", 0xE6, 0}, {"\xc2\xb0", 0xF8, 0},  // ß µ °
    {"\xe2\x81\xbf", 0xFC, 0}, {"\xc2\xb2", 0xFD, 0},                     // ⁿ ²
};

TEST(KeyDecoder, TerminalSequencesGiveDosKeys) {
  for (const KeyCase& c : kKeyCases) {
    for (bool bytewise : {false, true}) {
      auto ev = bytewise ? DecodeBytewise(c.bytes) : Decode(c.bytes);
      ASSERT_EQ(ev.size(), 1u) << Hex(c.bytes) << (bytewise ? " bytewise" : "");
      EXPECT_EQ(ev[0].type, InputEvent::Type::kKey) << Hex(c.bytes);
      EXPECT_EQ(ev[0].key, c.key) << Hex(c.bytes);
      EXPECT_EQ(ev[0].shift, c.shift) << Hex(c.bytes);
    }
  }
}

TEST(KeyDecoder, BackToBackSequencesStaySeparate) {
  std::string all;
  for (const KeyCase& c : kKeyCases) all += c.bytes;
  auto ev = Decode(all);
  ASSERT_EQ(ev.size(), std::size(kKeyCases));
  for (size_t i = 0; i < ev.size(); ++i) EXPECT_EQ(ev[i].key, kKeyCases[i].key) << i;
}

// The sequences the terminfo database lists for real terminals. ncurses keeps
// them independently of us, so this checks the tables against a peer.
TEST(KeyDecoder, AgreesWithTerminfo) {
  if (std::system("command -v infocmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "no infocmp";
  struct Cap {
    const char* name;
    Key key;
    uint8_t shift;
  };
  const Cap kCommon[] = {
      {"kcuu1", kUp, 0},   {"kcud1", kDown, 0}, {"kcub1", kLeft, 0}, {"kcuf1", kRight, 0},
      {"khome", kHome, 0}, {"kend", kEnd, 0},   {"kich1", kIns, 0},  {"kdch1", kDel, 0},
      {"kpp", kPgUp, 0},   {"knp", kPgDn, 0},   {"kf1", kF1, 0},     {"kf2", kF2, 0},
      {"kf3", kF3, 0},     {"kIC", kIns, kShiftLeft},
      {"kDC5", kCtrlDel, kShiftCtrl}, {"kLFT5", kCtrlLeft, kShiftCtrl},
      {"kRIT5", kCtrlRight, kShiftCtrl},
  };
  // kf13 is Shift+F1 on these; rxvt counts its function keys differently.
  const char* kShiftF1Terms[] = {"xterm", "xterm-256color", "linux", "tmux-256color", "vte-256color"};
  const char* kTerms[] = {"xterm", "xterm-256color", "screen", "tmux-256color",
                          "linux", "rxvt",  "rxvt-unicode", "vte-256color"};
  int checked = 0;
  for (const char* term : kTerms) {
    std::string cmd = std::string("infocmp -1 -x -r -I ") + term + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) continue;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    if (text.empty()) continue;
    // The capability value in terminfo notation, turned into bytes.
    auto value = [&](const std::string& cap) -> std::string {
      const std::string key = "\t" + cap + "=";
      size_t at = text.find(key);
      if (at == std::string::npos) return {};
      at += key.size();
      std::string out;
      while (at < text.size() && text[at] != ',' && text[at] != '\n') {
        char c = text[at++];
        if (c == '\\' && at < text.size()) {
          char e = text[at++];
          if (e == 'E' || e == 'e') {
            out.push_back('\x1b');
          } else {
            out.push_back(e);
          }
        } else if (c == '^' && at < text.size()) {
          out.push_back(static_cast<char>(text[at++] & 0x1F));
        } else {
          out.push_back(c);
        }
      }
      return out;
    };
    for (const Cap& cap : kCommon) {
      const std::string seq = value(cap.name);
      if (seq.empty()) continue;
      auto ev = Decode(seq);
      ASSERT_EQ(ev.size(), 1u) << term << " " << cap.name << " " << Hex(seq);
      EXPECT_EQ(ev[0].key, cap.key) << term << " " << cap.name << " " << Hex(seq);
      EXPECT_EQ(ev[0].shift, cap.shift) << term << " " << cap.name << " " << Hex(seq);
      ++checked;
    }
    for (const char* t : kShiftF1Terms) {
      if (std::string(t) != term) continue;
      const std::string seq = value("kf13");
      if (seq.empty()) continue;
      auto ev = Decode(seq);
      ASSERT_EQ(ev.size(), 1u) << term << " kf13 " << Hex(seq);
      EXPECT_EQ(ev[0].key, kShiftF1) << term << " kf13 " << Hex(seq);
    }
  }
  if (checked == 0) GTEST_SKIP() << "no terminfo entries found";
}

TEST(KeyDecoder, LoneEscapeWaitsForTheTimeout) {
  KeyDecoder d;
  std::vector<InputEvent> out;
  d.Feed("\x1b", &out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.Pending());
  d.Flush(&out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, kEsc);
  EXPECT_FALSE(d.Pending());

  // The rest of a sequence in a later read still makes one key.
  out.clear();
  d.Feed("\x1b[", &out);
  d.Feed("1;5", &out);
  EXPECT_TRUE(out.empty());
  d.Feed("D", &out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, kCtrlLeft);
}

TEST(KeyDecoder, EscapeBeforeAnOrdinaryKeyIsTwoKeys) {
  auto ev = Decode("\x1bq");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].key, kEsc);
  EXPECT_EQ(ev[1].key, 'q');
  ev = Decode("\x1b\x1b");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].key, kEsc);
  EXPECT_EQ(ev[1].key, kEsc);
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreDroppedWhole) {
  struct {
    std::string bytes;
    std::vector<Key> keys;  // what must come out
  } cases[] = {
      {"\x1b[99~x", {'x'}},        // unknown number
      {"\x1b[1;5Xy", {'y'}},       // unknown final
      {"\x1b[?1;2cz", {'z'}},      // a device attribute answer
      {"\x1b[200~", {}},           // bracketed paste start (never enabled)
      {"\x1b[12;34;56;78Rq", {'q'}},
      {"\x1b[", {}},               // cut off, then the wait ended
      {"\x1bO", {}},
      {"\x1b[1;\rA", {kEnter, 'A'}},  // a control byte breaks the sequence
      {"\x1b[2\x1b[A", {kUp}},        // a new Esc starts over
      {"\xc3", {}},                // half a UTF-8 character
      {"\xc3" "A", {'A'}},
      {"\xe2\x86\x92", {}},        // → has the CP437 byte 1Ah, which is ^Z: not a key
      {"\xe4\xb8\xad", {}},        // no CP437 byte at all
      {"\xc0\xaf", {}},            // overlong form of '/'
      {"\xff", {}},
      {std::string("\0", 1), {}},
  };
  for (const auto& c : cases) {
    const std::string& bytes = c.bytes;
    auto ev = Decode(bytes);
    std::vector<Key> keys;
    for (const auto& e : ev) {
      EXPECT_EQ(e.type, InputEvent::Type::kKey) << Hex(bytes);
      keys.push_back(e.key);
    }
    EXPECT_EQ(keys, c.keys) << Hex(bytes);
  }
}

TEST(KeyDecoder, GarbageNeverTurnsIntoEscapeOrStrayLetters) {
  // Runs of random bytes that contain Esc: the decoder must never hang on to
  // more than one sequence and always comes back to plain typing.
  uint32_t s = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    for (int i = 0; i < 30; ++i) {
      s = s * 1103515245 + 12345;
      bytes.push_back(static_cast<char>((s >> 16) & 0xFF));
    }
    KeyDecoder d;
    std::vector<InputEvent> out;
    d.Feed(bytes, &out);
    d.Flush(&out);
    out.clear();
    d.Feed("ok", &out);
    ASSERT_EQ(out.size(), 2u) << Hex(bytes);
    EXPECT_EQ(out[0].key, 'o');
    EXPECT_EQ(out[1].key, 'k');
  }
}

TEST(KeyDecoder, SgrMouseReports) {
  struct {
    const char* bytes;
    InputEvent::Type type;
    MouseButton button;
    int col, row;
    uint8_t shift;
  } cases[] = {
      {"\x1b[<0;10;5M", InputEvent::Type::kMousePress, MouseButton::kButtonLeft, 10, 5, 0},
      {"\x1b[<2;80;25M", InputEvent::Type::kMousePress, MouseButton::kButtonRight, 80, 25, 0},
      {"\x1b[<1;3;4M", InputEvent::Type::kMousePress, MouseButton::kButtonMiddle, 3, 4, 0},
      {"\x1b[<6;40;12M", InputEvent::Type::kMousePress, MouseButton::kButtonRight, 40, 12,
       kShiftLeft},
      {"\x1b[<18;40;12M", InputEvent::Type::kMousePress, MouseButton::kButtonRight, 40, 12,
       kShiftCtrl},
      {"\x1b[<22;1;1M", InputEvent::Type::kMousePress, MouseButton::kButtonRight, 1, 1,
       kShiftLeft | kShiftCtrl},
      {"\x1b[<32;11;6M", InputEvent::Type::kMouseMove, MouseButton::kButtonLeft, 11, 6, 0},
      {"\x1b[<35;120;45M", InputEvent::Type::kMouseMove, MouseButton::kButtonLeft, 120, 45, 0},
  };
  for (const auto& c : cases) {
    for (bool bytewise : {false, true}) {
      auto ev = bytewise ? DecodeBytewise(c.bytes) : Decode(c.bytes);
      ASSERT_EQ(ev.size(), 1u) << Hex(c.bytes);
      EXPECT_EQ(ev[0].type, c.type) << Hex(c.bytes);
      if (c.type == InputEvent::Type::kMousePress) {
        EXPECT_EQ(ev[0].button, c.button) << Hex(c.bytes);
      }
      EXPECT_EQ(ev[0].col, c.col) << Hex(c.bytes);
      EXPECT_EQ(ev[0].row, c.row) << Hex(c.bytes);
      EXPECT_EQ(ev[0].shift, c.shift) << Hex(c.bytes);
    }
  }
  // Releases and the wheel give nothing, and nothing of them leaks as keys.
  EXPECT_TRUE(Decode("\x1b[<0;10;5m").empty());
  EXPECT_TRUE(Decode("\x1b[<64;10;5M\x1b[<65;10;5M").empty());
  // A press and its release: one press.
  EXPECT_EQ(Decode("\x1b[<0;10;5M\x1b[<0;10;5m").size(), 1u);
}

TEST(KeyDecoder, X10MouseReports) {
  auto x10 = [](int b, int col, int row) {
    std::string s = "\x1b[M";
    s.push_back(static_cast<char>(b + 32));
    s.push_back(static_cast<char>(col + 32));
    s.push_back(static_cast<char>(row + 32));
    return s;
  };
  auto ev = DecodeBytewise(x10(0, 12, 7));
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].type, InputEvent::Type::kMousePress);
  EXPECT_EQ(ev[0].button, MouseButton::kButtonLeft);
  EXPECT_EQ(ev[0].col, 12);
  EXPECT_EQ(ev[0].row, 7);

  ev = Decode(x10(2 | 4, 80, 50));  // right button with Shift
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].button, MouseButton::kButtonRight);
  EXPECT_EQ(ev[0].shift, kShiftLeft);
  EXPECT_EQ(ev[0].col, 80);
  EXPECT_EQ(ev[0].row, 50);

  ev = Decode(x10(2 | 16, 5, 5));  // right button with Ctrl
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].shift, kShiftCtrl);

  EXPECT_TRUE(Decode(x10(3, 12, 7)).empty());  // release
  // Coordinate bytes can be any byte (';' and '[' here): they are data, not
  // the start of another sequence.
  ev = Decode(x10(0, 0x1b, 0x3b) + "k");
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].col, 0x1b);
  EXPECT_EQ(ev[1].key, 'k');
}

TEST(KeyDecoder, EveryCp437UpperHalfByteTypedAsUtf8ComesBack) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string utf8;
    AppendUtf8(utf8, Cp437Glyph(static_cast<uint8_t>(b)));
    auto ev = Decode(utf8);
    ASSERT_EQ(ev.size(), 1u) << std::hex << b;
    EXPECT_EQ(ev[0].key, b) << std::hex << b;
  }
}

}  // namespace
}  // namespace ui
