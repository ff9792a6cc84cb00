// DIREZAR.DAT, the file of the settings record (layout in config/config.h):
// loading with the upgrade of older, shorter files, the defaults and the
// first-start path, and saving through a synced temporary file.
#pragma once

#include <string>

#include "config/config.h"

namespace config {

// The file's path; "DIREZAR.DAT" in the working directory unless a test set
// another one.
const std::string& ConfigFilePath();
void SetConfigFilePath(std::string path);

// Reads DIREZAR.DAT into Cfg(), then applies the working values (ui colours,
// animated windows and sound, hot-key colour, port and IRQ, printer device,
// PbxName, the display filter through its link, slots 0-99 of the
// SubscriberTable).
//  - No file, or it cannot be opened: the DOS error box with
//    "Konfig-File DIREZAR.DAT", then LoadConfigDefaults.
//  - An empty file holds no settings at all: treated like a missing one.
//  - 2715 bytes or more: the first 2715 count; a byte sum other than 0 modulo
//    256 shows hint 301 and ends the program with exit code 1
//    (ui::ShutdownScreen); the file stays as it is.
//  - Fewer bytes: an older layout, brought up to date by UpgradeShortRecord
//    without a sum test; ConfigChanged is set, so the quit offers to save it.
//  - A read error: the DOS error box with "DIREZAR.DAT", then LoadConfigDefaults.
// Requires InitSubscriberTable to have run.
void LoadConfig();

// Cfg() = defaults (Subscribers from the start table), ConfigChanged and
// FirstStart on; then the high-resolution mode when HiRes, the program frame
// with version "*.**" and the first-start help.
void LoadConfigDefaults();

// Brings a record of which only the first n bytes (n < 2715) came from the
// file, the rest being 0, up to the current layout. Returns true when the
// caller must show hint 401 (the file predates the firmware setting).
bool UpgradeShortRecord(Config& config, size_t n);

// Clears the screen, takes the working values back (filter, port and IRQ,
// SubscriberTable slots 0-99), sets the checksum and writes DIREZAR.DAT
// anew; then "Konfi-File geschrieben." on row 3, a beep when Sound is on and
// a pause of half a second. On an error the DOS error box names
// "DIREZAR.DAT", the old file is left as it was, and the result is false.
// A read-only DIREZAR.DAT (owner write bit off) is not replaced (code 5).
bool SaveConfig();

// Copies the settings into their working values (step shared by LoadConfig).
void ApplyWorkingValues();

}  // namespace config
