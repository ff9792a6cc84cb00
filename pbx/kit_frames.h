// The frames of the extended charge memory's protocol on the PBX's
// configuration port: requests, replies, their BSD checksum, the records and
// caller entries inside data replies, and the directory blocks of the
// speed-dial download. Pure codec: no screen, no port.
//
// Frame layout (requests and replies alike), little-endian:
//
// OFFSET SIZE DESCRIPTION
//      0    1 L, total length of the frame counting this byte (4..255)
//      1    1 command code (request) or reply code (reply)
//      2    2 checksum: BSD sum of bytes 4..L-1; 0 in every request but the
//             directory block
//      4  L-4 data
//
// Charge record in a charge-data reply, 23 bytes at 4 + 23 (k-1), k = 1..4:
//
// OFFSET SIZE DESCRIPTION
//      0    3 amount in hundredths, 24-bit
//      3    1 unused
//      4    2 duration in seconds
//      6    1 extension, two BCD digits
//      7    4 month, day, hour, minute (binary)
//     11   12 dialled number, packed BCD high nibble first; ends at the first
//             nibble above 9 or after 15 digits
//
// Caller entry in a caller-data reply, 17 bytes at 4 + 17 (k-1), k = 1..5:
//
// OFFSET SIZE DESCRIPTION
//      0    1 called extension, two BCD digits
//      1    4 month, day, hour, minute
//      5    7 calling number, packed BCD high nibble first; a high nibble
//             above 9 is skipped, a low nibble above 9 ends the number
//     12    5 unused
//
// Directory block, 205 bytes: CD 29, checksum, byte 4 = index of its first
// entry from 0 (0, 8, ... 192), then eight slots of 25 bytes with the digit
// characters of one entry each, zero-filled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "records/charge_record.h"

namespace directory {
struct Directory;
struct CallerEntry;
}

namespace pbx {

constexpr size_t kFrameHeader = 4;
constexpr size_t kFrameBufferSize = 256;  // a length byte counts up to 255
constexpr size_t kWakeUpLength = 255;     // zero bytes, no frame
constexpr size_t kChargeLength = 23;
constexpr int kChargesPerReply = 4;
constexpr size_t kCallerLength = 17;
constexpr int kCallersPerReply = 5;
constexpr size_t kDirectoryBlockLength = 205;
constexpr size_t kDirectorySlotLength = 25;
constexpr int kEntriesPerBlock = 8;
constexpr int kDirectoryBlocks = 25;  // 200 speed-dial entries

// Command codes of requests. DO NOT CHANGE: they are the PBX's.
enum class KitCommand : uint8_t {
  kOpenFirst = 0x62,
  kOpenSecond = 0x6E,
  kOpenThird = 0x61,
  kClose = 0x63,
  kFetchCharges = 0x0D,
  kConfirmCharges = 0x1D,
  kDeleteCharges1 = 0x2D,
  kDeleteCharges2 = 0x3D,
  kFetchCallers = 0x0E,
  kConfirmCallers = 0x1E,
  kDeleteCallers1 = 0x2E,
  kDeleteCallers2 = 0x3E,
  kDirectoryBlock = 0x29,
};

// Reply codes.
enum class KitReply : uint8_t { kAcknowledge = 0x60, kChargeData = 0x0D, kCallerData = 0x0E };

// The exchanges of a dialogue, numbered as the dialogue's steps.
enum class KitStepId : uint8_t {
  kWakeUp = 0,
  kOpenFirst = 1,
  kClose = 2,
  kOpenSecond = 4,
  kFetchCharges = 5,
  kConfirmCharges = 6,
  kOpenThird = 7,
  kDeleteCharges1 = 8,
  kDeleteCharges2 = 9,
  kFetchCallers = 10,
  kConfirmCallers = 11,
  kDeleteCallers1 = 12,
  kDeleteCallers2 = 13,
  kDirectoryBlock = 14,
};

// The 16-bit checksum of the BSD sum utility (sum -r): per byte rotate the
// sum right by one bit, add the byte, keep 16 bits.
uint16_t BsdChecksum(const uint8_t* data, size_t size);
// The checksum of a frame's data bytes 4..L-1 (0 when L <= 4).
// REQUIRES: frame holds at least max(L, 4) bytes.
uint16_t FrameChecksum(const uint8_t* frame);
// True when L <= 4 or bytes 2-3 hold FrameChecksum.
bool ChecksumOk(const uint8_t* frame);

// Model code of the configured PBX type: 0 0x45, 1 0x51, 2 0x42, 3 0x41,
// any other 0x45.
uint8_t ModelCode(uint8_t pbx_type);

// The request bytes of a step (not the wake-up, not the directory block):
// n is the count for the fetches, model the model code for the opens.
std::string RequestFrame(KitStepId step, uint16_t n, uint8_t model);
// The reply a step expects.
KitReply ExpectedReply(KitStepId step);
// The screen text of a step (UTF-8); n for the fetches and the block,
// right-aligned in 4 columns.
std::string StepText(KitStepId step, int n);

// A data reply's shape: L >= 4, the data a whole number of items, at most
// "per_reply" of them. A reply that fails is malformed (its items would be
// read beyond the frame). Returns the item count, or -1.
int DataItemCount(const uint8_t* frame, size_t item_length, int per_reply);

// The year a record or caller entry of "month" gets: the memory sends no
// year, so a month after the current one belongs to the year before.
// Years are years since 1900.
uint8_t MemoryYear(uint8_t month, int current_year, int current_month);

// Charge record k (1..4) of a charge-data reply into *out: false when the
// frame's length byte does not reach its offset. Marker 'A', kind 'M',
// units 0, the year by MemoryYear.
bool DecodeCharge(int k, const uint8_t* reply, int current_year, int current_month,
                  records::ChargeRecord* out);
// Caller entry k (1..5) of a caller-data reply; a subscriber above 99 is 255.
bool DecodeCaller(int k, const uint8_t* reply, int current_year, int current_month,
                  directory::CallerEntry* out);

// The PBX side of the two item codecs (the simulator, tests). The year is not
// sent; digits of the number beyond the field's room are dropped.
void EncodeCharge(const records::ChargeRecord& record, uint8_t* dst);  // 23 bytes
void EncodeCaller(const directory::CallerEntry& entry, uint8_t* dst);             // 17 bytes

// Directory block b (0..24) for entries 8b+1 .. 8b+8 of "dir", checksum set.
std::array<uint8_t, kDirectoryBlockLength> DirectoryBlock(const directory::Directory& dir,
                                                           int b);

}  // namespace pbx
