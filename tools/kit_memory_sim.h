// The PBX's extended charge memory as the simulator plays it on the
// configuration port: up to 1000 charge records and 75 callers, the answer to
// every request of the protocol, a record of what the PC sent (for tests),
// and the faults of real memories: silence, late answers, a garbled checksum
// once or twice, a cut frame, a fetch that never ends.
//
// Pure: bytes from the PC go in through Receive, the reply bytes come out.
// The pseudo-terminal simulator (pbx_sim) and the unit tests drive it alike.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "directory/caller_list.h"
#include "pbx/kit_frames.h"
#include "records/charge_record.h"
#include "records/coding.h"

namespace kitsim {

class KitMemorySim {
 public:
  static constexpr size_t kMaxRecords = 1000;

  // --- Contents ---------------------------------------------------------------
  std::vector<records::ChargeRecord> charges;
  std::vector<directory::CallerEntry> callers;  // in storage order, at most 75

  // --- Faults -----------------------------------------------------------------
  bool silent = false;          // answers nothing at all
  int late_ms = 0;              // the wrapper waits this long before each reply
  int garble_data_replies = 0;  // the next n data replies carry a wrong checksum
  bool cut_next_data = false;   // the next data reply stops half-way
  bool never_end = false;       // fetches never get the empty end frame
  bool refuse_first_open = false;  // the first form of the open is not answered
  int refuse_blocks = 0;        // the next n directory blocks are not taken
  int lose_confirms = 0;        // the next n charge confirms never arrive: no effect, no answer
  int unanswered_confirms = 0;  // the next n charge confirms take effect but get no answer

  // --- Behaviour ------------------------------------------------------------
  // Whether a confirm makes the memory forget the charge records it sent
  // since the open. Off: the records stay until they are deleted, and every
  // fetch brings them all again.
  bool forget_confirmed = false;

  // --- What the PC sent -----------------------------------------------------
  std::vector<std::string> requests;  // every frame received, as sent
  size_t zero_bytes = 0;              // wake-up bytes
  int confirms_charges = 0, confirms_callers = 0;
  int deletes_charges = 0, deletes_callers = 0;
  int closes = 0, opens = 0;
  int directory_blocks_accepted = 0, directory_blocks_refused = 0;
  std::vector<std::array<uint8_t, pbx::kDirectoryBlockLength>> directory;  // accepted, in order

  // Fills the memory with n invented records and c callers (as in storage
  // order, oldest at "oldest", 1-based).
  void Fill(size_t n, size_t c, int oldest = 1) {
    charges.clear();
    for (size_t i = 0; i < n && i < kMaxRecords; ++i) {
      records::ChargeRecord r;
      r.kind = 'M';
      r.subscriber = static_cast<uint8_t>(10 + i % 90);
      r.month = static_cast<uint8_t>(1 + (i / 28) % 12);
      r.day = static_cast<uint8_t>(1 + i % 28);
      r.hour = static_cast<uint8_t>(i % 24);
      r.minute = static_cast<uint8_t>(i % 60);
      r.duration_minutes = static_cast<uint8_t>(i % 60);
      r.duration_seconds = static_cast<uint8_t>((i * 7) % 60);
      r.amount = static_cast<uint32_t>(12 * (i + 1));
      char num[32];
      std::snprintf(num, sizeof num, "0899%06zu", i + 1);
      r.number = num;
      charges.push_back(r);
    }
    callers.assign(c, directory::CallerEntry{});
    for (size_t k = 0; k < c; ++k) {
      const size_t age = (k + c - static_cast<size_t>(oldest - 1)) % (c == 0 ? 1 : c);
      directory::CallerEntry& e = callers[k];
      e.Subscriber = static_cast<uint8_t>(10 + age % 90);
      e.Month = 3;
      e.Day = static_cast<uint8_t>(1 + age / 24);
      e.Hour = static_cast<uint8_t>(age % 24);
      e.Minute = static_cast<uint8_t>(age % 60);
      char num[32];
      std::snprintf(num, sizeof num, "0301%04zu", age + 1);
      e.Number = age % 10 == 9 ? std::string() : std::string(num);
    }
  }

  // Takes bytes from the PC; returns the reply bytes to send back.
  std::string Receive(const std::string& bytes) {
    std::string out;
    for (char ch : bytes) {
      const uint8_t b = static_cast<uint8_t>(ch);
      if (frame_.empty()) {
        if (b == 0) {
          ++zero_bytes;
          continue;
        }
        if (b < pbx::kFrameHeader) continue;  // no frame starts so short
      }
      frame_.push_back(ch);
      if (frame_.size() == static_cast<uint8_t>(frame_[0])) {
        out += Answer(frame_);
        frame_.clear();
      }
    }
    return out;
  }

