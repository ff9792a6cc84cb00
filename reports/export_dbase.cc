#include "reports/export_dbase.h"

namespace reports {

// The dBase writer is not part of the program yet.
bool ExportDbase() { return false; }

}  // namespace reports
