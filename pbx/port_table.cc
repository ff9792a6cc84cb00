#include "pbx/port_table.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "pbx/network_port.h"

namespace pbx {

std::string ComDevicePath(int n) {
  const std::string var = "DIREZAR_COM" + std::to_string(n);
  const char* value = std::getenv(var.c_str());
  if (value != nullptr && *value != '\0') return value;
  return "/dev/ttyS" + std::to_string(n - 1);
}

bool ComDevicePresent(const std::string& path) {
  // A network port is there without connecting; the server may come later.
  if (IsNetworkPortPath(path)) return ParseNetworkPath(path, nullptr);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // The device is only looked at, never opened: opening a serial line raises
  // RTS and DTR, and a PBX holding back its records would start sending into
  // a port nobody reads.
  const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
  // Pseudo-terminal slaves (a PBX simulator, a network bridge) are terminals
  // without an entry of their own in sysfs.
  if (maj >= 136 && maj <= 143) return true;
  std::error_code ec;
  const std::filesystem::path sys =
      "/sys/dev/char/" + std::to_string(maj) + ":" + std::to_string(min);
  if (std::filesystem::read_symlink(sys / "subsystem", ec).filename() != "tty" || ec) return false;
  // A serial-core port names its UART type; 0 means no UART answers there.
  std::ifstream type(sys / "type");
  int uart = -1;
  if (type >> uart && uart == 0) return false;
  return true;
}

bool PortPresent(int port) {
  if (port < 1 || port > 4) return false;
  return ComDevicePresent(ComDevicePath(port));
}

}  // namespace pbx
