// Loading, upgrading and saving DIREZAR.DAT.
#include "config/config_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/help.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/temp_file.h"
#include "ui/window.h"

namespace config {

namespace {

constexpr int kHintChecksum = 301;      // "[41] Prüfsumme in der Konfigurationsdatei falsch"
constexpr int kHintCheckVersion = 401;  // check the preset firmware version
constexpr int kDosAccessDenied = 5;

std::string g_path = "DIREZAR.DAT";

std::string OpenName() { return ui::Cp("Konfig-File DIREZAR.DAT"); }
std::string FileName() { return "DIREZAR.DAT"; }

// The name on disk of "path" when only its spelling differs (direzar.dat
// copied from a DOS disk); "path" itself when it exists or has no such twin.
std::string SpellingOnDisk(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return path;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return path;
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, base.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  if (found.empty()) return path;
  return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

// Reads up to n bytes; returns the count read, or -1 with errno set.
ssize_t ReadUpTo(int fd, uint8_t* dst, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(fd, dst + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncDirectoryOf(const std::string& path) {
  int dfd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Writes the record to a temporary file beside "path", syncs it and renames it
// over "path". Returns 0 or the DOS code of the failure; on failure the old
// file is untouched and the temporary file is gone.
int WriteWholeFile(const std::string& path, const uint8_t* bytes, size_t n) {
  struct stat old_stat;
  const bool exists = ::stat(path.c_str(), &old_stat) == 0;
  // The owner's write bit is the read-only attribute: DOS refuses to
  // rewrite such a file, and so do we.
  if (exists && (old_stat.st_mode & S_IWUSR) == 0) return kDosAccessDenied;

  std::string temp;
  int fd = ui::CreateTempFileFor(path, &temp);
  if (fd < 0) return ui::DosCodeFromErrno(errno, true, path);
  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return ui::DosCodeFromErrno(err, true, path);
  };

  // The temporary file has a new file's mode; a file it replaces keeps its
  // own.
  if (exists && ::fchmod(fd, old_stat.st_mode & 07777) != 0) return fail(errno);

  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, bytes + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(w);
  }
  if (::fsync(fd) != 0) return fail(errno);
  // The lock on the temporary file lasts until it is renamed: a clean-up of
  // another program would take it for a stale one once it is let go.
  const int lock = ::dup(fd);
  const int closed = ::close(fd);
  fd = lock;
  if (closed != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  if (fd >= 0) ::close(fd);
  SyncDirectoryOf(path);
  return 0;
}

void Pause(int ms) {
  ui::FlushScreen();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

const std::string& ConfigFilePath() { return g_path; }
void SetConfigFilePath(std::string path) { g_path = std::move(path); }

bool UpgradeShortRecord(Config& c, size_t n) {
  const Config defaults = DefaultConfig();
  if (n <= 25) {
    c.Currency = defaults.Currency;
    c.PricePerUnit = defaults.PricePerUnit;
  }
  if (n <= 33) {
    c.SubscriberFilter = 0;
    for (auto& group : c.Groups) group.fill(0);
  }
  if (n <= 58) c.Reserved58 = 0;
  if (n <= 59) {
    c.PbxType = 0;
    c.PageLength = defaults.PageLength;
    for (auto& group : c.Groups) group.fill(0);
    c.Projects = defaults.Projects;
    for (int k = 1; k < kEntryProjectCells; ++k) c.EntryProject[k] = 0;
  }
  if (n <= 1411) {
    const SubscriberTable start = StartSubscriberTable();
    for (int i = 0; i < kStoredSubscribers; ++i) c.Subscribers[i] = start[i];
  }
  if (n <= 2111) {
    c.Factors = defaults.Factors;
    c.Reserved58 = 0;
  }
  if (n <= 2711) {
    c.FirmwareVersion = defaults.FirmwareVersion;
    c.BaudRate = defaults.BaudRate;
    c.ReceptionLog = 0;
    return true;
  }
  return false;
}

void ApplyWorkingValues() {
  Config& c = Cfg();
  if (const FilterLink& link = GetFilterLink(); link.from_config) link.from_config(c);
  WorkingValues& w = Working();
  w.active_port = c.ComPort;
  w.active_irq = c.ComIrq;
  ui::UiState& ui_state = ui::Ui();
  ui_state.main_text = c.MainTextColor;
  ui_state.main_back = c.MainBackColor;
  ui_state.file_text = c.FileTextColor;
  ui_state.file_back = c.FileBackColor;
  ui_state.animated_windows = c.FastCpu;
  ui_state.sound = c.Sound;
  w.hot_key_color = c.HotKeyColor;
  if (c.PrinterPort >= 1 && c.PrinterPort <= 3) w.printer_device = PrinterDeviceOf(c.PrinterPort);
  // An unknown model is taken, shown and saved as the Velanox.
  if (c.PbxType > 3) c.PbxType = 0;
  w.PbxName = PbxNameOf(c.PbxType);
  SubscriberTable& table = Subscribers();
  for (int i = 0; i < kStoredSubscribers; ++i) table[i] = c.Subscribers[i];
}

void LoadConfigDefaults() {
  Cfg() = DefaultConfig();
  ConfigChanged = true;
  FirstStart = true;
  if (Cfg().HiRes) ui::SetScreenMode(true);
  ui::DrawMainFrame(
      ui::Cp(std::string("Gebührenauswertung für VELANOX 18x (") + ui::HostName() + ")"),
      "*.**");
  ui::ShowFirstStartHelp();
}

void LoadConfig() {
  // The file found is also the one a save replaces.
  g_path = SpellingOnDisk(g_path);
  const int fd = ::open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ui::DosErrorBox(ui::DosCodeFromErrno(errno, false, g_path), OpenName());
    LoadConfigDefaults();
    ApplyWorkingValues();
    return;
  }
  uint8_t bytes[Config::kEncodedLength] = {};
  const ssize_t got = ReadUpTo(fd, bytes, sizeof bytes);
  const int read_errno = errno;
  ::close(fd);
  if (got < 0) {
    ui::DosErrorBox(ui::DosCodeFromErrno(read_errno, false, g_path), OpenName());
    LoadConfigDefaults();
    ApplyWorkingValues();
    return;
  }
  const size_t n = static_cast<size_t>(got);
  if (n == 0) {
    // No layout was ever that short: the file carries no settings, and
    // reading it as an old record would leave black on black and no port.
    LoadConfigDefaults();
    ApplyWorkingValues();
    return;
  }
  // The hints below already beep by the file's Sound setting (0 when the
  // file ends before it).
  ui::Ui().sound = bytes[offset::kSound] != 0;
  if (n == Config::kEncodedLength) {
    if (ByteSum(bytes, n) != 0) {
      ui::ErrorHint(kHintChecksum);
      ui::ShutdownScreen(1);
    }
    Cfg().DecodeFrom(bytes);
  } else {
    // An older, shorter layout: the bytes it lacks are 0 until upgraded.
    // The upgrade counts as a change, so that the quit offers to save it and
    // the file does not come up as an old one at every start.
    Cfg().DecodeFrom(bytes);
    ConfigChanged = true;
    if (UpgradeShortRecord(Cfg(), n)) ui::ErrorHint(kHintCheckVersion);
  }
  ApplyWorkingValues();
}

bool SaveConfig() {
  ui::ClrScr();
  Config& c = Cfg();
  if (const FilterLink& link = GetFilterLink(); link.to_config) link.to_config(c);
  c.ComPort = Working().active_port;
  c.ComIrq = Working().active_irq;
  const SubscriberTable& table = Subscribers();
  for (int i = 0; i < kStoredSubscribers; ++i) c.Subscribers[i] = table[i];
  ConfigChecksum(c);
  uint8_t bytes[Config::kEncodedLength];
  c.EncodeTo(bytes);
  if (int code = WriteWholeFile(g_path, bytes, sizeof bytes); code != 0) {
    ui::DosErrorBox(code, FileName());
    return false;
  }
  ui::TextColor(15);
  ui::GotoXY(1, 3);
  ui::WriteLineCentered(ui::Cp("Konfi-File geschrieben."));
  if (c.Sound) ui::BeepHigh();
  Pause(500);
  return true;
}

}  // namespace config
