#include "ui/key_decoder.h"

#include <cstddef>
#include <cstring>

#include "ui/cp437.h"

namespace ui {
namespace {

constexpr uint8_t kEscByte = 0x1B;
constexpr size_t kMaxSequence = 40;  // longer "sequences" are garbage

// Scan codes of keys the tables produce beyond those named in keys.h.
constexpr Key kShiftTab = Ext(0x0F);
constexpr Key kF4 = Ext(0x3E);
constexpr Key kCtrlEnd = Ext(0x75);
constexpr Key kCtrlPgDn = Ext(0x76);
constexpr Key kCtrlHome = Ext(0x77);
constexpr Key kCtrlPgUp = Ext(0x84);
constexpr Key kF12 = Ext(0x86);
constexpr Key kCtrlUp = Ext(0x8D);
constexpr Key kCtrlDown = Ext(0x91);
constexpr Key kCtrlIns = Ext(0x92);

// F1..F12 by number: the plain key and its Shift, Ctrl and Alt forms.
struct FunctionKey {
  Key plain, shift, ctrl, alt;
};
constexpr FunctionKey kFunctionKeys[12] = {
    {Ext(0x3B), Ext(0x54), Ext(0x5E), Ext(0x68)}, {Ext(0x3C), Ext(0x55), Ext(0x5F), Ext(0x69)},
    {Ext(0x3D), Ext(0x56), Ext(0x60), Ext(0x6A)}, {Ext(0x3E), Ext(0x57), Ext(0x61), Ext(0x6B)},
    {Ext(0x3F), Ext(0x58), Ext(0x62), Ext(0x6C)}, {Ext(0x40), Ext(0x59), Ext(0x63), Ext(0x6D)},
    {Ext(0x41), Ext(0x5A), Ext(0x64), Ext(0x6E)}, {Ext(0x42), Ext(0x5B), Ext(0x65), Ext(0x6F)},
    {Ext(0x43), Ext(0x5C), Ext(0x66), Ext(0x70)}, {Ext(0x44), Ext(0x5D), Ext(0x67), Ext(0x71)},
    {Ext(0x85), Ext(0x87), Ext(0x89), Ext(0x8B)}, {Ext(0x86), Ext(0x88), Ext(0x8A), Ext(0x8C)},
};

// Keys with a Ctrl form of their own on the PC keyboard.
struct CtrlForm {
  Key plain, ctrl;
};
constexpr CtrlForm kCtrlForms[] = {
    {kLeft, kCtrlLeft}, {kRight, kCtrlRight}, {kUp, kCtrlUp},     {kDown, kCtrlDown},
    {kHome, kCtrlHome}, {kEnd, kCtrlEnd},     {kPgUp, kCtrlPgUp}, {kPgDn, kCtrlPgDn},
    {kIns, kCtrlIns},   {kDel, kCtrlDel},
};

// Sequences taken as they stand: the Linux console's F1-F5, rxvt's cursor
// keys with Shift and Ctrl, Shift+Tab and the keypad in application mode.
struct FixedSequence {
  const char* bytes;
  Key key;
  uint8_t shift;
};
constexpr FixedSequence kFixedSequences[] = {
    // Linux console
    {"\x1b[[A", kF1, 0},
    {"\x1b[[B", kF2, 0},
    {"\x1b[[C", kF3, 0},
    {"\x1b[[D", kF4, 0},
    {"\x1b[[E", Ext(0x3F), 0},
    // rxvt: Shift+arrows, Ctrl+arrows
    {"\x1b[a", kUp, kShiftLeft},
    {"\x1b[b", kDown, kShiftLeft},
    {"\x1b[c", kRight, kShiftLeft},
    {"\x1b[d", kLeft, kShiftLeft},
    {"\x1bOa", kCtrlUp, kShiftCtrl},
    {"\x1bOb", kCtrlDown, kShiftCtrl},
    {"\x1bOc", kCtrlRight, kShiftCtrl},
    {"\x1bOd", kCtrlLeft, kShiftCtrl},
    // Shift+Tab
    {"\x1b[Z", kShiftTab, kShiftLeft},
    // keypad in application mode
    {"\x1bOM", kEnter, 0},
    {"\x1bOj", '*', 0},
    {"\x1bOk", '+', 0},
    {"\x1bOl", ',', 0},
    {"\x1bOm", '-', 0},
    {"\x1bOn", '.', 0},
    {"\x1bOo", '/', 0},
    {"\x1bOp", '0', 0},
    {"\x1bOq", '1', 0},
    {"\x1bOr", '2', 0},
    {"\x1bOs", '3', 0},
    {"\x1bOt", '4', 0},
    {"\x1bOu", '5', 0},
    {"\x1bOv", '6', 0},
    {"\x1bOw", '7', 0},
    {"\x1bOx", '8', 0},
    {"\x1bOy", '9', 0},
};

// Keys named by a final letter: CSI X, CSI 1;m X and SS3 X.
struct LetterKey {
  char final;
  Key key;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', kUp},   {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome},
    {'F', kEnd},  {'P', kF1},   {'Q', kF2},    {'R', kF3},   {'S', kF4},
};

// Keys named by a number: CSI n ~ and CSI n;m ~ (xterm, VTE, tmux, the Linux
// console), and rxvt's CSI n ^ (Ctrl), CSI n $ (Shift), CSI n @ (both).
// Several terminals send Shift+F1 as 23 (rxvt) or 25 (Linux console); F11
// and F13 of other terminals share those numbers and are not used here.
struct NumberKey {
  int number;
  Key key;
  uint8_t shift;  // shift bits implied by the number itself
};
constexpr NumberKey kNumberKeys[] = {
    {1, kHome, 0},         {2, kIns, 0},          {3, kDel, 0},          {4, kEnd, 0},
    {5, kPgUp, 0},         {6, kPgDn, 0},         {7, kHome, 0},         {8, kEnd, 0},
    {11, kF1, 0},          {12, kF2, 0},          {13, kF3, 0},          {14, kF4, 0},
    {15, Ext(0x3F), 0},    {17, Ext(0x40), 0},    {18, Ext(0x41), 0},    {19, Ext(0x42), 0},
    {20, Ext(0x43), 0},    {21, Ext(0x44), 0},    {23, kShiftF1, kShiftLeft},
    {24, kF12, 0},         {25, kShiftF1, kShiftLeft}, {26, Ext(0x55), kShiftLeft},
    {28, Ext(0x56), kShiftLeft}, {29, Ext(0x57), kShiftLeft}, {31, Ext(0x58), kShiftLeft},
    {32, Ext(0x59), kShiftLeft}, {33, Ext(0x5A), kShiftLeft}, {34, Ext(0x5B), kShiftLeft},
};

// Shift bits for the xterm modifier parameter m (m - 1: 1 Shift, 2 Alt, 4 Ctrl).
uint8_t ModifierBits(int m) {
  if (m < 2) return 0;
  const int bits = m - 1;
  uint8_t s = 0;
  if (bits & 1) s |= kShiftLeft;
  if (bits & 2) s |= kShiftAlt;
  if (bits & 4) s |= kShiftCtrl;
  return s;
}

// The PC key for a plain key pressed with the given shift bits.
Key ApplyModifiers(Key key, uint8_t shift) {
  for (int n = 0; n < 12; ++n) {
    if (kFunctionKeys[n].plain != key) continue;
    if (shift & kShiftCtrl) return kFunctionKeys[n].ctrl;
    if (shift & kShiftAlt) return kFunctionKeys[n].alt;
    if (shift & kShiftLeft) return kFunctionKeys[n].shift;
    return key;
  }
  if (shift & kShiftCtrl) {
    for (const CtrlForm& f : kCtrlForms) {
      if (f.plain == key) return f.ctrl;
    }
  }
  return key;  // Shift+Ins and the like: the key, with the shift bits beside it
}

InputEvent KeyEvent(Key key, uint8_t shift) {
  InputEvent ev;
  ev.type = InputEvent::Type::kKey;
  ev.key = key;
  ev.shift = shift;
  return ev;
}

// One mouse report: button word b (bits 0-1 button or 3 = release, 2 Shift,
// 3 Alt, 4 Ctrl, 5 motion, 6 wheel), cell x/y from 1.
InputEvent MouseEvent(int b, int x, int y, bool release) {
  InputEvent ev;
  if (b & (64 | 128)) return ev;  // wheel and extra buttons: ignored
  ev.col = x < 1 ? 1 : x;
  ev.row = y < 1 ? 1 : y;
  if (b & 4) ev.shift |= kShiftLeft;
  if (b & 8) ev.shift |= kShiftAlt;
  if (b & 16) ev.shift |= kShiftCtrl;
  if (b & 32) {
    ev.type = InputEvent::Type::kMouseMove;
    return ev;
  }
  const int button = b & 3;
  if (release || button == 3) return InputEvent{};  // releases carry nothing here
  ev.type = InputEvent::Type::kMousePress;
  ev.button = button == 0 ? MouseButton::kButtonLeft
                          : button == 1 ? MouseButton::kButtonMiddle : MouseButton::kButtonRight;
  return ev;
}

// Splits "12;5" into numbers; false when something other than digits and ';'
// is there. An empty field counts as 0 (the terminal's default).
bool ParseParams(std::string_view p, int* values, int max_values, int* count) {
  *count = 0;
  if (p.empty()) return true;
  int v = 0;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      if (v > 100000) return false;
      v = v * 10 + (c - '0');
    } else if (c == ';') {
      if (*count >= max_values) return false;
      values[(*count)++] = v;
      v = 0;
    } else {
      return false;
    }
  }
  if (*count >= max_values) return false;
  values[(*count)++] = v;
  return true;
}

}  // namespace

