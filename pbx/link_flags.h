// The flags of the PBX link that the reception, the command loop, the info
// line and the extended-memory dialogue share.
#pragma once

namespace pbx {

struct LinkFlags {
  bool PrinterEcho = false;     // every received line is also printed; the info line blinks
  bool MemoryDumpMode = false;  // a memory-dump header was seen: lines beginning with a blank are dump records
  bool OnPrinterPort = true;    // the PC is taken to be cabled to the PBX's printer port
  bool CtsCheck = true;         // PbxReady tests CTS; /NOCTS or a "ignore" answer clears it for the run
};
LinkFlags& Link();
// Start values (program start, tests).
void ResetLinkFlags();

}  // namespace pbx
