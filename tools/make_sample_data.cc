// Writes a small working directory for trying the program: a charge file with
// calls of one week (VELANOX.GEB), a number directory (DIREZAR.KWZ and
// DIREZAR.KW2) and the settings (DIREZAR.DAT, port setting "TSR", so log
// files dropped into the directory are picked up while the program runs).
// All names and numbers are invented; the area code 0999 is not in use.
//
//   make_sample_data          writes the four files into the current directory
//   make_sample_data --log N  writes only DIREZAR.LOG with N further calls,
//                             as a resident receiver would leave it
//   make_sample_data --port N [--firmware F] [--reception-log L]
//                             the four files, the settings receiving live
//                             on COMn (1-4) from a PBX of firmware F (1 or 2,
//                             default 1), for example the PBX simulator; L 1
//                             logs the calls to GEB-PROT.DBF, 2 to GEB-PROT.TXT
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "directory/directory_file.h"
#include "records/charge_record.h"
#include "records/real48.h"
#include "ui/cp437.h"

namespace {

using records::ChargeRecord;

bool WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_sample_data: %s kann nicht geschrieben werden\n", name.c_str());
    return false;
  }
  std::printf("%s (%zu Bytes)\n", name.c_str(), bytes.size());
  return true;
}

std::string Encode(const std::vector<ChargeRecord>& calls) {
  std::string out;
  for (const ChargeRecord& r : calls) {
    uint8_t bytes[ChargeRecord::kEncodedLength];
    r.EncodeTo(bytes);
    out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  return out;
}

// The invented numbers the calls go to; the first ones are in the directory.
const char* const kNumbers[] = {
    "09991234567", "09997654321", "0999311220", "0999420815", "09995550101", "0999600712",
    "09998030",    "099990121",   "099990127",  "0999777001", "0999123",     "01999888777",
};

// A pseudo-random sequence that gives the same files on every run.
struct Sequence {
  uint32_t state = 20260302;
  int Next(int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<uint32_t>(n));
  }
};

std::vector<ChargeRecord> SampleCalls(int count, int first_day, Sequence& seq) {
  static const uint8_t kExtensions[] = {21, 22, 23, 24, 31, 32};
  std::vector<ChargeRecord> calls;
  for (int i = 0; i < count; ++i) {
    ChargeRecord r;
    r.kind = 'G';
    const int kind_pick = seq.Next(20);
    if (kind_pick == 0) r.kind = 'K';
    if (kind_pick == 1) r.kind = 'V';
    r.subscriber = kExtensions[seq.Next(6)];
    r.day = static_cast<uint8_t>(first_day + i * 6 / count);
    r.month = 3;
    r.year = 26;  // the PBX prints two-digit years
    r.hour = static_cast<uint8_t>(8 + seq.Next(10));
    r.minute = static_cast<uint8_t>(seq.Next(60));
    r.number = kNumbers[seq.Next(12)];
    if (r.kind == 'K') {
      r.units = 0;
      r.amount = 0;
    } else {
      r.units = static_cast<uint16_t>(1 + seq.Next(40));
      r.amount = r.units * 12u;  // 0.12 per unit, as the PBX bills
    }
    if (seq.Next(25) == 0) r.number.clear();  // a private call
    calls.push_back(r);
  }
  return calls;
}

void AddSpecialRecords(std::vector<ChargeRecord>& calls) {
  // Calls fetched from the PBX's extended memory carry a duration.
  ChargeRecord m;
  m.kind = 'M';
  m.subscriber = 22;
  m.day = 9;
  m.month = 3;
  m.year = 26;
  m.hour = 10;
  m.minute = 5;
  m.duration_minutes = 12;
  m.duration_seconds = 40;
  m.number = "09997654321";
  m.amount = 96;
  calls.push_back(m);
  m.duration_hours = 1;
  m.duration_minutes = 3;
  m.duration_seconds = 7;
  m.minute = 48;
  m.amount = 480;
  calls.push_back(m);
  // A balancing entry against the PBX's own counter.
  ChargeRecord a;
  a.kind = 'A';
  a.subscriber = 21;
  a.day = 9;
  a.month = 3;
  a.year = 26;
  a.hour = 18;
  a.minute = 0;
  a.units = 3;
  a.amount = 36;
  calls.push_back(a);
}

