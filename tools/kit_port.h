// The configuration port of the simulated PBX: the extended charge memory
// (kit_memory_sim.h) behind pbx_sim's line, and its scenario commands:
//
//   kit records N                 N charge records in the memory (at most 1000)
//   kit callers N [OLDEST]        N callers, the oldest at place OLDEST
//   kit silent | kit talk         answer nothing / answer again
//   kit late MS                   wait MS before each reply
//   kit garble N                  the next N data replies carry a bad checksum
//   kit cut                       the next data reply stops half-way
//   kit neverend                  fetches never get their end frame
//   kit refuseopen                the first form of the open goes unanswered
//   kit refuseblocks N            the next N directory blocks are not taken
//   kit report FILE               after every frame, FILE holds what the
//                                 memory was sent ("name value" lines)
#pragma once

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "tools/kit_memory_sim.h"

namespace kitsim {

class KitPort {
 public:
  KitMemorySim sim;

  // Bytes the PC sent; replies go out through "send", late ones after "sleep".
  void Incoming(const std::string& bytes, const std::function<void(const std::string&)>& send,
                const std::function<void(int64_t)>& sleep) {
    queue_ += sim.Receive(bytes);
    WriteReport();
    if (sending_) return;  // a reply is going out; this one follows it
    sending_ = true;
    while (!queue_.empty()) {
      std::string out;
      out.swap(queue_);
      if (sim.late_ms > 0) sleep(sim.late_ms);
      send(out);
    }
    sending_ = false;
  }

  // A scenario command "kit ..."; false for any other command.
  bool Command(const std::string& cmd, const std::string& rest) {
    if (cmd != "kit") return false;
    std::istringstream in(rest);
    std::string what;
    in >> what;
    if (what == "records" || what == "callers") {
      size_t n = 0;
      int oldest = 1;
      in >> n >> oldest;
      const auto charges = sim.charges;
      const auto callers = sim.callers;
      sim.Fill(what == "records" ? n : charges.size(), what == "callers" ? n : callers.size(),
               oldest);
      if (what == "records") sim.callers = callers;
      if (what == "callers") sim.charges = charges;
    } else if (what == "silent") {
      sim.silent = true;
    } else if (what == "talk") {
      sim.silent = false;
    } else if (what == "late") {
      in >> sim.late_ms;
    } else if (what == "garble") {
      in >> sim.garble_data_replies;
    } else if (what == "cut") {
      sim.cut_next_data = true;
    } else if (what == "neverend") {
      sim.never_end = true;
    } else if (what == "refuseopen") {
      sim.refuse_first_open = true;
    } else if (what == "refuseblocks") {
      in >> sim.refuse_blocks;
    } else if (what == "report") {
      in >> report_;
      WriteReport();
    } else {
      std::fprintf(stderr, "pbx_sim: unknown kit command: %s\n", what.c_str());
    }
    return true;
  }

 private:
  void WriteReport() {
    if (report_.empty()) return;
    const std::string tmp = report_ + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f, "frames %zu\nwakeups %zu\nopens %d\ncloses %d\n", sim.requests.size(),
                 sim.zero_bytes / pbx::kWakeUpLength, sim.opens, sim.closes);
    std::fprintf(f, "confirms_charges %d\nconfirms_callers %d\n", sim.confirms_charges,
                 sim.confirms_callers);
    std::fprintf(f, "deletes_charges %d\ndeletes_callers %d\n", sim.deletes_charges,
                 sim.deletes_callers);
    std::fprintf(f, "records %zu\ncallers %zu\n", sim.charges.size(), sim.callers.size());
    std::fprintf(f, "directory_blocks %d\ndirectory_refused %d\n", sim.directory_blocks_accepted,
                 sim.directory_blocks_refused);
    for (const auto& block : sim.directory) {
      for (int j = 0; j < pbx::kEntriesPerBlock; ++j) {
        const char* slot = reinterpret_cast<const char*>(&block[5 + pbx::kDirectorySlotLength * j]);
        std::string digits(slot, strnlen(slot, pbx::kDirectorySlotLength));
        if (!digits.empty()) std::fprintf(f, "entry %d %s\n", block[4] + j + 1, digits.c_str());
      }
    }
    std::fclose(f);
    std::rename(tmp.c_str(), report_.c_str());
  }

  std::string queue_;
  bool sending_ = false;
  std::string report_;
};

inline KitPort& Port() {
  static KitPort port;
  return port;
}

}  // namespace kitsim
