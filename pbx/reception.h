// The live reception of the PBX's printer port: the command loop hands every
// line the ring holds to ReceiveLine, which classifies it and acts on it.
// Calls and dump records go to DIREZAR.LOG (synced per record) and are taken
// into the charge file by the loop's log step in the same round; sums,
// notices and the memory-dump header open their windows.
//
// Every call line the PBX sends reaches DIREZAR.LOG exactly once: a record
// that cannot be written stays in memory and is written again before the
// next one, in order.
#pragma once

#include <cstdint>
#include <string>

#include "records/charge_record.h"

namespace pbx {

// Opens the configured port (ComPort 1-4) at the configured speed with RTS
// off. A port that cannot be opened is reported once with its path and
// reason ([7]).
void OpenConfiguredPort();
// Takes the complete lines still in the ring, then drops RTS and closes.
void CloseConfiguredPort();

// Handles every complete line waiting in the ring (at most a bounded number
// per call, so keys are served during a long burst) and reports time-outs,
// over-long lines and line errors. Returns whether it handled anything.
bool ReceivePendingLines();
// The lines already complete in the ring are handled; the rest stays.
// Called at flush points (the RTS dialog, a port change, quitting).
void TakeCompleteLines();
// Acts on one received line (without its line end).
void ReceiveLine(std::string line);
// Milliseconds the command loop may sleep before the reception needs it
// again (0: lines wait; -1: only when bytes arrive).
int ReceptionWaitMs();

// True when the PBX holds CTS up or the user chose to ignore its absence;
// may ask ([9], then "TK-Anlage nicht gefunden, Status ignorieren").
// "*asked" (when given) is set when the user had to be asked: the first
// redraw's RTS dialog is then no longer needed.
bool PbxReady(int port, bool* asked = nullptr);

// The "RTS - Control" dialog: RTS off, the user is sent back to the PBX's
// printer port, then the port is flushed and RTS goes on again.
void RtsControl();

// Appends the record to DIREZAR.LOG behind its last whole record and syncs
// it. On failure the record is kept in memory (reported once) and written
// before the next one. Returns whether everything pending is on disk.
bool AppendToLiveLog(const records::ChargeRecord& record);
// Records waiting in memory for DIREZAR.LOG.
size_t PendingLogRecords();
// Tries once more to write what waits (the loop calls it every round).
bool FlushPendingLog();

// Test hook: the next "count" syncs of DIREZAR.LOG fail as a failing disk
// would (EIO); 0 switches the fault off.
void SetLiveLogSyncFault(int count);

// The last line handled (CP437), for the hints [26] and [27].
const std::string& LastReceivedLine();

// Program start and tests.
void ResetReception();

}  // namespace pbx
