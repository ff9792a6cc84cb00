// The configuration values and start-up steps of the configuration that the
// main screen uses, in one place.
#pragma once

#include <cstdint>
#include <string>

#include "directory/directory_file.h"

namespace screen {

int ComPort();  // 0 TSR, 1-4 COM1-COM4, 5 offline
int HotKeyColor();
bool SoundOn();
int FirmwareVersion();
bool HiResOn();
int MouseSensitivity();
std::string CurrencyText();                // CP437
std::string SubscriberName(uint8_t slot);  // CP437
std::string PbxNameText();                 // CP437
std::string FormExtension();               // CP437, the invoice forms' pattern
// What the directory files follow of the configuration (PBX type, sound).
directory::DirectorySettings DirectoryFileSettings();

bool ConfigChanged();
bool FirstStart();
void ClearFirstStart();

// Command-line switches.
bool GoRtsOption();
bool KitOnlyOption();
bool UseFifo();

// Start-up and shutdown steps.
void InitConfigState();  // subscriber table and the other start values
void ParseCommandLine(int argc, char** argv);
void LoadConfig();
void SaveConfig();

}  // namespace screen
