#include "screen/settings.h"

#include <cstdio>

namespace screen {

int ComPort() { return 5; }
int HotKeyColor() { return 12; }
bool SoundOn() { return true; }
int FirmwareVersion() { return 2; }
bool HiResOn() { return false; }
int MouseSensitivity() { return 3; }
std::string CurrencyText() { return "DM"; }
std::string SubscriberName(uint8_t slot) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%3u", slot);
  return buf;
}
std::string PbxNameText() { return "Velanox"; }
bool ConfigChangedFlag() { return false; }

}  // namespace screen
