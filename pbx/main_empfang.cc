// direzar-empfang: the resident receiver (pbx/receiver.h).
//
//   direzar-empfang [--port PORT] [--dir DIR] [--baud N] [--firmware 1|2]
//   direzar-empfang --replay JOURNAL [--from TIME] [--to TIME] [--firmware 1|2] [--dir DIR]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pbx/receiver.h"

namespace {

volatile sig_atomic_t g_stop = 0;
int g_wake[2] = {-1, -1};

void OnSignal(int) {
  // The flag is set before the byte goes out, so whoever is woken by the pipe already finds it
  // set. POSIX allows write() in a signal handler.
  g_stop = 1;
  const char b = 1;
  ssize_t n = ::write(g_wake[1], &b, 1);
  (void)n;
}

const char kHelp[] =
    "direzar-empfang - nimmt die Anrufe der TK-Anlage rund um die Uhr an und legt sie\n"
    "in EMPFANG.LOG ab, das direzar mit der Port-Einstellung \"TSR\" übernimmt.\n"
    "Jede empfangene Zeile steht außerdem im Journal EMPFANG.JNL.\n"
    "\n"
    "  direzar-empfang [Optionen]\n"
    "  direzar-empfang --replay JOURNAL [--from ZEIT] [--to ZEIT] [Optionen]\n"
    "\n"
    "  --port PORT      COM1-COM4 (DIREZAR_COM1 ...), ein Gerät wie\n"
    "                   /dev/serial/by-id/..., tcp://HOST:PORT oder rfc2217://HOST:PORT\n"
    "                   (ohne: der Port aus DIREZAR.DAT, bei \"TSR\" COM1)\n"
    "  --dir VERZ       Arbeitsverzeichnis (DIREZAR.DAT, EMPFANG.LOG, EMPFANG.JNL)\n"
    "  --baud N         2400, 4800 oder 9600 statt der Einstellung in DIREZAR.DAT\n"
    "  --firmware 1|2   Firmware-Version der Anlage statt der Einstellung\n"
    "  --replay JOURNAL Zeilen eines Journals wieder in Datensätze wandeln (neue Datei\n"
    "                   REPLAYnn.LOG im Arbeitsverzeichnis)\n"
    "  --from ZEIT, --to ZEIT\n"
    "                   nur Zeilen ab / bis ZEIT: JJJJ-MM-TT oder JJJJ-MM-TT HH:MM[:SS]\n"
    "  --help           diese Hilfe\n"
    "\n"
    "Meldungen gehen an die Standardfehlerausgabe, eine Zeile je Ereignis.\n"
    "SIGTERM und SIGINT beenden das Programm sauber.\n";

// Returns the exit status 2 for main to pass on; failures of the directory, the replay or the pipe
// give 1.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "direzar-empfang: %s\n(--help zeigt die Optionen)\n", problem.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  pbx::ReceiverOptions options;
  std::string dir, replay, from_text, to_text;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Help is tested before a value is demanded, because it is the one option that takes none.
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    // Each option past this point takes a value. An unknown option standing last also ends here,
    // hence the wording; one followed by another argument reaches the last else.
    if (i + 1 >= argc) return Usage("Option ohne Wert oder unbekannt: " + a);
    const std::string v = argv[++i];
    if (a == "--port") {
      options.port = v;
    } else if (a == "--dir") {
      dir = v;
    } else if (a == "--baud") {
      // Text without a leading number gives 0 and is refused by the check below.
      options.baud = std::atoi(v.c_str());
      if (options.baud != 2400 && options.baud != 4800 && options.baud != 9600) {
        return Usage("--baud: 2400, 4800 oder 9600");
      }
    } else if (a == "--firmware") {
      options.firmware = std::atoi(v.c_str());
      if (options.firmware != 1 && options.firmware != 2) return Usage("--firmware: 1 oder 2");
    } else if (a == "--replay") {
      replay = v;
    } else if (a == "--from") {
      from_text = v;
    } else if (a == "--to") {
      to_text = v;
    } else {
      return Usage("unbekannte Option: " + a);
    }
  }
  // Tested after the loop, so --from may stand before --replay on the command line.
  if (replay.empty() && (!from_text.empty() || !to_text.empty())) {
    return Usage("--from und --to gelten nur mit --replay");
  }
  // The journal is named as given, from where the program was started.
  if (!replay.empty() && replay[0] != '/') {
    char cwd[4096];
    // Has to come before the chdir, after which a relative name would be looked up in the
    // directory of --dir. If getcwd fails, the name stays relative.
    if (::getcwd(cwd, sizeof cwd) != nullptr) replay = std::string(cwd) + "/" + replay;
  }
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "direzar-empfang: %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }

  if (!replay.empty()) {
    time_t from = 0, to = 0;
    if (!from_text.empty() && !pbx::ParseTimeArgument(from_text, false, &from)) {
      return Usage("--from: JJJJ-MM-TT oder JJJJ-MM-TT HH:MM[:SS]");
    }
    if (!to_text.empty() && !pbx::ParseTimeArgument(to_text, true, &to)) {
      return Usage("--to: JJJJ-MM-TT oder JJJJ-MM-TT HH:MM[:SS]");
    }
    int firmware = options.firmware;
    // The option accepts only 1 and 2, so 0 can only be the value it started with, and the setting
    // decides. The file name is relative to the directory entered above.
    if (firmware == 0) firmware = pbx::ReadReceiverSettings("DIREZAR.DAT").firmware;
    const pbx::ReplayResult r = pbx::ReplayJournal(replay, from, to, firmware, ".");
    if (!r.ok) {
      std::fprintf(stderr, "direzar-empfang: %s\n", r.error.c_str());
      return 1;
    }
    std::fprintf(stderr, "Wiedergabe: %d Zeilen übernommen, %d verworfen, %d übergangen%s%s\n",
                 r.taken, r.rejected, r.left, r.log_file.empty() ? "" : "; Datensätze in ",
                 r.log_file.c_str());
    return 0;
  }

  // The pipe must exist before the handlers are installed, since OnSignal writes to it. O_NONBLOCK
  // keeps the handler from hanging on a full pipe, where earlier bytes are already waiting for the
  // reader.
  if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("direzar-empfang: pipe");
    return 1;
  }
  struct sigaction sa {};
  // The flags stay 0, so without SA_RESTART a blocking call can end with EINTR when a signal
  // comes.
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // With SIGPIPE ignored, a write to a closed connection returns an error instead of ending the
  // program; with SIGHUP ignored, a closing terminal does not end it either.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  return pbx::RunReceiver(options, &g_stop, g_wake[0]);
}
