// The settings record of DIREZAR.DAT (one global Config), the in-memory
// SubscriberTable, the change flags, and the working values that other
// modules take from the record. The file itself is read and written by
// config/config_file.h; this header holds the layout and its codec.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/real48.h"

namespace config {

// A stored string[N]: one length byte and N bytes of CP437. The bytes behind
// the length are kept as read, so a record decoded and encoded again gives
// back the same bytes.
template <size_t N>
struct PascalString {
  static constexpr size_t kCapacity = N;
  static constexpr size_t kEncodedLength = N + 1;

  uint8_t length = 0;             // as stored; may exceed N in a damaged file
  std::array<uint8_t, N> chars{};

  // The text: the first min(length, N) bytes.
  std::string str() const {
    size_t n = length < N ? length : N;
    return std::string(reinterpret_cast<const char*>(chars.data()), n);
  }
  // Stores the first N bytes of "text"; the bytes behind them stay.
  void Set(std::string_view text) {
    size_t n = text.size() < N ? text.size() : N;
    length = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) chars[i] = static_cast<uint8_t>(text[i]);
  }
  void EncodeTo(uint8_t* dst) const {
    dst[0] = length;
    for (size_t i = 0; i < N; ++i) dst[1 + i] = chars[i];
  }
  void DecodeFrom(const uint8_t* src) {
    length = src[0];
    for (size_t i = 0; i < N; ++i) chars[i] = src[1 + i];
  }
  bool operator==(std::string_view text) const { return str() == text; }
  bool operator==(const PascalString&) const = default;
};

constexpr int kProjectCount = 25;       // projects 1-25
constexpr int kEntryProjectCells = 401; // cells 0-400, cell k for directory entry k
constexpr int kStoredSubscribers = 100; // subscriber indexes 0-99 are kept in the file
constexpr int kSubscriberSlots = 256;   // the SubscriberTable
constexpr int kGroupCount = 3;          // Gr1-Gr3
constexpr int kGroupMembers = 8;

// Subscriber indexes with a fixed meaning.
constexpr uint8_t kSubscriberNone = 0;
constexpr uint8_t kFirstGroup = 1;        // 1-3: Gr1-Gr3
constexpr uint8_t kCatchAllSubscriber = 5; // "iS0": calls without a valid extension
constexpr uint8_t kFirstExtension = 10;   // 10-99: extensions of the PBX
constexpr uint8_t kLastExtension = 99;
constexpr uint8_t kProjectBase = 100;     // 101-125: project (index - 100)
constexpr uint8_t kNoExtension = 255;     // "-----"

// Values of ComPort. DO NOT CHANGE: they are stored in DIREZAR.DAT.
constexpr uint8_t kPortTsr = 0;      // the PBX maker's resident receiver leaves log files
constexpr uint8_t kPortOffline = 5;  // 1-4 are COM1-COM4

// Project (37 bytes):
//
// OFFSET SIZE FIELD  DESCRIPTION
//      0   31 Name   string[30]; default "Projekt " and the number ("Projekt 7")
//     31    6 Rate   Real48, price per unit of the project's calls; default 0.121
struct Project {
  static constexpr size_t kEncodedLength = 37;
  PascalString<30> Name;
  records::Real48 Rate;
};

// SubscriberEntry (7 bytes):
//
// OFFSET SIZE FIELD  DESCRIPTION
//      0    1 Known  flag: the extension occurred in loaded records (always
//                    1 for groups and projects)
//      1    6 Name   string[5], the short name shown for the subscriber index
struct SubscriberEntry {
  static constexpr size_t kEncodedLength = 7;
  bool Known = false;
  PascalString<5> Name;
};

