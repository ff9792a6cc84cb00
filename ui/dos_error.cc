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

// Every box about a file names it: the name stands on a line of its own
// above the message, except in the printer's messages, which hold the
// device's name where "{}" marks it.
struct DosMessage {
  int code;
  const char* text;  // UTF-8; "{}" marks where the name goes
};

// Codes are matched by equality, so the order only shapes the list that DosErrorCodes returns. A
// text with "{}" takes the name inside the sentence, and the others get it on the line above.
constexpr DosMessage kMessages[] = {
    {2, "Datei nicht gefunden!"},
    {3, "Pfad nicht gefunden!"},
    {4, "Zu viele Dateien eröffnet!"},
    {5, "Zugriff auf Datei nicht möglich (Schreibschutz)!"},
    {8, "Nicht genügend freier Haupt-Speicher!"},
    {13, "Ungültige Daten!"},
    {15, "Ungültige Laufwerksangabe!"},
    {19, "Datenträger ist schreibgeschützt!"},
    {21, "Laufwerk ist nicht bereit!"},
    {23, "CRC-Fehler!"},
    {26, "Kein MS-DOS-Datenträger!"},
    {27, "Sektor nicht gefunden!"},
    {29, "Fehler beim Schreiben!"},
    {30, "Fehler beim Lesen!"},
    {31, "Allgemeiner Fehler!"},
    {100, "Lesefehler auf der Diskette!"},
    {101, "Schreibfehler auf der Diskette!"},
    {103, "Datei ist nicht offen!"},
    {104, "Datei nicht für Leseoperation offen!"},
    {105, "Datei nicht für Schreiboperation offen!"},
    {150, "Diskette ist schreibgeschützt!"},
    {152, "Laufwerk ist nicht bereit!"},
    {154, "CRC-Fehler!"},
    {156, "Kopf-Positionierungsfehler auf der Disk!"},
    {157, "Unbekanntes Sektorformat!"},
    {158, "Sektor nicht gefunden!"},
    {159, "Printer hat kein Papier mehr!"},
    {501, "{} ist ausgeschaltet!"},
    {502, "Kein Papier im {}!"},
    {503, "{} ist im off-line Mode!"},
    {504, "Kein {} angeschlossen!"},
    {505, "Kein {}port auf dieser Adresse!"},
    {549, "Nicht interpretierter Fehler auf dem {}!"},
    {550, "Falsche {}adresse ( > 2 )!"},
};

// A code missing from the table, followed by the code in three positions.
constexpr const char* kUnknownCode = "Nicht interpretieter Datei-Fehler mit der Nr.: ";

constexpr int kNameColor = 0, kMessageColor = 14, kPromptColor = 15;

// Codes of the boxes shown since the last TakeShownDosErrors, oldest first and with repeats; code
// 0 never gets in.
std::vector<int> g_log;

// The result points into the constant table, so it stays valid; nullptr makes DosErrorBox print
// the number instead.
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

// stat follows symbolic links, so a link to a directory counts. Any failure of stat, not just a
// missing entry, gives false.
bool DirectoryExists(const std::string& dir) {
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A count rather than a flag, so that nested objects work: when the inner of two ends, 1 is left
// and boxes still time out.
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

// Returns true without a box for code 0 and false after showing one, so a result code can be
// passed in directly. The name must already be CP437: it is written as it is, while the table
// texts go through Cp().
bool DosErrorBox(int code, std::string_view name_as_given) {
  if (code == 0) return true;
  const std::string name = OneLine(name_as_given);
  g_log.push_back(code);
  BeepLow();
  // Paired with RestoreScreen at the end; a return added in between would leave the box on the
  // screen.
  SaveScreen();
  OpenWindow(14, 4, 10, 7, 70, 11, WindowStyle::kPlain, Cp("DOS - Fehler"));
  SetCursorVisible(false);
  NewLine();  // the first line stays empty
  TextColor(kMessageColor);
  const DosMessage* m = FindMessage(code);
  const std::string_view text(m != nullptr ? m->text : "");
  const size_t mark = text.find("{}");
  if (mark == std::string_view::npos) {
    TextColor(kNameColor);
    WriteLineCentered(name);
    TextColor(kMessageColor);
  }
  if (m != nullptr) {
    if (mark == std::string_view::npos) {
      WriteLineCentered(Cp(text));
    } else {
      // The text is cut at the mark and only its two halves are converted, because Cp() would
      // misread a CP437 name as UTF-8. Code 502 with the name LPT1 gives "Kein Papier im LPT1!";
      // the + 2 skips the braces.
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
  // Without a living UnattendedBoxes the 0 waits for a key however long it takes.
  WaitKeyOrTimeout(g_unattended > 0 ? kUnattendedSeconds : 0);
  RestoreScreen();
  return false;
}

// The writing flag matters only for EIO and for values not listed; all others map the same way for
// reads and writes.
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
    // Where both names have the same value, a second case label would not compile, hence the #if.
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

// Splits ENOENT into missing file and missing directory: for "data/x.txt" the result is 3 if
// "data" is no directory, otherwise 2. "x.txt" and "/x.txt" have no parent to test and give 2.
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

// Only the low eight bits count: 0x1A5 gives "A5".
std::string HexByte(unsigned value) {
  return {kHexDigits[(value >> 4) & 15], kHexDigits[value & 15]};
}

// Always four digits, high byte first: 0x3F8 gives "03" and "F8", so "03F8". Bits above the
// sixteenth are dropped.
std::string HexWord(unsigned value) { return HexByte(value >> 8) + HexByte(value); }

std::vector<int> TakeShownDosErrors() {
  std::vector<int> out;
  // The swap hands over the codes and empties the log in one step, so a second call returns only
  // boxes shown since.
  out.swap(g_log);
  return out;
}

}  // namespace ui
