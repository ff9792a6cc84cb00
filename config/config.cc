// The settings record: layout codec, defaults, checksum, the SubscriberTable
// and the working values.
#include "config/config.h"

#include <cassert>
#include <cstdio>

#include "records/coding.h"

namespace config {

namespace {

// Holds the program's settings and converts them to and from a byte record of fixed length. Cfg,
// Subscribers and Working hand out references to single shared instances, so a change made through
// one is seen by the other users. EncodeTo and DecodeFrom walk the same sequence of fields, and
// ConfigChecksum relies on EncodeTo to get the bytes it sums. The checksum must be renewed after
// the last change and before the record is encoded for storing; neither codec function does this.
WorkingValues g_working;
FilterLink g_filter_link;

// Built on first use, so other modules may use them during their own static
// initialisation.
Config& TheConfig() {
  static Config config = DefaultConfig();
  return config;
}
SubscriberTable& TheSubscriberTable() {
  static SubscriberTable table = StartSubscriberTable();
  return table;
}

void PutFlag(uint8_t* p, bool on) { *p = on ? 1 : 0; }

}  // namespace

bool ConfigChanged = false;
bool FirstStart = false;

// The order of the statements is the layout of the record. A field that is added, moved or resized
// here needs the same step in DecodeFrom and a matching kEncodedLength, or the fields after it are
// read from the wrong offsets. dst must have room for kEncodedLength bytes, since the assert runs
// only after the writing.
void Config::EncodeTo(uint8_t* dst) const {
  uint8_t* p = dst;
  for (uint8_t b : Reserved0) *p++ = b;
  PutFlag(p++, ShowOutgoing);
  PutFlag(p++, ShowIncoming);
  PutFlag(p++, ShowTransferred);
  PutFlag(p++, DateFromActive);
  *p++ = DateFromDay;
  *p++ = DateFromMonth;
  *p++ = DateFromYear;
  *p++ = MouseSensitivity;
  *p++ = ComPort;
  *p++ = ComIrq;
  *p++ = Reserved13;
  PutFlag(p++, HiRes);
  PutFlag(p++, Sound);
  *p++ = MainTextColor;
  *p++ = MainBackColor;
  *p++ = HotKeyColor;
  *p++ = FileTextColor;
  *p++ = FileBackColor;
  PutFlag(p++, FastCpu);
  *p++ = PrinterPort;
  PutFlag(p++, NumberAssignment);
  Currency.EncodeTo(p);
  p += Currency.kEncodedLength;
  PricePerUnit.EncodeTo(p);
  p += records::Real48::kEncodedLength;
  *p++ = SubscriberFilter;
  for (const auto& group : Groups) {
    for (uint8_t m : group) *p++ = m;
  }
  *p++ = Reserved58;
  *p++ = PbxType;
  for (uint8_t b : Reserved60) *p++ = b;
  *p++ = PageLength;
  for (const Project& project : Projects) {
    project.Name.EncodeTo(p);
    project.Rate.EncodeTo(p + project.Name.kEncodedLength);
    p += Project::kEncodedLength;
  }
  for (uint8_t cell : EntryProject) *p++ = cell;
  for (const SubscriberEntry& entry : Subscribers) {
    PutFlag(p, entry.Known);
    entry.Name.EncodeTo(p + 1);
    p += SubscriberEntry::kEncodedLength;
  }
  for (const records::Real48& factor : Factors) {
    factor.EncodeTo(p);
    p += records::Real48::kEncodedLength;
  }
  *p++ = FirmwareVersion;
  records::EncodeFixed16(p, BaudRate);
  p += 2;
  *p++ = ReceptionLog;
  *p++ = Checksum;
  assert(static_cast<size_t>(p - dst) == kEncodedLength);
}

void Config::DecodeFrom(const uint8_t* src) {
  const uint8_t* p = src;
  for (uint8_t& b : Reserved0) b = *p++;
  // Any non-zero byte counts as true, while PutFlag writes exactly 1. A stored 5 therefore comes
  // back as 1 after decoding and encoding, which changes the byte sum; a check of stored data has
  // to sum the original bytes.
  ShowOutgoing = *p++ != 0;
  ShowIncoming = *p++ != 0;
  ShowTransferred = *p++ != 0;
  DateFromActive = *p++ != 0;
  DateFromDay = *p++;
  DateFromMonth = *p++;
  DateFromYear = *p++;
  MouseSensitivity = *p++;
  ComPort = *p++;
  ComIrq = *p++;
  Reserved13 = *p++;
  HiRes = *p++ != 0;
  Sound = *p++ != 0;
  MainTextColor = *p++;
  MainBackColor = *p++;
  HotKeyColor = *p++;
  FileTextColor = *p++;
  FileBackColor = *p++;
  FastCpu = *p++ != 0;
  PrinterPort = *p++;
  NumberAssignment = *p++ != 0;
  Currency.DecodeFrom(p);
  p += Currency.kEncodedLength;
  PricePerUnit = records::Real48::Decode(p);
  p += records::Real48::kEncodedLength;
  SubscriberFilter = *p++;
  for (auto& group : Groups) {
    for (uint8_t& m : group) m = *p++;
  }
  Reserved58 = *p++;
  PbxType = *p++;
  for (uint8_t& b : Reserved60) b = *p++;
  PageLength = *p++;
  for (Project& project : Projects) {
    project.Name.DecodeFrom(p);
    project.Rate = records::Real48::Decode(p + project.Name.kEncodedLength);
    p += Project::kEncodedLength;
  }
  for (uint8_t& cell : EntryProject) cell = *p++;
  for (SubscriberEntry& entry : Subscribers) {
    entry.Known = *p != 0;
    entry.Name.DecodeFrom(p + 1);
    p += SubscriberEntry::kEncodedLength;
  }
  for (records::Real48& factor : Factors) {
    factor = records::Real48::Decode(p);
    p += records::Real48::kEncodedLength;
  }
  FirmwareVersion = *p++;
  BaudRate = records::DecodeFixed16(p);
  p += 2;
  ReceptionLog = *p++;
  // The stored value is taken over as it is; decoding does not compare it with the bytes.
  Checksum = *p++;
  assert(static_cast<size_t>(p - src) == kEncodedLength);
}

Config DefaultConfig() {
  Config c;
  c.ShowOutgoing = c.ShowIncoming = c.ShowTransferred = true;
  c.MouseSensitivity = 3;
  c.ComPort = kPortOffline;
  c.ComIrq = 9;
  c.HiRes = true;
  c.Sound = true;
  c.MainTextColor = 14;
  c.MainBackColor = 1;
  c.HotKeyColor = 12;
  c.FileTextColor = 14;
  c.FileBackColor = 6;
  c.FastCpu = true;
  c.PrinterPort = 1;
  c.NumberAssignment = true;
  c.Currency.Set("DM");
  const records::Real48 price = records::Real48::FromDouble(0.121);
  c.PricePerUnit = price;
  c.PageLength = 60;
  for (int p = 1; p <= kProjectCount; ++p) {
    c.Projects[p - 1].Name.Set("Projekt " + std::to_string(p));
    c.Projects[p - 1].Rate = price;
  }
  const SubscriberTable start = StartSubscriberTable();
  // The record keeps the first kStoredSubscribers slots, while the start table has
  // kSubscriberSlots. These are copies: later changes to Subscribers() do not reach the record by
  // themselves.
  for (int i = 0; i < kStoredSubscribers; ++i) c.Subscribers[i] = start[i];
  c.Factors.fill(records::Real48::FromDouble(1.0));
  c.FirmwareVersion = 2;
  c.BaudRate = 9600;
  return c;
}

Config& Cfg() { return TheConfig(); }

void ResetConfig() {
  // Assigning into the existing object keeps references obtained from Cfg() valid. The filter link
  // is not part of this reset.
  TheConfig() = DefaultConfig();
  ConfigChanged = false;
  FirstStart = false;
  g_working = WorkingValues{};
  InitSubscriberTable();
}

uint8_t ByteSum(const uint8_t* bytes, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += bytes[i];
  // Reducing to the low byte at the end gives the same result as doing so at each step; a sum of
  // 300 becomes 44.
  return static_cast<uint8_t>(sum & 0xFF);
}

void ConfigChecksum(Config& config) {
  uint8_t bytes[Config::kEncodedLength];
  // The field is part of the encoded bytes, so an old value would enter the sum if it were not
  // cleared first.
  config.Checksum = 0;
  config.EncodeTo(bytes);
  // The value brings the byte sum of the whole record to 0: a sum of 44 gives 212, and 44 + 212 =
  // 256. The outer % 256 covers a sum of 0, where 256 would not fit a byte.
  config.Checksum = static_cast<uint8_t>((256 - ByteSum(bytes, sizeof bytes)) % 256);
}

SubscriberTable& Subscribers() { return TheSubscriberTable(); }

SubscriberTable StartSubscriberTable() {
  SubscriberTable t;
  char text[8];
  // The later steps overwrite parts of this first fill, so it has to run first. Slot 7 gets the
  // name "  7", padded to three characters.
  for (int i = 0; i < kSubscriberSlots; ++i) {
    std::snprintf(text, sizeof text, "%3d", i);
    t[i].Known = false;
    t[i].Name.Set(text);
  }
  for (int i = kProjectBase + 1; i <= kProjectBase + kProjectCount; ++i) {
    // The name takes the last two digits of the slot number, so a slot ending in 07 becomes "P07".
    std::snprintf(text, sizeof text, "P%02d", i % 100);
    t[i].Known = true;
    t[i].Name.Set(text);
  }
  for (int g = 1; g <= kGroupCount; ++g) {
    std::snprintf(text, sizeof text, "Gr%d", g);
    t[g].Known = true;
    t[g].Name.Set(text);
  }
  // These two lines replace names only; Known keeps the value the loops above left.
  t[kCatchAllSubscriber].Name.Set("iS0");
  t[kNoExtension].Name.Set("-----");
  return t;
}

void InitSubscriberTable() { TheSubscriberTable() = StartSubscriberTable(); }

WorkingValues& Working() { return g_working; }

std::string PbxNameOf(uint8_t pbx_type) {
  switch (pbx_type) {
    case 1: return "Quoris";
    case 2: return "Tandemix";
    case 3: return "ISDN 200x";
    default: return "Velanox";
  }
}

std::string PrinterDeviceOf(uint8_t printer_port) {
  switch (printer_port) {
    case 1:
    // Ports 1 and 2 give the same text, so a caller that must tell them apart still needs the port
    // number.
    case 2: return "LPT";
    case 3: return "DIREZAR.PRN";
    default: return "";
  }
}

// The link is stored as a copy, and GetFilterLink returns it as const, so changes have to come
// through here.
void SetFilterLink(const FilterLink& link) { g_filter_link = link; }
const FilterLink& GetFilterLink() { return g_filter_link; }

}  // namespace config