// The settings record, 2715 bytes in memory and in DIREZAR.DAT. Numbers are
// little-endian; flags are one byte (0 off, anything else on; written as 0/1);
// Real48 as in records/real48.h. Reserved bytes are written back as read.
//
// OFFSET SIZE FIELD             DEFAULT  DESCRIPTION
//      0    3 (reserved)        0
//      3    1 ShowOutgoing      1        display filter: kinds 'G' and 'A' shown
//      4    1 ShowIncoming      1        display filter: kind 'K' shown
//      5    1 ShowTransferred   1        display filter: kind 'V' shown
//      6    1 DateFromActive    0        display filter: from-date limit in force
//      7    1 DateFromDay       0        1-31
//      8    1 DateFromMonth     0        1-12
//      9    1 DateFromYear      0        stored year byte (97 = 1997, see records/years.h)
//     10    1 MouseSensitivity  3        mouse speed for both axes (0 = driver default 8)
//     11    1 ComPort           5        0 TSR, 1-4 COM1-COM4, 5 offline
//     12    1 ComIrq            9        3, 4, 5, 7, 9, 10, 11, 12 or 15
//     13    1 (reserved)        0
//     14    1 HiRes             1        high-resolution text mode (43/50 rows) at start-up
//     15    1 Sound             1        beeps of queries, hints and messages
//     16    1 MainTextColor     14       main screen text colour 0-15
//     17    1 MainBackColor     1        main screen background colour
//     18    1 HotKeyColor       12       colour of hot-key letters
//     19    1 FileTextColor     14       file selection window text colour
//     20    1 FileBackColor     6        file selection window background colour
//     21    1 FastCpu           1        animated window styles allowed
//     22    1 PrinterPort       1        1 LPT1, 2 LPT2, 3 the file DIREZAR.PRN
//     23    1 NumberAssignment  1        numbers of directory entries shown as names
//     24    3 Currency          "DM"     string[2]
//     27    6 PricePerUnit      0.121    Real48 (7D 87 16 D9 CE 77)
//     33    1 SubscriberFilter  0        0 all, 1-3 group, 101-125 project, else one index
//     34   24 Groups            0        3 x 8 member indexes (Gr1 34-41, Gr2 42-49, Gr3 50-57);
//                                        0 empty, 10-99 extension, 101-125 project
//     58    1 (reserved)        0
//     59    1 PbxType           0        0 Velanox 18x, 1 Quoris, 2 Tandemix, 3 ISDN 200x
//     60   23 (reserved)        0
//     83    1 PageLength        60       printer lines per page
//     84  925 Projects                   25 x Project, projects 1-25 in order
//   1009  401 EntryProject      0        cell k (1-400): project 1-25 of directory entry k
//                                        (0 none); cell 0 has no meaning
//   1410  700 Subscribers                100 x SubscriberEntry, indexes 0-99
//   2110  600 Factors           1.0      100 x Real48 (81 00 00 00 00 00), indexes 0-99
//   2710    1 FirmwareVersion   2        PBX firmware generation 1 or 2
//   2711    2 BaudRate          9600     2400, 4800 or 9600
//   2713    1 ReceptionLog      0        0 off, 1 dBase, 2 text
//   2714    1 Checksum                   makes the byte sum of the record 0 modulo 256
//
// A value-initialised Config is all zero bytes (the state before anything is
// loaded); DefaultConfig() gives the record with every default.
struct Config {
  static constexpr size_t kEncodedLength = 2715;

  std::array<uint8_t, 3> Reserved0{};
  bool ShowOutgoing = false;
  bool ShowIncoming = false;
  bool ShowTransferred = false;
  bool DateFromActive = false;
  uint8_t DateFromDay = 0;
  uint8_t DateFromMonth = 0;
  uint8_t DateFromYear = 0;
  uint8_t MouseSensitivity = 0;
  uint8_t ComPort = 0;
  uint8_t ComIrq = 0;
  uint8_t Reserved13 = 0;
  bool HiRes = false;
  bool Sound = false;
  uint8_t MainTextColor = 0;
  uint8_t MainBackColor = 0;
  uint8_t HotKeyColor = 0;
  uint8_t FileTextColor = 0;
  uint8_t FileBackColor = 0;
  bool FastCpu = false;
  uint8_t PrinterPort = 0;
  bool NumberAssignment = false;
  PascalString<2> Currency;
  records::Real48 PricePerUnit;
  uint8_t SubscriberFilter = 0;
  // Groups[g - 1][m] is member m (0-7) of group g.
  std::array<std::array<uint8_t, kGroupMembers>, kGroupCount> Groups{};
  uint8_t Reserved58 = 0;
  uint8_t PbxType = 0;
  std::array<uint8_t, 23> Reserved60{};
  uint8_t PageLength = 0;
  // Projects[p - 1] is project p.
  std::array<Project, kProjectCount> Projects{};
  std::array<uint8_t, kEntryProjectCells> EntryProject{};
  std::array<SubscriberEntry, kStoredSubscribers> Subscribers{};
  std::array<records::Real48, kStoredSubscribers> Factors{};
  uint8_t FirmwareVersion = 0;
  uint16_t BaudRate = 0;
  uint8_t ReceptionLog = 0;
  uint8_t Checksum = 0;

  // Writes exactly kEncodedLength bytes.
  void EncodeTo(uint8_t* dst) const;
  // Reads kEncodedLength bytes; every byte pattern is accepted (the checksum
  // is the caller's business).
  void DecodeFrom(const uint8_t* src);
};

