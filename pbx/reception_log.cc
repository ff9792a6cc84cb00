// The reception log (format: reception_log.h).
#include "pbx/reception_log.h"

#include "config/config.h"

namespace pbx {

void WriteReceptionLog(const ReceptionLogEntry& entry) {
  (void)entry;
  if (config::Cfg().ReceptionLog == 0) return;
}

}  // namespace pbx
