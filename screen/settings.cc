/*
 * Passes the main screen's questions and start-up steps on to the configuration module and keeps
 * no state of its own, so each getter reads the current value at the time of the call.
 */
#include "screen/settings.h"

#include "config/command_line.h"
#include "config/config.h"
#include "config/config_file.h"
#include "screen/filter_bounds.h"

namespace screen {

// The port in use comes from the working values, not the record; saving copies it back into the
// record.
int ComPort() { return config::Working().active_port; }
int HotKeyColor() { return config::Working().hot_key_color; }
bool SoundOn() { return config::Cfg().Sound; }
directory::DirectorySettings DirectoryFileSettings() {
  return {config::Cfg().PbxType, config::Cfg().Sound};
}
int FirmwareVersion() { return config::Cfg().FirmwareVersion; }
bool HiResOn() { return config::Cfg().HiRes; }
int MouseSensitivity() { return config::Cfg().MouseSensitivity; }
std::string CurrencyText() { return config::Cfg().Currency.str(); }
std::string SubscriberName(uint8_t slot) { return config::Subscribers()[slot].Name.str(); }
std::string PbxNameText() { return config::Working().PbxName; }
std::string FormExtension() { return "*.FRM"; }

bool ConfigChanged() { return config::ConfigChanged; }
bool FirstStart() { return config::FirstStart; }
void ClearFirstStart() { config::FirstStart = false; }

// Inverted: with RtsControl set this returns false.
bool GoRtsOption() { return !config::Options().RtsControl; }
bool KitOnlyOption() { return config::Options().KitOnly; }
bool UseFifo() { return config::Options().UseFifo; }

void InitConfigState() {
  config::ResetConfig();
  config::ResetOptions();
  config::InitSubscriberTable();
  // Must be in place before LoadConfig, which hands the record's filter fields over through this
  // link; SaveConfig collects them the same way.
  RegisterFilterLink();
}
void ParseCommandLine(int argc, char** argv) { config::ParseCommandLine(argc, argv); }
void LoadConfig() { config::LoadConfig(); }
void SaveConfig() { config::SaveConfig(); }

}  // namespace screen
