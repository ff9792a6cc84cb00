// The printer channel (destinations: printer.h).
#include "reports/printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/config.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"

extern char** environ;

namespace reports {

namespace {

// "Fehler beim Schreiben!": what a spooler or a printer device that fails
// while taking the printout gives.
constexpr int kWriteFault = 29;
// Flush threshold, not a limit: PrinterWrite appends first and compares afterwards, so the buffer
// can grow past it by one write.
constexpr size_t kFlushAt = 8192;

// kNone is the closed state the other functions test for; the rest decide how a write error is
// translated and what CloseChannel has to do.
enum class Kind { kNone, kFile, kDevice, kSpooler };

struct Channel {
  Kind kind = Kind::kNone;
  int fd = -1;
  pid_t pid = -1;
  bool echo = false;           // opened by the echo of received lines
  bool utf8 = false;
  std::string pending;         // bytes not yet written
  // Line ends that follow the last form feed so far: held back, and dropped
  // when the printout ends there, so that a text queue, which starts a page
  // for every byte after a form feed, prints no blank page at the end.
  bool at_form_feed = false;
  size_t held = 0;             // the last "held" bytes of pending
  int error = 0;               // first error of this printout
  int echo_error = 0;          // result of an echo channel closed for a printout
};

Channel& Ch() {
  static Channel channel;
  return channel;
}

int WriteErrorCode(Kind kind, int err) {
  switch (kind) {
    case Kind::kFile:
      return ui::DosCodeFromErrno(err, true);
    case Kind::kDevice:
      // The Linux parallel-port driver answers a printer without paper with
      // ENOSPC.
      return err == ENOSPC ? kPrinterOutOfPaper : kWriteFault;
    default:
      return kWriteFault;
  }
}

// Writes what is pending but the held line ends (all of it when "all").
void Flush(Channel& c, bool all = true) {
  size_t done = 0;
  const size_t end = c.pending.size() - (all ? 0 : c.held);
  while (c.error == 0 && done < end) {
    ssize_t w = ::write(c.fd, c.pending.data() + done, end - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      c.error = WriteErrorCode(c.kind, w < 0 ? errno : EIO);
      break;
    }
    done += static_cast<size_t>(w);
  }
  c.pending.erase(0, c.error == 0 ? done : c.pending.size());
  if (c.pending.size() < c.held) c.held = c.pending.size();
}

int CloseChannel() {
  Channel& c = Ch();
  if (c.kind == Kind::kNone) return 0;
  if (c.at_form_feed) c.pending.resize(c.pending.size() - c.held);
  Flush(c);
  if (c.kind == Kind::kFile && c.error == 0 && ::fsync(c.fd) != 0)
    c.error = WriteErrorCode(c.kind, errno);
  if (::close(c.fd) != 0 && c.error == 0 && errno != EINTR) c.error = WriteErrorCode(c.kind, errno);
  if (c.kind == Kind::kSpooler) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(c.pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (c.error == 0 && (r != c.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
      c.error = kWriteFault;
  }
  int result = c.error;
  int echo_error = c.echo_error;
  c = Channel{};
  c.echo_error = echo_error;
  return result;
}

// Runs of blanks and tabs count as one separator, and quotes have no meaning: "lpr -l" gives "lpr"
// and "-l", but an argument cannot contain a blank.
std::vector<std::string> SplitWords(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

int StartSpooler(Channel& c, std::vector<std::string> words) {
  if (words.empty()) return kPrinterNotConnected;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return ui::DosCodeFromErrno(errno, true);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  // The spooler's messages would write over the screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[0]);
  if (rc != 0) {
    ::close(pipe_fds[1]);
    return kPrinterNotConnected;
  }
  c.kind = Kind::kSpooler;
  c.fd = pipe_fds[1];
  c.pid = pid;
  return 0;
}

// The echo appends, so a channel closed and opened again goes on behind the earlier lines; a
// printout truncates the file.
int OpenFile(Channel& c, const std::string& path, bool append) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) return ui::DosCodeFromErrno(errno, true, path);
  c.kind = Kind::kFile;
  c.fd = fd;
  return 0;
}

int OpenDevice(Channel& c, const std::string& path, bool append) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    // Without this test a missing /dev/lp0 would go on to OpenFile, which creates an ordinary file
    // of that name.
    if (path.rfind("/dev/", 0) == 0) return kPrinterNoPort;
    return OpenFile(c, path, append);
  }
  if (!S_ISCHR(st.st_mode)) return OpenFile(c, path, append);
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    switch (errno) {
      case ENXIO:
      case ENODEV: return kPrinterNoPort;
      case ENOSPC: return kPrinterOutOfPaper;
      case EIO: return kPrinterOffline;
      default: return ui::DosCodeFromErrno(errno, true, path);
    }
  }
  int status = 0;
  // A character device that does not know this request fails the ioctl and is used without a
  // status check.
  if (::ioctl(fd, LPGETSTATUS, &status) == 0) {
    int state = PrinterStateFromBiosStatus(BiosStatusFromPortStatus(status));
    if (state != 0) {
      ::close(fd);
      return state;
    }
  }
  c.kind = Kind::kDevice;
  c.fd = fd;
  return 0;
}

