// The configuration values the main screen reads, in one place.
#pragma once

#include <cstdint>
#include <string>

namespace screen {

int ComPort();            // 0 TSR, 1-4 COM1-COM4, 5 offline
int HotKeyColor();
bool SoundOn();
int FirmwareVersion();
bool HiResOn();
int MouseSensitivity();
std::string CurrencyText();                // CP437
std::string SubscriberName(uint8_t slot);  // CP437
std::string PbxNameText();                 // CP437
bool ConfigChangedFlag();

}  // namespace screen
