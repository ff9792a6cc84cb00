// The texts of one charge record that both charge exports (delimited text and
// dBase) write: number, directory name, date, time, duration, amount and
// project. All texts are CP437.
#pragma once

#include <cstdint>
#include <string>

#include "records/charge_store.h"

namespace reports {

// Which rule marks a private call: the text export sees one in a number of
// fifteen blanks, the dBase export in an empty number. Both rules belong to
// their formats.
enum class PrivateRule { kFifteenBlanks, kEmpty };

struct ChargeExportValues {
  std::string number;          // without blanks; "[--privat--]", "[-Ausgleich-]" for those
  std::string directory_name;  // the entry's name text cut to 21, or "-?-"
  std::string subscriber_name; // Name of the record's SubscriberTable slot
  std::string date;            // text: d.m.yyyy; dBase: dd.mm.yyyy
  std::string time;            // h:mm
  std::string duration;        // h:mm:ss for kind 'M', else "--:--:--"
  int project = 0;             // 1-25, 0 without a project
};

// The number of a record as the exports read it: the bytes of Number up to
// its first 0 byte (at most 15), every byte below 20h a blank.
std::string ExportNumber(const records::ChargeNode& node);

// Every value of "node". The number is looked up in the directory before its
// blanks are removed. "padded_date": day and month with two digits (dBase).
ChargeExportValues ExportValuesOf(const records::ChargeNode& node, PrivateRule rule,
                                  bool padded_date);

// Hundredths as text with two decimals and "point" as the decimal mark,
// without leading blanks: 1234 -> "12,34" with ','.
std::string CentsText(uint32_t cents, char point);

}  // namespace reports
