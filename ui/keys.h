// DOS key codes as the program reads them. A plain key is its character
// (CP437 byte 1..255); an extended key, which DOS delivers as 0 followed by a
// scan code, is kExtended + scan code.
#pragma once

#include <cstdint>

namespace ui {

using Key = int;

constexpr Key kExtended = 0x100;
constexpr bool IsExtended(Key k) { return k >= kExtended; }
constexpr uint8_t ScanCode(Key k) { return static_cast<uint8_t>(k - kExtended); }
constexpr Key Ext(uint8_t scan) { return kExtended + scan; }

// Character keys.
constexpr Key kCtrlC = 0x03;
constexpr Key kCtrlD = 0x04;
constexpr Key kCtrlE = 0x05;
constexpr Key kBackspace = 0x08;
constexpr Key kTab = 0x09;
constexpr Key kEnter = 0x0D;
constexpr Key kCtrlV = 0x16;
constexpr Key kCtrlZ = 0x1A;
constexpr Key kEsc = 0x1B;

// Extended keys (scan codes of the PC keyboard).
constexpr Key kCtrlDel = Ext(0x06);  // the program's own code for ^Del
constexpr Key kF1 = Ext(0x3B);
constexpr Key kF2 = Ext(0x3C);
constexpr Key kF3 = Ext(0x3D);
constexpr Key kHome = Ext(0x47);
constexpr Key kUp = Ext(0x48);
constexpr Key kPgUp = Ext(0x49);
constexpr Key kLeft = Ext(0x4B);
constexpr Key kRight = Ext(0x4D);
constexpr Key kEnd = Ext(0x4F);
constexpr Key kDown = Ext(0x50);
constexpr Key kPgDn = Ext(0x51);
constexpr Key kIns = Ext(0x52);
constexpr Key kDel = Ext(0x53);
constexpr Key kShiftF1 = Ext(0x54);
constexpr Key kCtrlLeft = Ext(0x73);
constexpr Key kCtrlRight = Ext(0x74);

// Bits of the BIOS keyboard shift state.
constexpr uint8_t kShiftRight = 0x01;
constexpr uint8_t kShiftLeft = 0x02;
constexpr uint8_t kShiftCtrl = 0x04;
constexpr uint8_t kShiftAlt = 0x08;

}  // namespace ui
