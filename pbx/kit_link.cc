/*
 * Runs one request-and-reply dialogue at a time over the active port, with its state in the single
 * g_link that RunDialogue resets at the start. RunDialogue sets up the line, wakes and opens the
 * PBX, hands the link to the caller's exchange and then sends the close. The exchange works
 * through KitStep, KitFetch and KitSendBlock, which return at once when the status is not 0 or the
 * dialogue is stopped, so calls can follow each other without a check in between.
 */
#include "pbx/kit_link.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "config/command_line.h"
#include "config/config.h"
#include "pbx/link_flags.h"
#include "pbx/serial_port.h"
#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/input.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace pbx {
namespace {

constexpr int kKitBaud = 4800;
constexpr int kWakeUpPauseMs = 100;
constexpr int kRetryPauseMs = 1000;

KitLink g_link;

int Port() { return config::Working().active_port; }

// Throws away whatever waits in the receive ring and a pending line error.
void DiscardInput() {
  while (BufferedBytes() > 0) (void)ReadByte();
  (void)TakeLineStatus();
}

void ShowStep(KitStepId step, int n) {
  ui::ClrScr();
  ui::NewLine();
  ui::GotoXY(1, 3);
  if (step == KitStepId::kWakeUp) {
    ui::WriteLineCentered(ui::Cp(StepText(step, n)));
    ui::NewLine();
    ui::WriteLineCentered(ui::Cp("Abbruch mit ESC"));
  } else {
    ui::ClrEol();
    ui::WriteLineCentered(ui::Cp(StepText(step, n)));
  }
  ui::FlushScreen();
}

bool Blocked(const KitLink& link) { return link.status != 0 || link.stopped; }

// The open with its retry: the form, then after a pause and a wake-up the
// second form (or the same again), then a last wake-up.
void Open(KitLink& link, KitStepId first, KitStepId second) {
  KitStep(link, first, 0);
  // KitStep leaves 2 when the reply is missing or wrong, and only that is worth a second form; 0
  // is success and 1 a failed send.
  if (link.status < 2) return;
  if (!KitPause(kRetryPauseMs)) { link.status = 1; return; }
  link.status = 0;
  KitStep(link, KitStepId::kWakeUp, 0);
  if (link.status == 0 && !KitPause(kWakeUpPauseMs)) link.status = 1;
  KitStep(link, second, 0);
  if (link.status < 2) return;
  // Status 0 is needed only to get the last wake-up past Blocked. The kept 2 is then put back, so
  // the open still counts as failed.
  const int kept = link.status;
  if (!KitPause(kRetryPauseMs)) return;
  link.status = 0;
  KitStep(link, KitStepId::kWakeUp, 0);
  link.status = kept;
}

void CablePrompt() {
  SetRts(Port(), false);
  ui::OpenModalWindow(19, 10, 61, 15, ui::WindowStyle::kPlain, "Port - Control");
  ui::NewLine();
  ui::WriteLineCentered(ui::Cp("RTS passiv!"));
  ui::NewLine();
  ui::WriteLineCentered(ui::Cp("Bitte verbinden Sie Ihren PC jetzt"));
  ui::WriteCentered(ui::Cp("mit dem Konfigurationsport der TK-Anlage."));
  ui::WaitKeyOrTimeout(0);
  ui::CloseModalWindow();
}

}  // namespace

KitLink& Kit() { return g_link; }

bool KitPause(int ms) {
  const int64_t end = LinkNowMs() + ms;
  for (;;) {
    if (EscPressed()) {
      SetIoError("PORTTEST: Abbruch durch ESC-Taste");
      return false;
    }
    // Esc is looked at between slices of at most 50 ms: a pause of 120 ms sleeps about 50, 50 and
    // 20.
    const int64_t left = end - LinkNowMs();
    if (left <= 0) return true;
    const int step = static_cast<int>(left < 50 ? left : 50);
    if (ui::HasConsole()) {
      ui::ReleaseTimeSlice(step);
    } else {
      ::usleep(static_cast<useconds_t>(step) * 1000);
    }
  }
}

