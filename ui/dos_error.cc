// Placeholder until the DOS error table lands.
#include "ui/dos_error.h"

#include <cerrno>

namespace ui {
bool DosErrorBox(int code, std::string_view) { return code == 0; }
int DosCodeFromErrno(int err, bool writing) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: return 5;
    case ENOMEM: return 8;
    case EROFS: return 150;
    case ENOSPC: return 101;
    case EIO: return writing ? 101 : 100;
    default: return writing ? 101 : 100;
  }
}
static const char kHex[] = "0123456789ABCDEF";
std::string HexByte(unsigned v) { return {kHex[(v >> 4) & 15], kHex[v & 15]}; }
std::string HexWord(unsigned v) { return HexByte(v >> 8) + HexByte(v); }
}  // namespace ui
