// What the user does with the PBX's extended charge memory: fetch its charge
// records into DIREZAR.LOG, delete them, fetch and delete the caller list,
// download the speed-dial directory, and the return to the printer port's
// line when the menu ends. Each exchange is one dialogue (kit_link.h).
//
// A fetch is all or nothing: the records are collected in memory, and only
// after the memory sent its end frame are they written to DIREZAR.LOG and
// synced; only then is the confirm sent. A failed fetch changes no file, and
// the memory is never told to forget records that are not safe on disk.
//
// Whether the memory heard a confirm cannot be known (its answer may be
// lost), and a memory may keep its records until they are deleted. So a
// fetch leaves what the memory sent in DIREZAR.KIT (its 23-byte items in the
// order they came), synced before the confirm; the next fetch leaves out the
// records at its start that the last one ended with, so no record reaches
// the charge file twice. A delete in the memory removes DIREZAR.KIT.
#pragma once

#include <string>

namespace pbx {

// The memory sends no year: records get the year of the menu's opening, or
// the year before for months after the current one. Years since 1900.
struct MemoryDate {
  int CurrentYear = 126;
  int CurrentMonth = 1;
};
MemoryDate& KitDate();
// From the console's clock (the menu calls it when it opens).
void RefreshKitDate();

// The most charge records and callers the memory holds.
constexpr int kMaxChargeRecords = 1000;

// What the last charge fetch received (above).
inline const std::string kLastFetchFile = "DIREZAR.KIT";

// Fetches the charge records (dialogue 0). With "empty_charge_file" the
// current charge file is emptied once the records are safe in DIREZAR.LOG
// (a failure there: the DOS error box, and the file name is forgotten), and
// the memory's whole contents are taken, known records too.
// Returns the dialogue's status (-1: stopped by a write error, reported).
int FetchChargeRecords(bool empty_charge_file);
// Deletes the charge records in the PBX (dialogue 1).
int DeleteChargeRecords();
// Fetches the caller list (dialogue 2) into Callers(); on failure the list
// keeps what it held. Returns the status.
int FetchCallers();
// Deletes the caller list in the PBX (dialogue 3).
int DeleteCallers();

// True while the last charge fetch of this run failed or its records wait in
// DIREZAR.LOG for the import: deleting the memory now could lose calls.
bool ChargesNotSafe();
// True when the last caller fetch of this run failed.
bool CallersNotSafe();

// "Kurzwahl Download": the 200 speed-dial entries in 25 blocks (dialogue 4).
void DownloadDirectory();

// After a dialogue: the configured speed and RTS on again, the PC counts as
// on the printer port. Nothing while it is still there.
void ReturnToPrinterPortLine();

// Start values (tests).
void ResetExtendedMemory();

}  // namespace pbx