InputEvent DecodeSequence(std::string_view seq) {
  if (seq.size() < 2 || static_cast<uint8_t>(seq[0]) != kEscByte) return {};
  for (const FixedSequence& f : kFixedSequences) {
    if (seq == f.bytes) return KeyEvent(f.key, f.shift);
  }
  const char intro = seq[1];
  if (intro != '[' && intro != 'O') return {};
  if (seq.size() < 3) return {};

  // X10 mouse report: CSI M, then button, column and row, each plus 32.
  if (intro == '[' && seq[2] == 'M' && seq.size() == 6) {
    const int b = static_cast<uint8_t>(seq[3]) - 32;
    const int x = static_cast<uint8_t>(seq[4]) - 32;
    const int y = static_cast<uint8_t>(seq[5]) - 32;
    if (b < 0 || x < 1 || y < 1) return {};
    return MouseEvent(b, x, y, false);
  }

  const char final = seq.back();
  std::string_view params = seq.substr(2, seq.size() - 3);

  // SGR mouse report: CSI < b ; x ; y M (press, motion) or m (release).
  if (intro == '[' && !params.empty() && params[0] == '<') {
    if (final != 'M' && final != 'm') return {};
    int v[3];
    int n = 0;
    if (!ParseParams(params.substr(1), v, 3, &n) || n != 3) return {};
    return MouseEvent(v[0], v[1], v[2], final == 'm');
  }

  int v[2] = {0, 0};
  int n = 0;
  if (!ParseParams(params, v, 2, &n)) return {};

  // Keys named by a letter. SS3 may carry an old-style modifier digit.
  for (const LetterKey& lk : kLetterKeys) {
    if (lk.final != final) continue;
    int modifier = 1;
    if (intro == '[') {
      if (n == 2 && v[0] == 1) {
        modifier = v[1];
      } else if (n != 0) {
        return {};
      }
    } else {
      if (n == 1) {
        modifier = v[0];
      } else if (n != 0) {
        return {};
      }
    }
    const uint8_t shift = ModifierBits(modifier);
    return KeyEvent(ApplyModifiers(lk.key, shift), shift);
  }

  // Keys named by a number.
  if (intro == '[' && n >= 1 &&
      (final == '~' || final == '^' || final == '$' || final == '@')) {
    uint8_t shift = 0;
    if (n == 2) {
      if (final != '~') return {};
      shift = ModifierBits(v[1]);
    }
    if (final == '^') shift |= kShiftCtrl;
    if (final == '$') shift |= kShiftLeft;
    if (final == '@') shift |= kShiftCtrl | kShiftLeft;
    for (const NumberKey& nk : kNumberKeys) {
      if (nk.number != v[0]) continue;
      if (nk.shift != 0) {
        // The number already names a shifted key; further modifiers are not known.
        if (shift != 0) return {};
        return KeyEvent(nk.key, nk.shift);
      }
      return KeyEvent(ApplyModifiers(nk.key, shift), shift);
    }
  }
  return {};
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<InputEvent>* out) {
  for (char c : bytes) FeedByte(static_cast<uint8_t>(c), out);
}

