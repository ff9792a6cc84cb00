/*
 * Builds the caller list's lines as text for screen and paper alike. CallerLine joins entry
 * number, subscriber name, date and time, then appends the column from CallerText, which consults
 * the directory only while NumberAssignment is on. The rule is already CP437, whereas the header
 * constant is UTF-8 and has to be converted by whoever prints it.
 */
#include "reports/caller_lines.h"

#include <cstdio>

#include "config/config.h"
#include "directory/directory.h"
#include "records/years.h"

namespace reports {
namespace {

constexpr size_t kCallerWidth = 20;
constexpr int kNameField = 23;

// Pads but does not cut: a text longer than the width comes back whole and widens the line.
std::string RightAligned(const std::string& text, size_t width) {
  if (text.size() >= width) return text;
  return std::string(width - text.size(), ' ') + text;
}

}  // namespace

const char* const kCallerHeaderUtf8 = "  Nr   Tln     Datum    Uhrzeit          Anrufer";

std::string CallerRule() { return "  " + std::string(52, '\xC4'); }

std::string CallerText(const directory::CallerEntry& e) {
  if (!config::Cfg().NumberAssignment) return RightAligned(e.Number, kCallerWidth);
  const directory::Lookup found = directory::LookupNumber(e.Number);
  if (found.found && !e.Number.empty()) {
    return RightAligned(directory::DisplayName(found.index, found.wildcards, kNameField),
                        kCallerWidth);
  }
  if (!e.Number.empty()) return RightAligned(e.Number, kCallerWidth);
  // Exactly 20 characters with its leading blank, so it fills the column unpadded.
  return " Rufnummer unbekannt";
}

std::string CallerLine(int i, const directory::CallerEntry& e, int number_width) {
  char head[64];
  std::snprintf(head, sizeof head, "%*d", number_width, i);
  const std::string name = RightAligned(config::Subscribers()[e.Subscriber].Name.str(), 6);
  char when[64];
  std::snprintf(when, sizeof when, "   %2d.%02d.%04d  %2d:%02d    ", e.Day, e.Month,
                records::FullYear(e.Year), e.Hour, e.Minute);
  return head + name + when + CallerText(e);
}

}  // namespace reports
