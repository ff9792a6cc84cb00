// A second importer for tests: takes the record logs (*.LOG) of the working
// directory into a charge file every few milliseconds, with the same import
// (records/log_import.h) as direzar, so that a test sees many imports meet a
// writer.
//
//   import_loop [--charge FILE] [--every MS] [--for SECONDS]
#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/log_import.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool IsLog(const std::string& name) {
  if (name.size() < 5 || name[0] == '.') return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".LOG";
}

}  // namespace

int main(int argc, char** argv) {
  std::string charge = "VELANOX.GEB";
  int every_ms = 50;
  int for_s = 3600;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--charge") == 0) charge = argv[i + 1];
    else if (std::strcmp(argv[i], "--every") == 0) every_ms = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--for") == 0) for_s = std::atoi(argv[i + 1]);
  }
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  const time_t end = time(nullptr) + for_s;
  long imports = 0, records = 0;
  while (!g_stop && time(nullptr) < end) {
    records::RecoverInterruptedImport();
    if (DIR* d = opendir(".")) {
      while (dirent* e = readdir(d)) {
        if (!IsLog(e->d_name)) continue;
        const records::ImportResult r = records::ImportLogInto(e->d_name, charge);
        if (r.outcome == records::ImportResult::Outcome::kDone) {
          ++imports;
          records += r.records;
        }
      }
      closedir(d);
    }
    usleep(static_cast<useconds_t>(every_ms) * 1000);
  }
  std::fprintf(stderr, "import_loop: %ld imports, %ld records\n", imports, records);
  return 0;
}
