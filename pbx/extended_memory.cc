#include "pbx/extended_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "pbx/caller_list.h"
#include "pbx/kit_frames.h"
#include "pbx/kit_link.h"
#include "pbx/link_flags.h"
#include "pbx/serial_port.h"
#include "records/charge_file.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "ui/console.h"
#include "ui/cp437.h"
#include "ui/dos_error.h"
#include "ui/input.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace pbx {
namespace {

MemoryDate g_date;
bool g_charge_fetch_failed = false;
bool g_caller_fetch_failed = false;

int Port() { return config::Working().active_port; }

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Appends the records to DIREZAR.LOG and syncs it. On any failure the log is
// cut back to its length before, the DOS error box reports it, and false.
bool AppendToLog(const std::vector<records::ChargeRecord>& fetched) {
  const std::string path = records::ResolveFileName(records::LiveLogFile);
  std::vector<uint8_t> bytes(fetched.size() * records::ChargeRecord::kEncodedLength);
  for (size_t i = 0; i < fetched.size(); ++i) {
    fetched[i].EncodeTo(bytes.data() + i * records::ChargeRecord::kEncodedLength);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    ui::DosErrorBox(ui::DosCodeFromErrno(errno, true, path), ui::Cp(path));
    return false;
  }
  struct stat st {};
  int err = ::fstat(fd, &st) == 0 ? 0 : errno;
  // Whole records only: a torn tail of an earlier writer is left behind.
  const off_t start = err == 0 ? st.st_size / 46 * 46 : 0;
  size_t done = 0;
  while (err == 0 && done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               start + static_cast<off_t>(done));
    if (n < 0) {
      if (errno != EINTR) err = errno;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (err != 0) {
    if (::ftruncate(fd, st.st_size) != 0) { /* the box below reports the write */ }
    ::close(fd);
    if (st.st_size == 0) ::unlink(path.c_str());
    ui::DosErrorBox(ui::DosCodeFromErrno(err, true, path), ui::Cp(path));
    return false;
  }
  if (::close(fd) != 0) {
    ui::DosErrorBox(ui::DosCodeFromErrno(errno, true, path), ui::Cp(path));
    return false;
  }
  return true;
}

// Empties the current charge file and reloads the store.
void EmptyChargeFile() {
  records::ChargeStore& store = records::Store();
  if (store.FileName.empty()) return;
  const uint8_t none = 0;
  const int code = records::ReplaceFileContents(store.FileName, &none, 0);
  if (code != 0) {
    ui::DosErrorBox(code, ui::Cp(store.FileName));
    store.FileName.clear();
  }
  records::ClearStore();
  store.NewCount = 0;
  if (!store.FileName.empty()) records::LoadChargeFile(false);
  records::RebuildView();
}

}  // namespace

MemoryDate& KitDate() { return g_date; }

void RefreshKitDate() {
  if (!ui::HasConsole()) return;
  const ui::ClockTime now = ui::TheConsole().Now();
  g_date.CurrentYear = now.year - 1900;
  g_date.CurrentMonth = now.month;
}

int FetchChargeRecords(bool empty_charge_file) {
  std::vector<records::ChargeRecord> fetched;
  const int status = RunDialogue(KitOperation::kFetchCharges, [&](KitLink& link) {
    int n = 0;
    for (;;) {
      const int items = KitFetch(link, KitStepId::kFetchCharges, n);
      if (link.status != 0) return;
      if (items == 0) break;
      // The memory holds no more than 1000: a reply beyond them means it
      // never sends its end frame.
      if (n + items > kMaxChargeRecords) {
        link.status = 2;
        return;
      }
      for (int k = 1; k <= items; ++k) {
        records::ChargeRecord r;
        if (DecodeCharge(k, link.reply, g_date.CurrentYear, g_date.CurrentMonth, &r)) {
          fetched.push_back(r);
          ++n;
        }
      }
    }
    // Safe on disk before the memory hears the confirm.
    if (!fetched.empty() && !AppendToLog(fetched)) {
      link.stopped = true;
      return;
    }
    if (empty_charge_file) EmptyChargeFile();
    if (!fetched.empty()) records::LogImportDue() = 0;
    KitStep(link, KitStepId::kConfirmCharges, 0);
  });
  g_charge_fetch_failed = status != 0;
  return status;
}

int DeleteChargeRecords() {
  return RunDialogue(KitOperation::kDeleteCharges, [](KitLink& link) {
    KitStep(link, KitStepId::kDeleteCharges1, 0);
    KitStep(link, KitStepId::kDeleteCharges2, 0);
  });
}

int FetchCallers() {
  std::vector<CallerEntry> fetched;
  const int status = RunDialogue(KitOperation::kFetchCallers, [&](KitLink& link) {
    while (static_cast<int>(fetched.size()) < kCallerListSize) {
      const int items = KitFetch(link, KitStepId::kFetchCallers, static_cast<int>(fetched.size()));
      if (link.status != 0) return;
      if (items == 0) break;
      for (int k = 1; k <= items && static_cast<int>(fetched.size()) < kCallerListSize; ++k) {
        CallerEntry e;
        if (DecodeCaller(k, link.reply, g_date.CurrentYear, g_date.CurrentMonth, &e)) {
          fetched.push_back(e);
        }
      }
    }
    KitStep(link, KitStepId::kConfirmCallers, static_cast<int>(fetched.size()));
  });
  g_caller_fetch_failed = status != 0;
  if (status == 0) {
    CallerList& list = Callers();
    list = CallerList{};
    list.CallerCount = static_cast<int>(fetched.size());
    for (size_t i = 0; i < fetched.size(); ++i) list.entries[i + 1] = fetched[i];
  }
  return status;
}

int DeleteCallers() {
  return RunDialogue(KitOperation::kDeleteCallers, [](KitLink& link) {
    KitStep(link, KitStepId::kDeleteCallers1, 0);
    KitStep(link, KitStepId::kDeleteCallers2, 0);
  });
}

bool ChargesNotSafe() {
  return g_charge_fetch_failed || IsRegularFile(records::ResolveFileName(records::LiveLogFile));
}
bool CallersNotSafe() { return g_caller_fetch_failed; }

void DownloadDirectory() {
  ui::MouseHide();
  ui::SaveScreen();
  ui::MouseShow();
  ui::OpenWindow(0, 15, 20, 8, 60, 16, ui::WindowStyle::kDissolve, ui::Cp("Kurzwahl Download"));
  ui::SetCursorVisible(false);
  RunDialogue(KitOperation::kDownloadDirectory, [](KitLink& link) {
    const directory::Directory& dir = directory::Dir();
    for (int b = 0; b < kDirectoryBlocks; ++b) {
      const auto block = DirectoryBlock(dir, b);
      KitSendBlock(link, block.data());
    }
  });
  ReturnToPrinterPortLine();
  ui::NewLine();
  ui::MouseHide();
  ui::RestoreScreen();
  ui::MouseShow();
}

void ReturnToPrinterPortLine() {
  if (Link().OnPrinterPort) return;
  SetRts(Port(), false);
  ClearIoError();
  SetLine(Port(), config::Cfg().BaudRate, 8, 1, 'N');
  SetRts(Port(), true);
  Link().OnPrinterPort = true;
}

void ResetExtendedMemory() {
  g_date = MemoryDate{};
  g_charge_fetch_failed = false;
  g_caller_fetch_failed = false;
  Kit() = KitLink{};
}

}  // namespace pbx