bool ExpectReply(KitLink& link, KitReply kind) {
  std::memset(link.reply, 0, sizeof link.reply);
  if (!WaitByte()) return false;
  const uint8_t n = ReadByte();
  link.reply[0] = n;
  // The length byte counts itself, so a frame of 1 has no reply code. Its maximum of 255 fits the
  // 256-byte buffer.
  if (n <= 1) return false;
  for (int i = 1; i < n; ++i) {
    if (!WaitByte()) return false;
    link.reply[i] = ReadByte();
  }
  if (link.reply[1] != static_cast<uint8_t>(kind)) return false;
  link.answered = true;
  return true;
}

void KitStep(KitLink& link, KitStepId step, int n) {
  if (Blocked(link)) return;
  ShowStep(step, n);
  if (step == KitStepId::kWakeUp) {
    SendString(std::string(kWakeUpLength, '\0'));
    if (IoError) link.status = 1;
    return;
  }
  DiscardInput();
  SendString(RequestFrame(step, static_cast<uint16_t>(n), link.model));
  if (IoError) {
    link.status = 1;
  } else if (!ExpectReply(link, ExpectedReply(step))) {
    link.status = 2;
  }
}

int KitFetch(KitLink& link, KitStepId step, int n) {
  const bool charges = step == KitStepId::kFetchCharges;
  const size_t item = charges ? kChargeLength : kCallerLength;
  const int per = charges ? kChargesPerReply : kCallersPerReply;
  for (int attempt = 0; attempt < 2; ++attempt) {
    KitStep(link, step, n);
    if (Blocked(link)) return 0;
    // The shape is tested first: a malformed reply ends the fetch without a second request, while
    // a wrong checksum goes round the loop once more. A charge reply of length 50 holds (50 - 4) /
    // 23 = 2 items.
    const int items = DataItemCount(link.reply, item, per);
    if (items < 0) {
      link.status = 2;
      return 0;
    }
    if (ChecksumOk(link.reply)) return items;
  }
  link.status = 3;
  return 0;
}

void KitSendBlock(KitLink& link, const uint8_t* block) {
  if (Blocked(link)) return;
  const int index = block[4];
  // Shows the number of the block's last entry: byte 4 = 16 means entries 17 to 24, so 24.
  ShowStep(KitStepId::kDirectoryBlock, index + kEntriesPerBlock);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DiscardInput();
    SendBlock(Port(), static_cast<int>(kDirectoryBlockLength), block);
    if (IoError) {
      link.status = 1;
      return;
    }
    // No reply and a wrong reply code both lead to the resend; a failed send does not.
    if (ExpectReply(link, KitReply::kAcknowledge)) return;
  }
  link.status = 3;
}

int RunDialogue(KitOperation operation, const std::function<void(KitLink&)>& exchange) {
  KitLink& link = g_link;
  link = KitLink{};
  link.model = ModelCode(config::Cfg().PbxType);
  if (config::Options().KitOnly) Link().OnPrinterPort = false;
  if (Link().OnPrinterPort) {
    CablePrompt();
    Link().OnPrinterPort = false;
  }
  ClearIoError();
  SetLine(Port(), kKitBaud, 8, 1, 'N');
  SetRts(Port(), true);

  KitStep(link, KitStepId::kWakeUp, 0);
  if (link.status == 0 && !KitPause(kWakeUpPauseMs)) link.status = 1;
  if (operation == KitOperation::kFetchCharges || operation == KitOperation::kFetchCallers) {
    Open(link, KitStepId::kOpenFirst, KitStepId::kOpenSecond);
  } else {
    Open(link, KitStepId::kOpenThird, KitStepId::kOpenThird);
  }
  // Runs even after a failed open, when the link's steps do nothing; other work in the exchange
  // has to look at the status itself.
  exchange(link);

  if (link.status == 0 && !link.stopped) {
    KitStep(link, KitStepId::kClose, 0);
  } else if (link.answered) {
    // Leave the PBX closed; what went wrong stays the message.
    const bool io_error = IoError;
    const std::string text = IoErrorText;
    // A fresh link is needed because Blocked would hold back the close on the failed one; its own
    // status is dropped.
    KitLink closing;
    closing.model = link.model;
    KitStep(closing, KitStepId::kClose, 0);
    IoError = io_error;
    IoErrorText = text;
  }
  if (link.stopped) return -1;
  if (link.status != 0) ui::ErrorHint(100 + link.status);
  return link.status;
}

}  // namespace pbx