void KeyDecoder::Flush(std::vector<InputEvent>* out) {
  if (pending_.empty()) return;
  if (pending_.size() == 1 && static_cast<uint8_t>(pending_[0]) == kEscByte) {
    out->push_back(KeyEvent(kEsc, 0));
    pending_.clear();
    return;
  }
  Drop();
}

void KeyDecoder::Drop() {
  dropped_ += static_cast<long>(pending_.size());
  pending_.clear();
  utf8_need_ = 0;
}

void KeyDecoder::FeedByte(uint8_t b, std::vector<InputEvent>* out) {
  if (pending_.empty()) {
    PlainByte(b, out);
    return;
  }
  if (static_cast<uint8_t>(pending_[0]) != kEscByte) {
    // Inside a UTF-8 character.
    if ((b & 0xC0) != 0x80) {
      Drop();
      PlainByte(b, out);
      return;
    }
    pending_.push_back(static_cast<char>(b));
    if (--utf8_need_ == 0) FinishUtf8(out);
    return;
  }
  if (pending_.size() == 1 && b != '[' && b != 'O') {
    // Esc followed by something that starts no sequence: the Esc key, then
    // the byte as typed.
    pending_.clear();
    out->push_back(KeyEvent(kEsc, 0));
    PlainByte(b, out);
    return;
  }
  pending_.push_back(static_cast<char>(b));
  switch (ScanEscape()) {
    case Scan::kIncomplete:
      return;
    case Scan::kComplete:
      FinishEscape(out);
      return;
    case Scan::kBroken:
      // The byte that broke the grammar belongs to no sequence; everything
      // before it is dropped and the byte is read afresh.
      pending_.pop_back();
      Drop();
      PlainByte(b, out);
      return;
  }
}

