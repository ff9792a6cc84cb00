/*
 * Builds the requests sent to the charge memory and takes its replies apart, working only on byte
 * buffers the caller hands in, with no state kept between calls. One constant table drives the
 * dialogue: the request bytes, the expected reply code and the screen text of a step are all
 * looked up in it by step id. Data replies go through the checksum test and the item count first,
 * and then item by item through the decoders, which rely on that count. The encoders mirror the
 * decoders, and directory blocks are built separately because they carry their own checksum.
 */
#include "pbx/kit_frames.h"

#include <cstdio>

#include "directory/directory.h"
#include "directory/caller_list.h"
#include "records/coding.h"

namespace pbx {
namespace {

struct StepRow {
  KitStepId step;
  uint8_t length;   // request length; 0: no plain request
  uint8_t command;
  KitReply reply;
  const char* text;  // UTF-8; a count follows where "counted"
  bool counted;
};

// The requests of a dialogue as data. The opens carry the model code in
// their data byte, the fetches the count received so far.
constexpr StepRow kSteps[] = {
    {KitStepId::kWakeUp, 0, 0, KitReply::kAcknowledge, "Schnittstelle initialisieren...", false},
    {KitStepId::kOpenFirst, 5, 0x62, KitReply::kAcknowledge, "Kommunikation öffnen...", false},
    {KitStepId::kClose, 5, 0x63, KitReply::kAcknowledge, "Kommunikation schließen...", false},
    {KitStepId::kOpenSecond, 5, 0x6E, KitReply::kAcknowledge, "Kommunikation öffnen...", false},
    {KitStepId::kFetchCharges, 6, 0x0D, KitReply::kChargeData, "Hole Gebührendaten: ", true},
    {KitStepId::kConfirmCharges, 6, 0x1D, KitReply::kAcknowledge, "Bestätige Gebührendaten", false},
    {KitStepId::kOpenThird, 5, 0x61, KitReply::kAcknowledge, "Kommunikation öffnen...", false},
    {KitStepId::kDeleteCharges1, 5, 0x2D, KitReply::kAcknowledge, "Datensätze löschen (1)...", false},
    {KitStepId::kDeleteCharges2, 5, 0x3D, KitReply::kAcknowledge, "Datensätze löschen (2)...", false},
    {KitStepId::kFetchCallers, 6, 0x0E, KitReply::kCallerData, "Hole Anruferliste: ", true},
    {KitStepId::kConfirmCallers, 6, 0x1E, KitReply::kAcknowledge, "Bestätige Anruferliste", false},
    {KitStepId::kDeleteCallers1, 5, 0x2E, KitReply::kAcknowledge, "Anruferliste löschen (1)...", false},
    {KitStepId::kDeleteCallers2, 5, 0x3E, KitReply::kAcknowledge, "Anruferliste löschen (2)...", false},
    {KitStepId::kDirectoryBlock, 0, 0x29, KitReply::kAcknowledge, "Kurzwahl download: ", true},
};

// A step without a row gets the wake-up row, whose length 0 makes RequestFrame return an empty
// string.
const StepRow& Row(KitStepId step) {
  for (const StepRow& r : kSteps) {
    if (r.step == step) return r;
  }
  return kSteps[0];
}

bool IsOpen(KitStepId s) {
  return s == KitStepId::kOpenFirst || s == KitStepId::kOpenSecond || s == KitStepId::kOpenThird;
}

// Keeps the last two decimal digits: 47 becomes 0x47, 123 becomes 0x23.
uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Packs digit characters high nibble first into "size" bytes, 0xF after the
// last digit; at most "max_digits" digits.
void PackDigits(const std::string& number, size_t max_digits, uint8_t* dst, size_t size) {
  // The 0xF filler is what tells a decoder that the number has ended. The caller must keep
  // max_digits within 2 * size, as the loop below checks only the digit count.
  for (size_t i = 0; i < size; ++i) dst[i] = 0xFF;
  size_t n = 0;
  for (char c : number) {
    // The first character that is not a digit ends the number; it is not skipped.
    if (c < '0' || c > '9' || n >= max_digits) break;
    const uint8_t d = static_cast<uint8_t>(c - '0');
    uint8_t& b = dst[n / 2];
    // A high digit puts 0xF beside it, so an odd count is already terminated; the next digit
    // replaces that nibble. "123" gives 12 3F FF.
    b = (n % 2 == 0) ? static_cast<uint8_t>((d << 4) | 0x0F) : static_cast<uint8_t>((b & 0xF0) | d);
    ++n;
  }
}

}  // namespace

uint16_t BsdChecksum(const uint8_t* data, size_t size) {
  uint16_t sum = 0;
  for (size_t i = 0; i < size; ++i) {
    // Bit 0 moves round to bit 15 before the byte is added. Bytes 01 02 give 0x0001, then 0x8000 +
    // 2 = 0x8002.
    sum = static_cast<uint16_t>((sum >> 1) | ((sum & 1) << 15));
    sum = static_cast<uint16_t>(sum + data[i]);
  }
  return sum;
}

uint16_t FrameChecksum(const uint8_t* frame) {
  // Without this test a length below 4 would wrap the unsigned subtraction into a huge size.
  if (frame[0] <= kFrameHeader) return 0;
  return BsdChecksum(frame + kFrameHeader, frame[0] - kFrameHeader);
}

bool ChecksumOk(const uint8_t* frame) {
  // Lengths 0 to 3 pass here too; for data replies DataItemCount turns them down.
  if (frame[0] <= kFrameHeader) return true;
  return records::DecodeFixed16(frame + 2) == FrameChecksum(frame);
}

uint8_t ModelCode(uint8_t pbx_type) {
  switch (pbx_type) {
    case 1: return 0x51;
    case 2: return 0x42;
    case 3: return 0x41;
    default: return 0x45;
  }
}

std::string RequestFrame(KitStepId step, uint16_t n, uint8_t model) {
  const StepRow& r = Row(step);
  if (r.length == 0) return {};
  // The zero fill also supplies the checksum field and the data bytes that the step does not set.
  std::string f(r.length, '\0');
  f[0] = static_cast<char>(r.length);
  f[1] = static_cast<char>(r.command);
  if (IsOpen(step)) f[4] = static_cast<char>(model);
  if (step == KitStepId::kFetchCharges || step == KitStepId::kFetchCallers) {
    // Low byte first: a count of 300 goes out as 2C 01.
    f[4] = static_cast<char>(n & 0xFF);
    f[5] = static_cast<char>(n >> 8);
  }
  return f;
}

KitReply ExpectedReply(KitStepId step) { return Row(step).reply; }

std::string StepText(KitStepId step, int n) {
  const StepRow& r = Row(step);
  std::string text = r.text;
  if (r.counted) {
    // Enough for any 32-bit int: at most 11 characters and the NUL. The 4 is a minimum width, so
    // larger counts widen the text.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4d", n);
    text += buf;
  }
  return text;
}

int DataItemCount(const uint8_t* frame, size_t item_length, int per_reply) {
  const size_t length = frame[0];
  // Must come before the subtraction, which is unsigned.
  if (length < kFrameHeader) return -1;
  const size_t data = length - kFrameHeader;
  // With 23-byte charges, length 50 leaves 46 bytes and gives 2 items, length 51 gives -1, and
  // length 4 gives 0, the end frame.
  if (data % item_length != 0) return -1;
  const size_t items = data / item_length;
  if (items > static_cast<size_t>(per_reply)) return -1;
  return static_cast<int>(items);
}

uint8_t MemoryYear(uint8_t month, int current_year, int current_month) {
  // In March 2003 (103), a record of month 12 gets 102 and one of month 3 gets 103.
  return static_cast<uint8_t>(month > current_month ? current_year - 1 : current_year);
}

bool DecodeCharge(int k, const uint8_t* reply, int current_year, int current_month,
                  records::ChargeRecord* out) {
  const size_t off = kFrameHeader + kChargeLength * static_cast<size_t>(k - 1);
  // Tests only that the item's first byte lies inside the frame. That the whole item does follows
  // from DataItemCount, so call that first; k must be at least 1.
  if (reply[0] <= off) return false;
  const uint8_t* p = reply + off;
  records::ChargeRecord r;
  r.marker = 'A';
  r.kind = 'M';
  r.amount = records::DecodeFixed24(p);
  const unsigned s = records::DecodeFixed16(p + 4);
  // 3725 seconds become 1:02:05; the 16-bit field ends at 65535, which is 18:12:15.
  r.duration_hours = static_cast<uint8_t>(s / 3600);
  r.duration_minutes = static_cast<uint8_t>(s % 3600 / 60);
  r.duration_seconds = static_cast<uint8_t>(s % 60);
  r.subscriber = static_cast<uint8_t>((p[6] >> 4) * 10 + (p[6] & 0x0F));
  r.month = p[7];
  r.day = p[8];
  r.hour = p[9];
  r.minute = p[10];
  r.year = MemoryYear(r.month, current_year, current_month);
  r.units = 0;
  for (size_t i = 0; i < records::ChargeRecord::kNumberMax; ++i) {
    const uint8_t b = p[11 + i / 2];
    const uint8_t d = (i % 2 == 0) ? b >> 4 : b & 0x0F;
    // Filler nibbles from PackDigits stop the loop here; a full-length number stops it by count.
    if (d > 9) break;
    r.number.push_back(static_cast<char>('0' + d));
  }
  *out = r;
  return true;
}

bool DecodeCaller(int k, const uint8_t* reply, int current_year, int current_month,
                  directory::CallerEntry* out) {
  const size_t off = kFrameHeader + kCallerLength * static_cast<size_t>(k - 1);
  if (reply[0] <= off) return false;
  const uint8_t* p = reply + off;
  directory::CallerEntry e;
  const int sub = (p[0] >> 4) * 10 + (p[0] & 0x0F);
  // Nibbles above 9 can bring the sum up to 165, hence the test although the field has two digits.
  e.Subscriber = static_cast<uint8_t>(sub > 99 ? 255 : sub);
  e.Month = p[1];
  e.Day = p[2];
  e.Hour = p[3];
  e.Minute = p[4];
  e.Year = MemoryYear(e.Month, current_year, current_month);
  for (size_t i = 5; i <= 11; ++i) {
    const uint8_t hi = p[i] >> 4, lo = p[i] & 0x0F;
    // Unlike in DecodeCharge, a filler in the high nibble does not end the number: F1 2F reads as
    // "12".
    if (hi <= 9) e.Number.push_back(static_cast<char>('0' + hi));
    if (lo > 9) break;
    e.Number.push_back(static_cast<char>('0' + lo));
  }
  *out = e;
  return true;
}

void EncodeCharge(const records::ChargeRecord& r, uint8_t* dst) {
  // Clears byte 3 as well, which no field below fills.
  for (size_t i = 0; i < kChargeLength; ++i) dst[i] = 0;
  records::EncodeFixed24(dst, r.amount);
  records::EncodeFixed16(dst + 4, static_cast<uint16_t>(r.duration_hours * 3600 +
                                                        r.duration_minutes * 60 +
                                                        r.duration_seconds));
  dst[6] = Bcd(r.subscriber);
  dst[7] = r.month;
  dst[8] = r.day;
  dst[9] = r.hour;
  dst[10] = r.minute;
  PackDigits(r.number, records::ChargeRecord::kNumberMax, dst + 11, 12);
}

void EncodeCaller(const directory::CallerEntry& e, uint8_t* dst) {
  for (size_t i = 0; i < kCallerLength; ++i) dst[i] = 0;
  dst[0] = Bcd(e.Subscriber);
  dst[1] = e.Month;
  dst[2] = e.Day;
  dst[3] = e.Hour;
  dst[4] = e.Minute;
  // 14 digits fill all seven bytes; the low nibble of the last byte then
  // ends the number by position.
  PackDigits(e.Number, 14, dst + 5, 7);
}

std::array<uint8_t, kDirectoryBlockLength> DirectoryBlock(const directory::Directory& dir, int b) {
  // The zeros pad each slot behind its digits; a number of 25 characters fills its slot and leaves
  // none.
  std::array<uint8_t, kDirectoryBlockLength> block{};
  block[0] = static_cast<uint8_t>(kDirectoryBlockLength);
  block[1] = static_cast<uint8_t>(KitCommand::kDirectoryBlock);
  block[4] = static_cast<uint8_t>(kEntriesPerBlock * b);
  for (int j = 0; j < kEntriesPerBlock; ++j) {
    // Directory entries count from 1 while byte 4 counts from 0: block 3 sends index 24 and starts
    // with entry 25.
    const std::string& number = dir.Entry(kEntriesPerBlock * b + j + 1).Number;
    const size_t at = 5 + kDirectorySlotLength * static_cast<size_t>(j);
    for (size_t c = 0; c < number.size() && c < kDirectorySlotLength; ++c) {
      block[at + c] = static_cast<uint8_t>(number[c]);
    }
  }
  // Has to stay last: the sum covers byte 4 and all the slots, and FrameChecksum takes the length
  // from byte 0.
  records::EncodeFixed16(block.data() + 2, FrameChecksum(block.data()));
  return block;
}

}  // namespace pbx