// Offsets of the fields inside the encoded record.
namespace offset {
constexpr size_t kShowOutgoing = 3, kShowIncoming = 4, kShowTransferred = 5;
constexpr size_t kDateFromActive = 6, kDateFromDay = 7, kDateFromMonth = 8, kDateFromYear = 9;
constexpr size_t kMouseSensitivity = 10, kComPort = 11, kComIrq = 12;
constexpr size_t kHiRes = 14, kSound = 15;
constexpr size_t kMainTextColor = 16, kMainBackColor = 17, kHotKeyColor = 18;
constexpr size_t kFileTextColor = 19, kFileBackColor = 20, kFastCpu = 21;
constexpr size_t kPrinterPort = 22, kNumberAssignment = 23;
constexpr size_t kCurrency = 24, kPricePerUnit = 27, kSubscriberFilter = 33;
constexpr size_t kGroups = 34, kReserved58 = 58, kPbxType = 59, kPageLength = 83;
constexpr size_t kProjects = 84, kEntryProject = 1009, kSubscribers = 1410;
constexpr size_t kFactors = 2110, kFirmwareVersion = 2710, kBaudRate = 2711;
constexpr size_t kReceptionLog = 2713, kChecksum = 2714;
}  // namespace offset

// The record with every default; Subscribers hold the start values of the
// SubscriberTable (see InitSubscriberTable).
Config DefaultConfig();

// The one Config of the program. It starts as DefaultConfig().
Config& Cfg();
// Tests: Cfg() = DefaultConfig(), ConfigChanged and FirstStart off, the
// working values and the SubscriberTable at their start values.
void ResetConfig();

// Set by every change the file must keep (editors, filter menu, first start);
// the quit dialog offers to save only when it is set.
extern bool ConfigChanged;
// Set by the first-start path; cleared when the configuration screen opens.
// While set, the command loop opens the configuration screen by itself.
extern bool FirstStart;

// Sets Checksum so that the byte sum of the encoded record is 0 modulo 256.
void ConfigChecksum(Config& config);
inline void ConfigChecksum() { ConfigChecksum(Cfg()); }
// The byte sum modulo 256 of n bytes.
uint8_t ByteSum(const uint8_t* bytes, size_t n);

// --- SubscriberTable ----------------------------------------------------------
// 256 slots indexed by the subscriber index of records, groups and filters.
// Only slots 0-99 are kept in the file (Config::Subscribers); their factor is
// Config::Factors[i].
struct SubscriberTable {
  std::array<SubscriberEntry, kSubscriberSlots> slots{};
  SubscriberEntry& operator[](size_t i) { return slots[i]; }
  const SubscriberEntry& operator[](size_t i) const { return slots[i]; }
};
SubscriberTable& Subscribers();
// The start values: every slot i Known 0 and Name i right-aligned in three
// characters (" 12"); 101-125 "P01".."P25" and 1-3 "Gr1".."Gr3" with Known 1;
// 5 "iS0" (Known 0); 255 "-----".
SubscriberTable StartSubscriberTable();
// Subscribers() = StartSubscriberTable(); runs once at start-up, before LoadConfig.
void InitSubscriberTable();

// --- Working values -------------------------------------------------------------
// Values that other modules use while the program runs and that the file only
// stores. LoadConfig sets them (with the ui colours, the animated-windows flag
// and the sound switch in ui::Ui()); SaveConfig takes the port and the IRQ back.
struct WorkingValues {
  uint8_t active_port = kPortOffline;  // the port the serial link serves (ComPort values)
  uint8_t active_irq = 9;
  uint8_t hot_key_color = 12;          // hot-key letters of the menu bar and key hints
  std::string printer_device = "LPT";  // string[12]; "LPT" (+ the port number when opened) or "DIREZAR.PRN"
  std::string PbxName = "Velanox";     // string[10]
};
WorkingValues& Working();

// "Velanox", "Quoris", "Tandemix", "ISDN 200x" for 0-3; "Velanox" otherwise.
std::string PbxNameOf(uint8_t pbx_type);
// "LPT" for 1 and 2, "DIREZAR.PRN" for 3, "" for any other value.
std::string PrinterDeviceOf(uint8_t printer_port);

// The display filter belongs to the main screen; it registers how its kept
// fields (ShowOutgoing ... DateFromYear) are taken from the record after
// loading and given back before saving. Without a link nothing is copied.
// from_config must also switch the filter's to-date and time limits off.
struct FilterLink {
  void (*from_config)(const Config& config) = nullptr;
  void (*to_config)(Config& config) = nullptr;
};
void SetFilterLink(const FilterLink& link);
const FilterLink& GetFilterLink();

}  // namespace config