// The encoding asked for in DIREZAR_PRINT_ENCODING, else "fallback".
bool WantUtf8(bool fallback) {
  const char* enc = std::getenv("DIREZAR_PRINT_ENCODING");
  if (enc == nullptr || *enc == '\0') return fallback;
  const std::string_view e = enc;
  if (e == "utf8" || e == "UTF-8" || e == "utf-8" || e == "UTF8") return true;
  if (e == "cp437" || e == "CP437" || e == "ibm437" || e == "IBM437") return false;
  return fallback;
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// The spooler command of LPT1 when DIREZAR_LPT1 is not set: the CUPS client
// "lp" (or "lpr" where only that exists). UTF-8 is declared as plain text,
// which CUPS lays out for any queue (its text filter breaks pages at form
// feeds); CP437 goes raw, so CUPS hands the bytes to the printer unchanged.
// With neither command the name "lp" comes back for the report.
std::vector<std::string> DefaultSpooler(bool utf8) {
  if (OnPath("lp")) {
    if (utf8) return {"lp", "-t", "DIREZAR", "-o", "document-format=text/plain"};
    return {"lp", "-t", "DIREZAR", "-o", "raw"};
  }
  if (OnPath("lpr")) {
    if (utf8) return {"lpr"};
    return {"lpr", "-l"};
  }
  return {"lp"};
}

// The label the DOS box shows for the last open: "Printer", or with the
// spooler command that could not be started.
std::string& Label() {
  static std::string label = kPrinterLabel;
  return label;
}

int Open(int port_index, bool echo) {
  Channel& c = Ch();
  if (c.kind != Kind::kNone) {
    bool was_echo = c.echo;
    int code = CloseChannel();
    if (was_echo && code != 0) Ch().echo_error = code;
  }
  // A spooler that ends early must give a write error, not end the program.
  ::signal(SIGPIPE, SIG_IGN);
  Label() = kPrinterLabel;
  c.utf8 = WantUtf8(false);
  c.echo = echo;
  c.error = 0;
  const std::string device = config::Working().printer_device;
  int code;
  std::vector<std::string> spooler;
  if (device != "LPT") {
    code = OpenFile(c, device, echo);
  } else if (port_index < 0 || port_index > 2) {
    code = kPrinterBadPort;
  } else {
    const char* names[] = {"DIREZAR_LPT1", "DIREZAR_LPT2", "DIREZAR_LPT3"};
    const char* defaults[] = {"", "/dev/lp0", ""};
    const char* env = std::getenv(names[port_index]);
    std::string dest = env != nullptr && *env != '\0' ? env : defaults[port_index];
    if (port_index == 0 && dest.empty()) {
      c.utf8 = WantUtf8(true);
      spooler = DefaultSpooler(c.utf8);
      code = StartSpooler(c, spooler);
    } else if (dest.empty()) {
      code = kPrinterNoPort;
    } else if (dest[0] == '|') {
      spooler = SplitWords(std::string_view(dest).substr(1));
      code = StartSpooler(c, spooler);
    } else {
      code = OpenDevice(c, dest, echo);
    }
  }
  if (code == kPrinterNotConnected && !spooler.empty()) {
    // Named as typed; a long path by its last part, so the box holds it.
    std::string name = spooler[0];
    if (name.size() > 30) name = name.substr(name.rfind('/') + 1).substr(0, 30);
    Label() = std::string(kPrinterLabel) + " (" + name + ")";
  }
  if (code != 0) {
    int echo_error = c.echo_error;
    c = Channel{};
    c.echo_error = echo_error;
  }
  return code;
}

}  // namespace

