#include "screen/settings.h"

#include <cstdio>

namespace screen {
namespace {
bool g_first_start = false;
}  // namespace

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
std::string FormExtension() { return "*.FRM"; }

bool ConfigChanged() { return false; }
bool FirstStart() { return g_first_start; }
void ClearFirstStart() { g_first_start = false; }

bool GoRtsOption() { return false; }
bool KitOnlyOption() { return false; }
bool UseFifo() { return true; }

void InitConfigState() {}
void ParseCommandLine(int, char**) {}
void LoadConfig() {}
void SaveConfig() {}

}  // namespace screen
