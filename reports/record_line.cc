#include "reports/record_line.h"

#include <cstdio>
#include <string_view>

#include "config/config.h"
#include "directory/directory.h"
#include "records/charge_view.h"
#include "records/years.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"

namespace reports {
namespace {

constexpr char kBar = static_cast<char>(0xB3);  // │

// Pascal's Str(v:width): right-aligned, wider when needed.
std::string Width(long v, int width) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%*ld", width, v);
  return buf;
}

std::string CurrencyText() { return config::Cfg().Currency.str(); }
bool NumberAssignmentOn() { return config::Cfg().NumberAssignment; }
std::string SubscriberName(uint8_t i) { return config::Subscribers()[i].Name.str(); }

std::string Separator() { return std::string(" ") + kBar + " "; }

std::string Unpadded(long v) { return std::to_string(v); }

std::string Duration(const records::ChargeNode& node) {
  std::string out;
  const int h = node.DurationHours(), m = node.DurationMinutes(), s = node.DurationSeconds();
  if (node.Kind() == 'M') {
    if (h != 0) {
      out += Unpadded(h) + ":";
      if (m < 10) out += "0";
    } else {
      out += "  ";
      if (m < 10) out += " ";
    }
    out += Unpadded(m) + ":";
    if (s < 10) out += "0";
    out += Unpadded(s) + " ";
  } else {
    out += Width(node.Units(), 7) + " ";
  }
  return out;
}

}  // namespace

std::string NumberField(records::ChargeNode& node) {
  records::MakeDisplayCopy(node);
  std::string text = node.Number();
  if (text.empty()) text = ui::Cp("[-- privat --]");
  if (node.Kind() == 'A') text = ui::Cp("[- Ausgleich -]");
  const int d = node.DirectoryIndex();
  if (NumberAssignmentOn() && d > 0 && d <= directory::kEntryCount) {
    // The wildcard digits of the record's number stand behind the entry's
    // name; the lookup gives them for the entry the record is linked to.
    std::string wildcards;
    if (directory::Dir().Entry(d).Number.find('x') != std::string::npos) {
      directory::Lookup l = directory::LookupNumber(node.Number());
      if (l.found && l.index == d) wildcards = l.wildcards;
    }
    text = directory::DisplayName(d, wildcards, 20);
  }
  if (text.size() <= 17) text.insert(0, 18 - text.size(), ' ');
  return text;
}

std::string ComposeLine(records::ChargeNode& node) {
  std::string line;
  line.reserve(80);
  line += ' ';
  line += static_cast<char>(node.Kind());
  line += Separator();

  std::string name = SubscriberName(node.Subscriber());
  if (name.size() < 5) name.insert(0, 5 - name.size(), ' ');
  line += name + Separator();

  const int minute = node.Minute();
  line += Width(node.Day(), 2) + "." + Width(node.Month(), 2) + ".";
  const int year = records::ShownYear(node.Year());
  line += (year < 10 ? "0" : "") + Unpadded(year);
  line += "  " + Width(node.Hour(), 2) + ":" + (minute < 10 ? "0" : "") + Unpadded(minute);
  line += Separator();

  line += NumberField(node) + Separator();
  line += Duration(node);

  const records::Real48 charge = records::ChargeOf(node, records::UnitsOf(node, false));
  line += charge.Format(7, 2) + " " + CurrencyText();

  const int project = records::ProjectOf(node);
  line += project > 0 ? Width(project, 4) : std::string("  --");
  return line;
}

std::string FormatNodeLine(records::ChargeNode& node) {
  std::string line = ComposeLine(node);
  if (line.size() != static_cast<size_t>(kLineTextLength)) {
    ui::ErrorHint(260);
    line.resize(kLineTextLength, ' ');
  }
  // Names come from the settings and the directory files; a control byte in
  // one would move the cursor on screen or drive the printer, so it shows as
  // a blank, as control bytes of the number do.
  for (char& ch : line) {
    if (static_cast<uint8_t>(ch) < 0x20) ch = ' ';
  }
  return line;
}

std::string FormatLine(int k) { return FormatNodeLine(records::VisibleNode(k)); }

}  // namespace reports
