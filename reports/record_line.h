// The 74-character text of one shown record, the same on the main screen's
// list and in the printed overview. CP437. Columns:
//
//   1-5    " " Kind " │ "
//   6-13   subscriber name, blanks in front up to 5 characters, " │ "
//   14-31  DD.MM.YY  HH:MM (day, month, hour in width 2), " │ "
//   32-52  number, private / balancing text or directory name, right-aligned
//          in 18, " │ "
//   53-60  duration h:mm:ss (kind 'M') or the units in width 7, and a blank
//   61-70  charge with two decimals in width 7, " ", currency
//   71-74  project number in width 4, or "  --"
//
// A line is 74 characters long with a two-character currency and a duration
// below ten hours; any other length is reported (hint [37]) and the line is
// cut or padded to 74, so the columns of the list never shift.
#pragma once

#include <string>

#include "records/charge_store.h"

namespace reports {

constexpr int kLineTextLength = 74;

// The text of a node exactly as composed, before the length rule. Makes the
// node's display copy (control bytes of the number become blanks).
std::string ComposeLine(records::ChargeNode& node);

// The number field alone (18 characters unless a name is longer).
std::string NumberField(records::ChargeNode& node);

// LineText of visible record k (1 <= k <= VisibleCount): ComposeLine, then the
// length rule with hint 260 ("[37] Datensatz fehlerhaft! ...") when the
// composed text is not 74 characters long. Always 74 characters, none of them
// a control byte (those of names from files show as blanks).
std::string FormatLine(int k);
// The same for any node.
std::string FormatNodeLine(records::ChargeNode& node);

}  // namespace reports