 private:
  static std::string Frame(pbx::KitReply code, const std::string& data, bool garble) {
    std::string f(pbx::kFrameHeader, '\0');
    f[0] = static_cast<char>(pbx::kFrameHeader + data.size());
    f[1] = static_cast<char>(code);
    f += data;
    uint16_t sum = pbx::FrameChecksum(reinterpret_cast<const uint8_t*>(f.data()));
    if (garble) sum = static_cast<uint16_t>(sum ^ 0x5A5A);
    f[2] = static_cast<char>(sum & 0xFF);
    f[3] = static_cast<char>(sum >> 8);
    return f;
  }
  static std::string Ack() { return Frame(pbx::KitReply::kAcknowledge, {}, false); }

  std::string DataReply(pbx::KitReply code, const std::string& data) {
    const bool garble = garble_data_replies > 0 && !data.empty();
    if (garble) --garble_data_replies;
    std::string f = Frame(code, data, garble);
    if (cut_next_data && !data.empty()) {
      cut_next_data = false;
      f.resize(f.size() / 2);
    }
    return f;
  }

  std::string Answer(const std::string& f) {
    requests.push_back(f);
    if (silent) return {};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(f.data());
    const uint16_t n = f.size() >= 6 ? records::DecodeFixed16(p + 4) : 0;
    switch (static_cast<pbx::KitCommand>(p[1])) {
      case pbx::KitCommand::kOpenFirst:
        if (refuse_first_open) {
          refuse_first_open = false;
          return {};
        }
        ++opens;
        sent_charges_ = 0;
        return Ack();
      case pbx::KitCommand::kOpenSecond:
      case pbx::KitCommand::kOpenThird:
        ++opens;
        sent_charges_ = 0;
        return Ack();
      case pbx::KitCommand::kClose:
        ++closes;
        return Ack();
      case pbx::KitCommand::kFetchCharges: {
        std::string data;
        for (size_t i = 0; i < static_cast<size_t>(pbx::kChargesPerReply); ++i) {
          size_t at = n + i;
          if (never_end && !charges.empty()) at %= charges.size();
          if (at >= charges.size()) break;
          uint8_t item[pbx::kChargeLength];
          pbx::EncodeCharge(charges[at], item);
          data.append(reinterpret_cast<const char*>(item), sizeof item);
          if (at + 1 > sent_charges_) sent_charges_ = at + 1;
        }
        return DataReply(pbx::KitReply::kChargeData, data);
      }
      case pbx::KitCommand::kFetchCallers: {
        std::string data;
        for (size_t i = 0; i < static_cast<size_t>(pbx::kCallersPerReply); ++i) {
          if (n + i >= callers.size()) break;
          uint8_t item[pbx::kCallerLength];
          pbx::EncodeCaller(callers[n + i], item);
          data.append(reinterpret_cast<const char*>(item), sizeof item);
        }
        return DataReply(pbx::KitReply::kCallerData, data);
      }
      case pbx::KitCommand::kConfirmCharges:
        if (lose_confirms > 0) {
          --lose_confirms;
          return {};
        }
        ++confirms_charges;
        if (forget_confirmed) {
          const size_t n_sent = sent_charges_ < charges.size() ? sent_charges_ : charges.size();
          charges.erase(charges.begin(), charges.begin() + static_cast<long>(n_sent));
          sent_charges_ = 0;
        }
        if (unanswered_confirms > 0) {
          --unanswered_confirms;
          return {};
        }
        return Ack();
      case pbx::KitCommand::kConfirmCallers:
        ++confirms_callers;
        return Ack();
      case pbx::KitCommand::kDeleteCharges1:
      case pbx::KitCommand::kDeleteCallers1:
        delete_armed_ = p[1];
        return Ack();
      case pbx::KitCommand::kDeleteCharges2:
        // The memory is cleared only by the second part after the first.
        if (delete_armed_ == static_cast<uint8_t>(pbx::KitCommand::kDeleteCharges1)) {
          charges.clear();
          ++deletes_charges;
        }
        delete_armed_ = 0;
        return Ack();
      case pbx::KitCommand::kDeleteCallers2:
        if (delete_armed_ == static_cast<uint8_t>(pbx::KitCommand::kDeleteCallers1)) {
          callers.clear();
          ++deletes_callers;
        }
        delete_armed_ = 0;
        return Ack();
      case pbx::KitCommand::kDirectoryBlock:
        if (refuse_blocks > 0) {
          --refuse_blocks;
        } else if (f.size() == pbx::kDirectoryBlockLength && pbx::ChecksumOk(p)) {
          std::array<uint8_t, pbx::kDirectoryBlockLength> block{};
          for (size_t i = 0; i < block.size(); ++i) block[i] = p[i];
          directory.push_back(block);
          ++directory_blocks_accepted;
          return Ack();
        }
        ++directory_blocks_refused;
        return Frame(static_cast<pbx::KitReply>(0x6F), {}, false);  // not taken
      default:
        return {};
    }
  }

  std::string frame_;
  uint8_t delete_armed_ = 0;
  size_t sent_charges_ = 0;  // charge records sent since the open
};

}  // namespace kitsim
