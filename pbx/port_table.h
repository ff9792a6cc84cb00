// Where the COM ports are: COMn's device path and whether a line is there.
#pragma once

#include <string>

namespace pbx {

// The device path of COMn (1-4): DIREZAR_COMn, default /dev/ttyS(n-1).
std::string ComDevicePath(int n);
// Whether a terminal line is at "path", found without opening the device
// (opening a serial line raises RTS and DTR).
bool ComDevicePresent(const std::string& path);
// COMn's device is present; false for any port outside 1..4.
bool PortPresent(int port);

}  // namespace pbx
