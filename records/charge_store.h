// The ChargeStore: the records of the current charge file in memory, at most
// 1200 heap nodes in file order, with the list of shown records and their sum.
// Nodes are created only while a charge file is read (records/charge_file.h)
// and are released all together; no node is ever freed or inserted alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "records/charge_record.h"
#include "records/real48.h"

namespace records {

constexpr int MaxRecords = 1200;
constexpr size_t kFileNameMax = 40;  // a created FileName is cut to a string[40]

// Values of a node's Mark. DO NOT CHANGE: the list colours and the deletion of
// marked records read them.
enum NodeMark : uint8_t {
  kMarkNew = 0,     // appended by the latest log import
  kMarkNormal = 1,
  kMarkMarked = 2,  // marked by the user; DeleteMarkedRecords drops it
};

// One heap node, 49 bytes:
//
// OFFSET SIZE FIELD           DESCRIPTION
//      0   46 record          the ChargeRecord bytes as read (see charge_record.h);
//                             only Subscriber is normalised by the reader and
//                             Number gets blanks from the display copy
//     46    1 Mark            NodeMark
//     47    2 DirectoryIndex  1-based directory entry matching Number, 0 for none
//
// Only the first 46 bytes are ever written to a file; Mark and DirectoryIndex
// are rebuilt whenever the file is read.
struct ChargeNode {
  static constexpr size_t kSize = 49;
  uint8_t bytes[kSize];

  uint8_t* Record() { return bytes; }
  const uint8_t* Record() const { return bytes; }

  uint8_t Kind() const { return bytes[1]; }
  uint8_t Subscriber() const { return bytes[2]; }
  uint8_t Minute() const { return bytes[6]; }
  uint8_t Hour() const { return bytes[8]; }
  uint8_t Day() const { return bytes[10]; }
  uint8_t Month() const { return bytes[12]; }
  uint8_t Year() const { return bytes[14]; }  // the stored byte; read it through years.h
  uint8_t DurationHours() const { return bytes[16]; }
  uint8_t DurationMinutes() const { return bytes[17]; }
  uint8_t DurationSeconds() const { return bytes[18]; }
  uint16_t Units() const { return static_cast<uint16_t>(bytes[38] | (bytes[39] << 8)); }
  uint32_t Amount() const {
    return static_cast<uint32_t>(bytes[42]) | (static_cast<uint32_t>(bytes[43]) << 8) |
           (static_cast<uint32_t>(bytes[44]) << 16);
  }
  // The number as text: bytes 22-36 up to the first 0 byte, at most 15.
  std::string Number() const;
  bool IsPrivate() const { return bytes[ChargeRecord::kNumberOffset] == 0; }

  uint8_t Mark() const { return bytes[46]; }
  void SetMark(uint8_t mark) { bytes[46] = mark; }
  uint16_t DirectoryIndex() const { return static_cast<uint16_t>(bytes[47] | (bytes[48] << 8)); }
  void SetDirectoryIndex(uint16_t index) {
    bytes[47] = static_cast<uint8_t>(index);
    bytes[48] = static_cast<uint8_t>(index >> 8);
  }

  ChargeRecord Decoded() const { return ChargeRecord::DecodeFrom(bytes); }
};
static_assert(sizeof(ChargeNode) == ChargeNode::kSize);

// The one store of the program. Indexes are 1-based as everywhere in the
// system: node i is Nodes[i - 1], visible record k is VisibleList[k - 1].
struct ChargeStore {
  ChargeNode* Nodes[MaxRecords] = {};
  uint16_t Count = 0;                     // nodes in use, 0-1200
  uint16_t VisibleList[MaxRecords] = {};  // node indexes (1-based) of the shown records
  uint16_t VisibleCount = 0;
  int32_t NewCount = 0;    // records the latest log import appended; the last NewCount nodes are new
                           // (not cut to 16 bits: a log may hold more than 65,535 records)
  Real48 Total;            // sum of the charges of the shown records of kinds 'G', 'A', 'M'
  std::string FileName;    // current charge file as named on disk, "" for none
};

ChargeStore& Store();
// Test hook and program start: releases every node and puts every field,
// FileName included, back to its start value.
void ResetStore();

// Releases every node and sets Count (and VisibleCount, which would point at
// released nodes) to 0. FileName, NewCount and Total stay.
void ClearStore();

// Allocates the node Count + 1 through the heap-error handler (ui::HeapAlloc),
// copies the 46 record bytes, sets Mark to kMarkNormal and DirectoryIndex to 0,
// and increments Count. Returns nullptr when the store is full or the heap is
// exhausted (the handler has then shown hint [38]); Count stays.
ChargeNode* AppendNode(const uint8_t* record);

// REQUIRES: 1 <= i <= Count.
ChargeNode& NodeAt(int i);
// REQUIRES: 1 <= k <= VisibleCount.
ChargeNode& VisibleNode(int k);

// Count / 12, that is the share of the 1200 slots in percent, in Real48.
Real48 OccupancyPercent();
// OccupancyPercent > 95.0 (from 1141 records on).
bool StoreOverLimit();

// The display copy: every byte of Number before its terminating 0 that is
// below 20h becomes a blank, in the node itself, so the list and printouts
// never carry control characters and a later write of the node keeps the
// blanks. Called when a record is formatted for the list or for printing.
void MakeDisplayCopy(ChargeNode& node);

}  // namespace records
