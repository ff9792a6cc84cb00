#include "pbx/reception.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>

#include "config/command_line.h"
#include "config/config.h"
#include "pbx/call_line_parser.h"
#include "pbx/line_reader.h"
#include "pbx/link_flags.h"
#include "pbx/reception_log.h"
#include "pbx/serial_port.h"
#include "records/charge_file.h"
#include "records/log_append.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "reports/printer.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace pbx {
namespace {

// Lines handled in one call of ReceivePendingLines; the loop comes back at
// once while more wait, serving keys in between.
constexpr int kLinesPerRound = 64;
// Unknown or over-long lines that follow each other this closely are one
// burst (wrong speed, noise) and get one box.
constexpr int kBurstGapMs = 5000;
// How often records kept in memory are offered to DIREZAR.LOG again.
constexpr int kLogRetryMs = 10000;

struct Reception {
  std::string last_line;                         // CP437, for [26] and [27]
  int64_t last_bad_ms = -1;                      // end of the last unknown/over-long line's handling
  std::deque<records::ChargeRecord> pending;     // not yet in DIREZAR.LOG
  bool log_error_shown = false;                  // the pending records' error was reported
  int64_t next_log_retry_ms = 0;
  int64_t next_row_retry_ms = 0;                 // the next try of the reception log's waiting rows
};

Reception g;

// Received bytes shown in a window: the screen draws every byte as its glyph
// except CR and LF, which would move the cursor.
std::string Shown(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::string ReceivedLineSource() { return Shown(g.last_line); }

bool SoundOn() { return config::Cfg().Sound; }

// Reads keys until J, Y or N (upper-cased); true for J and Y.
bool ReadYesNoKey() {
  for (;;) {
    const ui::Key k = ui::UpperKey(ui::ReadKey());
    if (k == 'J' || k == 'Y') return true;
    if (k == 'N') return false;
  }
}

// True when a bad line follows the last one within a burst: no second box.
bool InBurst() {
  return g.last_bad_ms >= 0 && LinkNowMs() - g.last_bad_ms < kBurstGapMs;
}

void ShowIoError() {
  ui::ErrorHint(7);
  ClearIoError();
}

// --- DIREZAR.LOG ----------------------------------------------------------------

// Writes one record behind the last whole record of DIREZAR.LOG and syncs it.
// The file is created only when it does not exist. Returns 0 or a DOS code;
// "*written" tells whether the record is in the file (it may be, after an
// error, when the file could not be put back).
int WriteLiveLogRecord(const records::ChargeRecord& record, bool* written) {
  // The resident receiver and the import take the same lock of the log.
  const std::string path = records::ResolveFileName(records::LiveLogFile);
  const int err = records::AppendRecordLocked(path, record, written);
  // A symbolic link in its place is refused like a file that may not be written.
  return err == 0 ? 0 : ui::DosCodeFromErrno(err == ELOOP ? EACCES : err, true, path);
}

// --- Windows -----------------------------------------------------------------------

void ExtensionSumWindow(const std::string& line) {
  ui::OpenModalWindow(6, 7, 73, 15, ui::WindowStyle::kPlain, "Interne Gebührensumme für einzelnen Teilnehmer");
  const SumLine sum = ParseSumLine(line);
  long pc_units = 0, pc_amount = 0;  // 32-bit sums
  int n = sum.extension;
  bool close_now = false;
  if (!sum.extension_ok) {
    ui::ErrorHint(13);
    n = 0;
  } else {
    const records::ChargeStore& store = records::Store();
    for (int k = 1; k <= store.VisibleCount; ++k) {
      const records::ChargeNode& node = records::VisibleNode(k);
      if (node.Subscriber() != n) continue;
      pc_units += node.Units();
      pc_amount += static_cast<long>(node.Amount());
    }
  }
  ui::NewLine();
  ui::Write(ui::Cp("          Anlage: ") + Shown(line));
  ui::NewLine();
  if (!sum.values_ok) {
    ui::ErrorHint(14);
    close_now = true;
  }
  if (!close_now) {
    std::string name = config::Subscribers()[static_cast<size_t>(n)].Name.str();
    while (name.size() < 3) name.insert(0, " ");
    char buf[96];
    std::snprintf(buf, sizeof buf, " Einh. %6ld Betrag %9.2f", pc_units, pc_amount / 100.0);
    std::string currency = config::Cfg().Currency.str();
    while (currency.size() < 3) currency.insert(0, " ");
    ui::Write(ui::Cp("              PC: Tln ") + name + buf + currency);
    ui::NewLine();
    ui::NewLine();
    ui::NewLine();
    if (pc_units < sum.units || pc_amount < sum.amount) {
      ui::Write(ui::Cp("Wollen Sie eine Ausgleichsbuchung einfügen [J/N] ? "));
      const bool yes = ReadYesNoKey();
      ui::NewLine();
      ui::MouseDiscardPresses();
      if (yes) {
        const ui::ClockTime now = ui::TheConsole().Now();
        const records::ChargeRecord entry =
            BalancingEntry(n, sum.units, pc_units, sum.amount, pc_amount, now.year - 1900,
                           now.month, now.day, now.hour, now.minute);
        if (AppendToLiveLog(entry)) {
          ui::ClrScr();
          ui::WriteLineCentered(ui::Cp("Ausgleichsbuchung wird eingefügt."));
          ui::WriteLineCentered(ui::Cp("Wollen Sie nach den Ausgleichsbuchungen das aktuelle"));
          ui::WriteLineCentered(ui::Cp("Gebührenfile schließen und eine neue Abrechnung beginnen,"));
          ui::WriteLineCentered(ui::Cp("dann löschen Sie die Teilnehmersumme jetzt mit:"));
          ui::NewLine();
          char code[8];
          std::snprintf(code, sizeof code, "#80%02d", n % 100);
          ui::WriteLineCentered(code);
          ui::WaitKeyOrTimeout(0);
        }
        records::LogImportDue() = 0;
      }
    } else {
      ui::Write(ui::Cp("Ausgleich nicht möglich oder nicht notwendig"));
      ui::WaitKeyOrTimeout(15);
    }
  }
  ui::CloseModalWindow();
  Link().MemoryDumpMode = false;
}

void SystemSumWindow(const std::string& line) {
  ui::OpenModalWindow(6, 7, 73, 10, ui::WindowStyle::kPlain, "Interne Gebührensumme der Anlage");
  ui::NewLine();
  ui::WriteCentered(Shown(line));
  ui::WaitKeyOrTimeout(15);
  ui::CloseModalWindow();
  Link().MemoryDumpMode = false;
}

void NoticeWindow(std::string line) {
  ui::OpenModalWindow(6, 7, 73, 10, ui::WindowStyle::kPlain, "Hinweis von der TK-Anlage");
  const size_t p = line.find("Drucker");
  if (p != std::string::npos) {
    line.replace(p, 7, "PC");
  } else {
    line.insert(0, "PC");
  }
  ui::NewLine();
  ui::WriteCentered(Shown(line));
  ui::WaitKeyOrTimeout(15);
  ui::CloseModalWindow();
  Link().MemoryDumpMode = false;
}

void DumpHeaderWindow() {
  Link().MemoryDumpMode = true;
  ui::OpenModalWindow(6, 7, 73, 10, ui::WindowStyle::kPlain, "Datenempfang aus Geb.-Speicher");
  ui::WriteLineCentered(ui::Cp("Datenempfang aus Gebührenspeicher!"));
  records::ChargeStore& store = records::Store();
  if (!store.FileName.empty()) {
    // Keys typed before the question must not answer it.
    ui::DiscardKeys();
    ui::WriteLineCentered(ui::Cp("Sollen die bisher im Programm gesammelten"));
    ui::Write(ui::Cp("Daten gelöscht werden [J/N] ? "));
    if (ReadYesNoKey() &&
        ui::AskYesNo(true, ui::Cp("Daten in ") + store.FileName + ui::Cp(" wirklich löschen?"))) {
      uint32_t written = 0;
      const int code = records::RewriteChargeFile(
          [](const uint8_t*, const records::ChargeNode*) { return false; }, &written);
      if (code != 0) {
        ui::DosErrorBox(code, store.FileName);
        store.FileName.clear();
      }
      records::ClearStore();
      store.NewCount = 0;
      records::RebuildView();
    }
  } else {
    ui::ReleaseTimeSlice(500);
  }
  ui::CloseModalWindow();
}

// --- Printer echo --------------------------------------------------------------------

void EchoToPrinter(const std::string& line) {
  const int port_index = config::Cfg().PrinterPort - 1;
  const int code = reports::PrinterEchoLine(port_index, "    " + line);
  if (code != 0) {
    // Reported once; the echo is off until the user switches it on again.
    Link().PrinterEcho = false;
    ui::DosErrorBox(code, reports::PrinterLabel());
  }
}

void HandleCallLine(LineClass cls, const std::string& line) {
  records::ChargeRecord record;
  CallTexts t;
  const bool ok = ParseCallLine(cls, line, &record, &t);
  if (!ok) ui::ErrorHint(260);
  ReceptionLogEntry entry;
  entry.type_text = std::string(1, t.type);
  entry.extension = t.ava ? 0 : t.extension;
  if (t.ava) {
    entry.extension_name = "-----";
  } else if (t.extension <= 99) {
    entry.extension_name = config::Subscribers()[static_cast<size_t>(t.extension)].Name.str();
  }
  entry.time_text = t.time_text;
  entry.date_text = t.date_text;
  entry.number_text = t.number_text;
  entry.units_text = t.units_text;
  entry.units_value = t.units_value;
  entry.amount_text = t.amount_text;
  entry.amount_value = t.amount_value;
  WriteReceptionLog(entry);
  if (PendingReceptionLogRows() != 0) g.next_row_retry_ms = LinkNowMs() + kLogRetryMs;
  AppendToLiveLog(record);
  records::LogImportDue() = 0;
}

}  // namespace

// --- Reception ----------------------------------------------------------------------------

void ReceiveLine(std::string line) {
  if (config::Cfg().FirmwareVersion == 2 && line == "\xE6") {
    line.clear();
    if (Link().OnPrinterPort) {
      ui::ErrorHint(306);
      Link().OnPrinterPort = false;
    }
  }
  size_t nul = 0;
  while (nul < line.size() && line[nul] == '\0') ++nul;
  line.erase(0, nul);
  if (line.empty()) return;
  // Noise that ran into a known line is split off: the line is handled,
  // then the noise is reported as a line nobody understands.
  std::string noise;
  const size_t noise_bytes = NoiseBeforeLine(line, Link().MemoryDumpMode);
  if (noise_bytes > 0) {
    noise = line.substr(0, noise_bytes);
    line.erase(0, noise_bytes);
  }
  const bool noise_box = noise_bytes > 0 && !InBurst();
  g.last_line = line;
  if (Link().PrinterEcho && Link().OnPrinterPort) EchoToPrinter(line);

  bool repaired = false;
  const LineClass cls = ClassifyLine(&line, Link().MemoryDumpMode, &repaired);
  if (repaired) ui::ErrorHint(220);
  if (cls != LineClass::kUnknown) g.last_bad_ms = -1;
  switch (cls) {
    case LineClass::kOutgoing:
    case LineClass::kIncoming:
    case LineClass::kTransferred:
      HandleCallLine(cls, line);
      break;
    case LineClass::kExtensionSum:
      ExtensionSumWindow(line);
      break;
    case LineClass::kSystemSum:
      SystemSumWindow(line);
      break;
    case LineClass::kNotice:
      NoticeWindow(line);
      break;
    case LineClass::kIgnored:
      Link().MemoryDumpMode = false;
      break;
    case LineClass::kFormFeed:
      break;
    case LineClass::kDumpHeader:
      DumpHeaderWindow();
      break;
    case LineClass::kDumpRecord:
      AppendToLiveLog(ParseDumpLine(line));
      records::LogImportDue() = 0;
      break;
    case LineClass::kUnknown:
      if (!InBurst()) ui::ErrorHint(40);
      ClearIoError();
      g.last_bad_ms = LinkNowMs();
      break;
  }
  if (noise_box) {
    g.last_line = noise;
    ui::ErrorHint(40);
  }
}

bool ReceivePendingLines() {
  // Rows of the reception log that wait are offered again as often as the
  // records are; they hold no line back, the log being the lesser output.
  if (PendingReceptionLogRows() != 0 && LinkNowMs() >= g.next_row_retry_ms && !FlushReceptionLog()) {
    g.next_row_retry_ms = LinkNowMs() + kLogRetryMs;
  }
  // While records wait for the disk, no line is taken: the calls stay in the
  // ring, the kernel and the PBX (RTS drops once the ring is full) instead of
  // piling up in memory, where a crash or a hang-up would lose them.
  if (!g.pending.empty() && (LinkNowMs() < g.next_log_retry_ms || !FlushPendingLog())) return false;
  if (!PortIsOpen()) return false;
  const int firmware = config::Cfg().FirmwareVersion == 2 ? 2 : 1;
  bool any = false;
  for (int i = 0; i < kLinesPerRound && g.pending.empty(); ++i) {
    std::string line;
    uint8_t status = 0;
    const ReadEvent ev = TakeLine(firmware, &line, &status);
    if (ev == ReadEvent::kNone) break;
    any = true;
    switch (ev) {
      case ReadEvent::kLine:
        ReceiveLine(std::move(line));
        break;
      case ReadEvent::kTimeOut:
        SetIoError("RS232-READ: Timeout - Empfangspuffer leer");
        ShowIoError();
        break;
      case ReadEvent::kOverLong:
        g.last_line = line.substr(0, 60);
        if (!InBurst()) ui::ErrorHint(41);
        g.last_bad_ms = LinkNowMs();
        break;
      case ReadEvent::kLineError:
        IoError = true;
        IoErrorText = LineStatusText(status);
        ShowIoError();
        break;
      case ReadEvent::kNone:
        break;
    }
  }
  return any;
}

void TakeCompleteLines() {
  if (!PortIsOpen()) return;
  // Whatever the ring holds is taken; a half line at its end stays pending
  // and is dropped by the flush that follows.
  for (int guard = 0; guard < 1024 && BufferedBytes() != 0; ++guard) {
    if (!ReceivePendingLines()) break;
  }
}

int ReceptionWaitMs() {
  int wait = -1;
  if (PortIsOpen() && g.pending.empty()) {
    if (DataWaiting()) return 0;
    const int64_t deadline = HalfLineDeadline();
    if (deadline >= 0) wait = static_cast<int>(std::max<int64_t>(0, deadline - LinkNowMs()));
  }
  if (!g.pending.empty()) {
    const int retry = static_cast<int>(std::max<int64_t>(0, g.next_log_retry_ms - LinkNowMs()));
    if (wait < 0 || retry < wait) wait = retry;
  }
  if (PendingReceptionLogRows() != 0) {
    const int retry = static_cast<int>(std::max<int64_t>(0, g.next_row_retry_ms - LinkNowMs()));
    if (wait < 0 || retry < wait) wait = retry;
  }
  return wait;
}

// --- DIREZAR.LOG ----------------------------------------------------------------------------

bool FlushPendingLog() {
  while (!g.pending.empty()) {
    bool written = false;
    const int code = WriteLiveLogRecord(g.pending.front(), &written);
    if (code != 0 && written) {
      // In the file after all: reported, not written again.
      g.pending.pop_front();
      records::LogImportDue() = 0;
      ui::DosErrorBox(code, records::LiveLogFile);
      continue;
    }
    if (code != 0) {
      g.next_log_retry_ms = LinkNowMs() + kLogRetryMs;
      if (!g.log_error_shown) {
        g.log_error_shown = true;
        ui::DosErrorBox(code, records::LiveLogFile);
      }
      return false;
    }
    g.pending.pop_front();
    records::LogImportDue() = 0;
  }
  g.log_error_shown = false;
  return true;
}

bool AppendToLiveLog(const records::ChargeRecord& record) {
  g.pending.push_back(record);
  return FlushPendingLog();
}

size_t PendingLogRecords() { return g.pending.size(); }

const std::string& LastReceivedLine() { return g.last_line; }

// --- Port ----------------------------------------------------------------------------------

void OpenConfiguredPort() {
  const int port = config::Working().active_port;
  if (port < 1 || port > 4) return;
  UseFifo() = config::Options().UseFifo;
  ResetLineReader();
  if (!OpenPort(port)) {
    IoError = true;
    IoErrorText = OpenFailureText();
    ShowIoError();
    return;
  }
  int baud = config::Cfg().BaudRate;
  if (baud != 2400 && baud != 4800 && baud != 9600) baud = 9600;
  SetLine(port, baud, 8, 1, 'N');
}

void CloseConfiguredPort() {
  TakeCompleteLines();
  // Calls not yet in DIREZAR.LOG would end with the program: the user may
  // make room (or free the file) and have them written now.
  while (!FlushPendingLog() &&
         ui::AskYesNo(SoundOn(), ui::Cp("DIREZAR.LOG nicht geschrieben. Nochmals versuchen [J/N] ? "))) {
  }
  // So do rows of the reception log: one more try, then the question. Rows
  // the user gives up stay in memory, tried again while the program runs,
  // and end with it; their calls are in the charge file.
  while (!FlushReceptionLog() &&
         ui::AskYesNo(SoundOn(), WaitingReceptionLogName() +
                                     ui::Cp(" nicht geschrieben. Nochmals versuchen [J/N] ? "))) {
  }
  ClosePort();
  ResetLineReader();
}

bool PbxReady(int port, bool* asked) {
  if (!Link().CtsCheck || CtsActive(port)) return true;
  ui::ErrorHint(9);
  if (CtsActive(port)) {
    if (asked != nullptr) *asked = true;
    return true;
  }
  if (ui::AskYesNo(SoundOn(), ui::Cp("TK-Anlage nicht gefunden, Status ignorieren [J/N] ? "))) {
    Link().CtsCheck = false;
    if (asked != nullptr) *asked = true;
    return true;
  }
  return false;
}

void RtsControl() {
  const int port = ActivePort();
  // Lines complete before the user moves the cable are still taken.
  TakeCompleteLines();
  SetRts(port, false);
  ui::OpenModalWindow(22, 10, 58, 15, ui::WindowStyle::kPlain, "RTS - Control");
  ui::NewLine();
  ui::WriteLineCentered(ui::Cp("RTS jetzt passiv!"));
  ui::NewLine();
  ui::WriteLineCentered(ui::Cp("Bitte verbinden Sie Ihren PC jetzt"));
  ui::WriteCentered(ui::Cp("mit dem Druckerport der TK-Anlage."));
  ui::WaitKeyOrTimeout(0);
  ui::CloseModalWindow();
  TakeCompleteLines();
  FlushPort(port);
  ResetLineReader();
  SetRts(port, true);
}

void SetLiveLogSyncFault(int count) { records::SetAppendSyncFault(count); }

void ResetReception() {
  g = Reception{};
  ResetReceptionLog();
  records::SetAppendSyncFault(0);
  ResetLineReader();
  ui::SetReceivedLineSource(&ReceivedLineSource);
}

}  // namespace pbx