int PrinterStateFromBiosStatus(uint8_t s) {
  // The low three bits are masked off for the comparison, but the 00h case looks at the full byte
  // again to tell 02h apart.
  switch (s & 0xF8) {
    case 0x90: return kPrinterReady;
    case 0xC8:
    case 0xC0: return kPrinterSwitchedOff;
    case 0xB0: return kPrinterOutOfPaper;
    case 0x00: return s == 0x02 ? kPrinterNoPort : kPrinterOffline;
    case 0x80: return kPrinterOffline;
    case 0x30: return kPrinterNotConnected;
    default: return kPrinterUnknownState;
  }
}

uint8_t BiosStatusFromPortStatus(int port_status) {
  // Port status D8h gives 90h, ready; F8h gives B0h, out of paper. The low bits are cleared, so a
  // result of 00h reads as off-line and not as no port.
  return static_cast<uint8_t>((port_status ^ 0x48) & 0xF8);
}

int PrinterOpen(int port_index) { return Open(port_index, false); }

std::string PrinterLabel() { return Label(); }

bool PrinterIsOpen() { return Ch().kind != Kind::kNone; }

void PrinterWrite(std::string_view cp437) {
  Channel& c = Ch();
  if (c.kind == Kind::kNone) {
    if (c.error == 0) c.error = ui::DosCodeFromErrno(EBADF);
    return;
  }
  if (c.error != 0) return;
  for (char ch : cp437) {
    const uint8_t b = static_cast<uint8_t>(ch);
    if (b == '\f') {
      c.at_form_feed = true;
      c.held = 0;
    } else if (b != '\r' && b != '\n') {
      c.at_form_feed = false;
    }
    if (!c.utf8 || b == '\r' || b == '\n' || b == '\f' || b == '\t') c.pending.push_back(ch);
    // A text queue takes the other control bytes for a file it cannot
    // print (or a printer command); the glyph is what the screen shows.
    else ui::AppendUtf8(c.pending, ui::Cp437Glyph(b));
    if (c.at_form_feed && b != '\f') ++c.held;
  }
  if (c.pending.size() >= kFlushAt) Flush(c, false);
}

void PrinterLine(std::string_view cp437) {
  PrinterWrite(cp437);
  PrinterWrite("\r\n");
}

void PrinterFormFeed() { PrinterWrite("\x0c"); }

int PrinterIoResult() { return Ch().error; }

int PrinterClose() { return CloseChannel(); }

int PrinterEchoLine(int port_index, std::string_view cp437) {
  Channel& c = Ch();
  // An error left by a channel that was closed for a printout is reported first; the line of this
  // call is then not printed.
  if (c.echo_error != 0) {
    int code = c.echo_error;
    c.echo_error = 0;
    return code;
  }
  if (c.kind == Kind::kNone) {
    int code = Open(port_index, true);
    if (code != 0) return code;
  }
  PrinterLine(cp437);
  // Flushing per line makes an error show in the call that caused it, and lets the line reach its
  // destination without waiting for a full buffer.
  Flush(Ch());
  if (Ch().error != 0) return CloseChannel();
  return 0;
}

// An error found at this close wins over one left from earlier. A channel opened for a printout is
// not touched.
int PrinterEchoStop() {
  Channel& c = Ch();
  int pending = c.echo_error;
  c.echo_error = 0;
  if (c.kind != Kind::kNone && c.echo) {
    int code = CloseChannel();
    return code != 0 ? code : pending;
  }
  return pending;
}

bool PrinterEchoOpen() { return Ch().kind != Kind::kNone && Ch().echo; }

void ResetPrinter() {
  CloseChannel();
  Ch() = Channel{};
  Label() = kPrinterLabel;
}

}  // namespace reports
