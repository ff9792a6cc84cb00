#include "reports/export_values.h"

#include <cstdio>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_view.h"
#include "records/years.h"

namespace reports {
namespace {

constexpr size_t kDirectoryNameMax = 21;
constexpr const char* kPrivate = "[-- privat --]";
constexpr const char* kBalancing = "[- Ausgleich -]";

std::string WithoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

}  // namespace

std::string ExportNumber(const records::ChargeNode& node) {
  std::string number = node.Number();
  for (char& c : number) {
    // Compared unsigned, as bytes from 80h up would be negative in a signed char and become blanks
    // too.
    if (static_cast<uint8_t>(c) < 0x20) c = ' ';
  }
  return number;
}

ChargeExportValues ExportValuesOf(const records::ChargeNode& node, PrivateRule rule,
                                  bool padded_date) {
  ChargeExportValues v;
  std::string number = ExportNumber(node);
  const bool is_private = rule == PrivateRule::kEmpty ? number.empty()
                                                      : number == std::string(15, ' ');
  if (is_private) number = kPrivate;
  if (node.Kind() == 'A') number = kBalancing;
  // A record is linked to the directory by this same lookup of its number
  // whenever the store is loaded or the directory changes (its project comes
  // from that link too), so the link is the answer unless the export reads
  // another number: a private call, a balancing entry, control bytes. That
  // spares a search of the whole directory per record.
  int entry = 0;
  if (number == node.Number()) {
    entry = node.DirectoryIndex();
  } else if (const directory::Lookup found = directory::LookupNumber(number); found.found) {
    entry = found.index;
  }
  if (entry > 0) {
    v.directory_name =
        std::string(directory::NameText(directory::Dir().Entry(entry)).substr(0, kDirectoryNameMax));
  } else {
    v.directory_name = "-?-";
  }
  v.number = WithoutBlanks(number);
  v.subscriber_name = config::Subscribers()[node.Subscriber()].Name.str();

  char buf[64];
  const int year = records::FullYear(node.Year());
  std::snprintf(buf, sizeof buf, padded_date ? "%02u.%02u.%04d" : "%u.%u.%d", node.Day(),
                node.Month(), year);
  v.date = buf;
  std::snprintf(buf, sizeof buf, "%u:%02u", node.Hour(), node.Minute());
  v.time = buf;
  if (node.Kind() == 'M') {
    std::snprintf(buf, sizeof buf, "%u:%02u:%02u", node.DurationHours(), node.DurationMinutes(),
                  node.DurationSeconds());
    v.duration = buf;
  } else {
    v.duration = "--:--:--";
  }
  v.project = records::ProjectOf(node);
  return v;
}

std::string CentsText(uint32_t cents, char point) {
  char buf[32];
  // The remainder is padded to two digits: 1234 gives 12 and 34, and 5 gives "0,05" rather than
  // "0,5".
  std::snprintf(buf, sizeof buf, "%u%c%02u", cents / 100, point, cents % 100);
  return buf;
}

}  // namespace reports
