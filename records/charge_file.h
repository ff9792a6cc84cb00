// Charge files (*.GEB) and record log files (*.LOG): plain sequences of 46-byte
// ChargeRecords without header or trailer. One charge file is current (the
// store's FileName); log files are appended to it and deleted (the log
// import). These operations report to the user themselves through the DOS
// error box and the error hints.
//
// A file that is rewritten whole goes to a temporary file in the same
// directory, is synced and renamed over the old one, so a crash or a full
// disk never leaves half a charge file. The log import takes every record of
// a log exactly once, also across a crash at any moment (records/log_import.h);
// one that fails is undone and keeps the log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/charge_store.h"
#include "records/log_import.h"

namespace records {

// Created (empty) when no charge file is current and none can be chosen.
inline const std::string DefaultChargeFile = "VELANOX.GEB";
// Written by the live reception of the printer port.
inline const std::string LiveLogFile = "DIREZAR.LOG";

// SecondsOfYear at which the command loop next looks for log files; 0 means at
// once. The live reception sets it to 0 after each record it appended.
int32_t& LogImportDue();
// Start value: SecondsOfYear + 10 (program initialisation).
void InitLogImportDue();

// When FileName is empty, runs the file selection over "*.GEB": one match is
// taken, several are offered, none (or no choice) leaves FileName empty. The
// choice is cut to 40 characters. Returns whether FileName is set.
bool ChooseChargeFile();

// Reads the current charge file into the store (ClearStore first); with
// "show_progress" writes the progress lines at the cursor. Choosing: as
// ChooseChargeFile; when still no name results, DefaultChargeFile is used and
// created empty when it does not exist. A file that cannot be opened ends the
// program (DOS error box, hint [4], exit code 1). A read error inside the file
// empties the store (DOS error box, hint 221). At most 1200 records are loaded
// (hint [23] once when the 1140th record is read, [24] at the 1200th; the
// reload inside PollNewData shows neither); a heap failure
// stops reading with hints [38] and [30], the records read so far stay. Sets
// the new marks from NewCount and links the directory. Does not rebuild the view.
void LoadChargeFile(bool show_progress);

// Fills DirectoryIndex of every node from the directory.
void LinkDirectory();

// Appends one chosen log file to the current charge file and deletes the log,
// exactly once across a crash (records/log_import.h); first finishes an
// import that a crash interrupted. Sets NewCount to the records taken over.
// When no charge file is current one is chosen, else DefaultChargeFile is
// used (created when missing). On any error the charge file is as it was
// before the import, the log is kept and NewCount is 0. An error is shown
// once: the same error again (an import that keeps failing) shows no box
// until another error comes or an import has succeeded.
void ImportLogFiles(bool show_progress);
// Forgets the import error last shown (tests).
void ForgetShownImportError();

// Start-up, before anything else touches the files: removes the temporary
// files that an interrupted rewrite left in the working directory and
// finishes an interrupted log import. A failure is shown in the DOS error box.
void RecoverAfterCrash();

// When a log file exists: imports it (in the window "Neue Daten" with
// "show_progress"), reloads the store (without the occupancy hints) and
// rebuilds the view; true then. A DOS box it raises closes by itself after
// 15 s (ui::UnattendedBoxes).
bool PollNewData(bool show_progress);
// PollNewData for the live reception: DIREZAR.LOG, when it exists, is taken
// without asking even when other log files wait. "more_waiting", when given,
// tells whether the PBX has sent more meanwhile: the pause after the
// progress lines then ends at once, as it does for a key.
bool PollLiveLog(bool show_progress, bool (*more_waiting)() = nullptr);

// Offers to rewrite the current file without the records marked by the user;
// the store itself is not changed (the caller reloads).
void DeleteMarkedRecords();

// Asks for the name of a new charge file, creates it empty in the working
// directory (upper-case base name + ".GEB") and makes it current.
void CreateChargeFile();

// Rewrites the current charge file with the nodes for which keep(record, node)
// holds, in store order, followed by the records of the file that were not
// loaded into the store (beyond Count), for which keep(record, nullptr) holds.
// Goes through a temporary file, fsync and rename. Returns the DOS result
// (0 on success; the old file is then untouched on failure) and the number of
// records written in "*written". Reports nothing itself.
using KeepRecord = std::function<bool(const uint8_t* record, const ChargeNode* node)>;
int RewriteChargeFile(const KeepRecord& keep, uint32_t* written);

// The records of the current charge file that the store did not load (from
// record Count + 1 on, whole records only), read from the file now, in file
// order. Returns the DOS result; "*tail" is empty then.
int ReadUnloadedRecords(std::vector<uint8_t>* tail);

// Writes "size" bytes as the whole new contents of "path" through a temporary
// file in the same directory (fsync, rename). A path whose existing file is
// read-only (owner write bit clear) is refused with access denied (5).
// Returns the DOS result.
int ReplaceFileContents(const std::string& path, const uint8_t* data, size_t size);

// The name of an existing file that matches "name" without regard to case in
// the directory of "name" (the exact spelling first); "name" itself when none.
std::string ResolveFileName(const std::string& name);

}  // namespace records