void KeyDecoder::PlainByte(uint8_t b, std::vector<InputEvent>* out) {
  if (b == kEscByte) {
    pending_.assign(1, static_cast<char>(b));
    return;
  }
  if (b == 0x7F || b == 0x08) {
    out->push_back(KeyEvent(kBackspace, 0));
    return;
  }
  if (b == 0x00) {
    ++dropped_;
    return;
  }
  if (b < 0x80) {
    out->push_back(KeyEvent(b, 0));
    return;
  }
  // Lead byte of a UTF-8 character.
  if (b >= 0xC2 && b <= 0xDF) {
    utf8_need_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    utf8_need_ = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    utf8_need_ = 3;
  } else {
    ++dropped_;
    return;
  }
  pending_.assign(1, static_cast<char>(b));
}

KeyDecoder::Scan KeyDecoder::ScanEscape() const {
  const std::string& p = pending_;
  const size_t n = p.size();
  if (n > kMaxSequence) return Scan::kBroken;
  if (n < 3) return Scan::kIncomplete;  // "\E[" or "\EO"
  const uint8_t last = static_cast<uint8_t>(p[n - 1]);
  if (p[1] == 'O') {
    if (last >= 0x30 && last <= 0x3F) return Scan::kIncomplete;
    if (last >= 0x40 && last <= 0x7E) return Scan::kComplete;
    return Scan::kBroken;
  }
  // CSI.
  if (p[2] == '[') {  // Linux console function keys: CSI [ letter
    if (n == 3) return Scan::kIncomplete;
    return last >= 0x40 && last <= 0x7E ? Scan::kComplete : Scan::kBroken;
  }
  if (p[2] == 'M') {  // X10 mouse report: three raw bytes follow
    return n == 6 ? Scan::kComplete : Scan::kIncomplete;
  }
  if (last >= 0x40 && last <= 0x7E) return Scan::kComplete;
  if (last == '$') return Scan::kComplete;  // rxvt's Shift forms end in '$'
  if (last >= 0x20 && last <= 0x3F) return Scan::kIncomplete;
  return Scan::kBroken;
}

void KeyDecoder::FinishEscape(std::vector<InputEvent>* out) {
  InputEvent ev = DecodeSequence(pending_);
  if (ev.type == InputEvent::Type::kNone) {
    // Mouse releases and wheel turns are known and carry nothing; other
    // unknown sequences are counted as dropped.
    const bool mouse = pending_.size() >= 3 && pending_[1] == '[' &&
                       (pending_[2] == 'M' || pending_[2] == '<');
    if (!mouse) dropped_ += static_cast<long>(pending_.size());
  } else {
    out->push_back(ev);
  }
  pending_.clear();
}

void KeyDecoder::FinishUtf8(std::vector<InputEvent>* out) {
  const auto* u = reinterpret_cast<const uint8_t*>(pending_.data());
  char32_t cp = 0;
  bool valid = true;
  switch (pending_.size()) {
    case 2:
      cp = (u[0] & 0x1F) << 6 | (u[1] & 0x3F);
      break;
    case 3:
      cp = (u[0] & 0x0F) << 12 | (u[1] & 0x3F) << 6 | (u[2] & 0x3F);
      valid = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
      break;
    case 4:
      cp = (u[0] & 0x07) << 18 | (u[1] & 0x3F) << 12 | (u[2] & 0x3F) << 6 | (u[3] & 0x3F);
      valid = cp >= 0x10000 && cp <= 0x10FFFF;
      break;
    default:
      valid = false;
  }
  // Only characters of the upper half become keys: the PC's graphic symbols
  // of the control range (→ is 1Ah, ^Z) would otherwise arrive as control keys.
  const uint8_t byte = valid ? Cp437FromCodePoint(cp) : 0;
  if (byte >= 0x80) {
    out->push_back(KeyEvent(byte, 0));
    pending_.clear();
    utf8_need_ = 0;
  } else {
    Drop();
  }
}

}  // namespace ui
