// The DOS error box and its message table, errno to DOS codes, hex digits.
#include "ui/dos_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "ui/cp437.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace ui {
namespace {

struct DosMessage {
  int code;
  bool name_line;    // the name stands on a line of its own above the message
  const char* text;  // UTF-8; "{}" marks where the name goes
};

constexpr DosMessage kMessages[] = {
    {2, true, "Datei nicht gefunden!"},
    {3, true, "Pfad nicht gefunden!"},
    {4, false, "Zu viele Dateien eröffnet!"},
    {5, true, "Zugriff auf Datei nicht möglich (Schreibschutz)!"},
    {8, false, "Nicht genügend freier Haupt-Speicher!"},
    {15, false, "Ungültige Laufwerksangabe!"},
    {19, false, "Datenträger ist schreibgeschützt!"},
    {21, false, "Laufwerk ist nicht bereit!"},
    {23, false, "CRC-Fehler!"},
    {26, false, "Kein MS-DOS-Datenträger!"},
    {27, false, "Sektor nicht gefunden!"},
    {29, false, "Fehler beim Schreiben!"},
    {30, false, "Fehler beim Lesen!"},
    {31, false, "Allgemeiner Fehler!"},
    {100, false, "Lesefehler auf der Diskette!"},
    {101, false, "Schreibfehler auf der Diskette!"},
    {103, false, "Datei ist nicht offen!"},
    {104, false, "Datei nicht für Leseoperation offen!"},
    {105, false, "Datei nicht für Schreiboperation offen!"},
    {150, false, "Diskette ist schreibgeschützt!"},
    {152, false, "Laufwerk ist nicht bereit!"},
    {154, false, "CRC-Fehler!"},
    {156, false, "Kopf-Positionierungsfehler auf der Disk!"},
    {157, false, "Unbekanntes Sektorformat!"},
    {158, false, "Sektor nicht gefunden!"},
    {159, false, "Printer hat kein Papier mehr!"},
    {501, false, "{} ist ausgeschaltet!"},
    {502, false, "Kein Papier im {}!"},
    {503, false, "{} ist im off-line Mode!"},
    {504, false, "Kein {} angeschlossen!"},
    {505, false, "Kein {}port auf dieser Adresse!"},
    {549, false, "Nicht interpretierter Fehler auf dem {}!"},
    {550, false, "Falsche {}adresse ( > 2 )!"},
};

// A code missing from the table, followed by the code in three positions.
constexpr const char* kUnknownCode = "Nicht interpretieter Datei-Fehler mit der Nr.: ";

constexpr int kNameColor = 0, kMessageColor = 14, kPromptColor = 15;

std::vector<int> g_log;

const DosMessage* FindMessage(int code) {
  for (const DosMessage& m : kMessages) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

// The name is shown on one line: CR and LF, which would move the cursor,
// become blanks.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

bool DirectoryExists(const std::string& dir) {
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int g_unattended = 0;  // UnattendedBoxes alive
constexpr int kUnattendedSeconds = 15;

}  // namespace

UnattendedBoxes::UnattendedBoxes() { ++g_unattended; }
UnattendedBoxes::~UnattendedBoxes() { --g_unattended; }

std::vector<int> DosErrorCodes() {
  std::vector<int> codes;
  for (const DosMessage& m : kMessages) codes.push_back(m.code);
  return codes;
}

bool DosErrorBox(int code, std::string_view name_as_given) {
  if (code == 0) return true;
  const std::string name = OneLine(name_as_given);
  g_log.push_back(code);
  BeepLow();
  SaveScreen();
  OpenWindow(14, 4, 10, 7, 70, 11, WindowStyle::kPlain, Cp("DOS - Fehler"));
  SetCursorVisible(false);
  NewLine();  // the first line stays empty
  TextColor(kMessageColor);
  if (const DosMessage* m = FindMessage(code)) {
    if (m->name_line) {
      TextColor(kNameColor);
      WriteLineCentered(name);
      TextColor(kMessageColor);
    }
    const std::string_view text(m->text);
    const size_t mark = text.find("{}");
    if (mark == std::string_view::npos) {
      WriteLineCentered(Cp(text));
    } else {
      std::string line = Cp(text.substr(0, mark));
      line.append(name);
      line += Cp(text.substr(mark + 2));
      WriteLineCentered(line);
    }
  } else {
    char number[16];
    std::snprintf(number, sizeof number, "%3d", code);
    WriteLineCentered(Cp(kUnknownCode) + number);
  }
  NewLine();
  TextColor(kPromptColor);
  WriteLineCentered(Cp("Weiter mit beliebiger Taste..."));
  WaitKeyOrTimeout(g_unattended > 0 ? kUnattendedSeconds : 0);
  RestoreScreen();
  return false;
}

int DosCodeFromErrno(int err, bool writing) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY:
      return 5;
    case ENOMEM:
      return 8;
    case EXDEV:
      return 17;
    case ENXIO:
    case ENODEV:
      return 21;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
      return 32;
    case EBADF:
      return 103;
    case EROFS:
      return 150;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    case EIO:
      return writing ? 101 : 100;
    default:
      return writing ? 29 : 30;
  }
}

int DosCodeFromErrno(int err, bool writing, std::string_view path) {
  if (err == ENOENT) {
    const size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos && slash > 0 &&
        !DirectoryExists(std::string(path.substr(0, slash)))) {
      return 3;
    }
  }
  return DosCodeFromErrno(err, writing);
}

static constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string HexByte(unsigned value) {
  return {kHexDigits[(value >> 4) & 15], kHexDigits[value & 15]};
}

std::string HexWord(unsigned value) { return HexByte(value >> 8) + HexByte(value); }

std::vector<int> TakeShownDosErrors() {
  std::vector<int> out;
  out.swap(g_log);
  return out;
}

}  // namespace ui