std::string SampleConfig(int port, int firmware, int reception_log) {
  config::Config c = config::DefaultConfig();
  c.ComPort = config::kPortTsr;  // look for log files every 10 seconds
  if (port != 0) {
    c.ComPort = static_cast<uint8_t>(port);
    c.FirmwareVersion = static_cast<uint8_t>(firmware);
    c.ReceptionLog = static_cast<uint8_t>(reception_log);
  }
  struct Named {
    uint8_t index;
    const char* name;
  } names[] = {{21, "Chef"}, {22, "Büro"}, {23, "Lager"}, {24, "Werk"}, {31, "Fax"}, {32, "Azubi"}};
  for (const Named& n : names) {
    c.Subscribers[n.index].Known = true;
    c.Subscribers[n.index].Name.Set(ui::Cp(n.name));
  }
  c.Factors[32] = records::Real48::FromDouble(0.5);
  c.Projects[0].Name.Set(ui::Cp("Umbau Lagerhalle"));
  c.Projects[0].Rate = records::Real48::FromDouble(0.2);
  c.EntryProject[3] = 1;  // the joinery works on the hall
  config::ConfigChecksum(c);
  std::string out(config::Config::kEncodedLength, '\0');
  c.EncodeTo(reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

void SampleDirectory(directory::Directory& dir) {
  struct Entry {
    int index;
    const char* number;
    const char* name;
  } entries[] = {
      {1, "09991234567", "Bäckerei Muster"},        {2, "09997654321", "Praxis Dr. Beispiel"},
      {3, "0999311220", "Schreinerei Holzwurm"},    {4, "0999420815", "Kanzlei Exempel & Partner"},
      {5, "09995550101", "Stadtwerke Musterstadt"}, {201, "09999012x", "Beispiel AG"},
      {202, "0999777001", "Autohaus Probe"},
  };
  dir.KwzHeader = directory::KwzHeaderFor(0);
  for (const Entry& e : entries) {
    dir.Entry(e.index).Number = e.number;
    directory::SetNameText(dir.Entry(e.index), ui::Cp(e.name));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Sequence seq;
  if (argc == 3 && std::strcmp(argv[1], "--log") == 0) {
    const int n = std::atoi(argv[2]);
    if (n < 1 || n > 1000) {
      std::fprintf(stderr, "make_sample_data: --log braucht eine Anzahl von 1 bis 1000\n");
      return 2;
    }
    seq.state = 77;
    std::vector<ChargeRecord> calls = SampleCalls(n, 10, seq);
    return WriteFile("DIREZAR.LOG", Encode(calls)) ? 0 : 1;
  }
  int port = 0, firmware = 1, reception_log = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--firmware") == 0 && i + 1 < argc) {
      firmware = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--reception-log") == 0 && i + 1 < argc) {
      reception_log = std::atoi(argv[++i]);
    } else {
      port = -1;
      break;
    }
  }
  if (port < 0 || port > 4 || firmware < 1 || firmware > 2 || reception_log < 0 ||
      reception_log > 2 || (argc > 1 && port == 0)) {
    std::fprintf(stderr,
                 "Aufruf: make_sample_data [--log ANZAHL | --port 1-4 [--firmware 1|2] "
                 "[--reception-log 0|1|2]]\n");
    return 2;
  }
  std::vector<ChargeRecord> calls = SampleCalls(60, 2, seq);
  AddSpecialRecords(calls);
  std::stable_sort(calls.begin(), calls.end(), [](const ChargeRecord& a, const ChargeRecord& b) {
    return std::tie(a.day, a.hour, a.minute) < std::tie(b.day, b.hour, b.minute);
  });
  directory::Directory dir;
  SampleDirectory(dir);
  bool ok = WriteFile("VELANOX.GEB", Encode(calls));
  ok = WriteFile("DIREZAR.KWZ", directory::EncodeKwz(dir, false)) && ok;
  ok = WriteFile("DIREZAR.KW2", directory::EncodeKw2(dir)) && ok;
  ok = WriteFile("DIREZAR.DAT", SampleConfig(port, firmware, reception_log)) && ok;
  return ok ? 0 : 1;
}
