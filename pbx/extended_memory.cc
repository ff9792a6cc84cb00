#include "pbx/extended_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "config/config.h"
#include "directory/directory.h"
#include "directory/caller_list.h"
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
#include "ui/temp_file.h"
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

// Cuts DIREZAR.LOG back to "size" bytes (removes it when that is 0).
void CutLogBack(off_t size) {
  const std::string path = records::ResolveFileName(records::LiveLogFile);
  if (size == 0) {
    ::unlink(path.c_str());
  } else if (::truncate(path.c_str(), size) != 0) {
    // Nothing more to do: the caller reports the failure that led here.
  }
}

// Takes the exclusive lock of the log, waiting up to two seconds for an
// import that holds it (an import takes a moment); Esc ends the wait. False
// with errno set when the lock could not be had.
bool LockLog(int fd) {
  constexpr int kAttempts = 200;  // 10 ms each
  for (int i = 0; i < kAttempts; ++i) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (EscPressed()) break;
    const timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  errno = EBUSY;
  return false;
}

// Appends the records to DIREZAR.LOG and syncs it; "*old_size" is its
// length before. On any failure the log is cut back to that length, the DOS
// error box reports it, and false.
bool AppendToLog(const std::vector<records::ChargeRecord>& fetched, off_t* old_size) {
  const std::string path = records::ResolveFileName(records::LiveLogFile);
  std::vector<uint8_t> bytes(fetched.size() * records::ChargeRecord::kEncodedLength);
  for (size_t i = 0; i < fetched.size(); ++i) {
    fetched[i].EncodeTo(bytes.data() + i * records::ChargeRecord::kEncodedLength);
  }
  // The lock an import and the live reception take: an import of another
  // program that holds the log deletes it when it is done, so a log found
  // deleted after the wait is opened anew.
  bool existed = false;
  int fd = -1;
  struct stat st {};
  int err = 0;
  for (int attempt = 0; fd < 0 && err == 0; ++attempt) {
    existed = IsRegularFile(path);
    // Never through a symbolic link planted in a shared directory; a new log
    // gets 0666 less the umask, for the group that imports it.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ELOOP) errno = EACCES;
    if (fd < 0 || !LockLog(fd) || ::fstat(fd, &st) != 0) {
      err = errno;
    } else if (st.st_nlink == 0) {
      ::close(fd);
      fd = -1;
      if (attempt == 2) err = EBUSY;
    }
  }
  if (err != 0) {
    if (fd >= 0) ::close(fd);
    ui::DosErrorBox(ui::DosCodeFromErrno(err, true, path), ui::Cp(path));
    return false;
  }
  *old_size = st.st_size;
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
    const int code = ui::DosCodeFromErrno(errno, true, path);
    CutLogBack(*old_size);
    ui::DosErrorBox(code, ui::Cp(path));
    return false;
  }
  // A log created here must survive a power loss before the confirm.
  if (!existed) ui::SyncDirectoryOf(path);
  return true;
}

// What the memory sent in the last fetch, its items as they came (23 bytes
// each); empty when there is no such record or it cannot be read.
std::string ReadLastFetch() {
  const int fd = ::open(records::ResolveFileName(kLastFetchFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.clear();
      break;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  bytes.resize(bytes.size() / kChargeLength * kChargeLength);
  return bytes;
}

// The number of items at the start of "fetched" that the last fetch ended
// with: the records the memory sends again because it never took in the
// confirm, or keeps until it is deleted. A memory that forgot its confirmed
// records starts with new ones and nothing matches.
size_t AlreadyFetched(const std::string& last, const std::string& fetched) {
  const size_t last_items = last.size() / kChargeLength;
  const size_t items = fetched.size() / kChargeLength;
  for (size_t m = last_items < items ? last_items : items; m > 0; --m) {
    if (last.compare(last.size() - m * kChargeLength, m * kChargeLength, fetched, 0,
                     m * kChargeLength) == 0) {
      return m;
    }
  }
  return 0;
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
  std::string items;  // the same records as the memory sent them
  const int status = RunDialogue(KitOperation::kFetchCharges, [&](KitLink& link) {
    int n = 0;
    for (;;) {
      const int count = KitFetch(link, KitStepId::kFetchCharges, n);
      if (link.status != 0) return;
      if (count == 0) break;
      // The memory holds no more than 1000: a reply beyond them means it
      // never sends its end frame.
      if (n + count > kMaxChargeRecords) {
        link.status = 2;
        return;
      }
      for (int k = 1; k <= count; ++k) {
        records::ChargeRecord r;
        if (DecodeCharge(k, link.reply, g_date.CurrentYear, g_date.CurrentMonth, &r)) {
          fetched.push_back(r);
          items.append(reinterpret_cast<const char*>(link.reply) + kFrameHeader +
                           kChargeLength * static_cast<size_t>(k - 1),
                       kChargeLength);
          ++n;
        }
      }
    }
    // Records an earlier fetch brought stay out, unless the charge file is
    // emptied for the memory's whole contents.
    const size_t known = empty_charge_file ? 0 : AlreadyFetched(ReadLastFetch(), items);
    const std::vector<records::ChargeRecord> fresh(fetched.begin() + static_cast<long>(known),
                                                   fetched.end());
    // Safe on disk before the memory hears the confirm: the records, then
    // what was fetched, so that the next fetch knows them.
    off_t old_size = 0;
    if (!fresh.empty() && !AppendToLog(fresh, &old_size)) {
      link.stopped = true;
      return;
    }
    const std::string last = records::ResolveFileName(kLastFetchFile);
    const int code = records::ReplaceFileContents(
        last, reinterpret_cast<const uint8_t*>(items.data()), items.size());
    if (code != 0) {
      if (!fresh.empty()) CutLogBack(old_size);
      ui::DosErrorBox(code, ui::Cp(last));
      link.stopped = true;
      return;
    }
    if (empty_charge_file) EmptyChargeFile();
    if (!fresh.empty()) records::LogImportDue() = 0;
    KitStep(link, KitStepId::kConfirmCharges, 0);
  });
  g_charge_fetch_failed = status != 0;
  return status;
}

int DeleteChargeRecords() {
  const int status = RunDialogue(KitOperation::kDeleteCharges, [](KitLink& link) {
    KitStep(link, KitStepId::kDeleteCharges1, 0);
    KitStep(link, KitStepId::kDeleteCharges2, 0);
  });
  if (status == 0) ::unlink(records::ResolveFileName(kLastFetchFile).c_str());
  return status;
}

int FetchCallers() {
  std::vector<directory::CallerEntry> fetched;
  const int status = RunDialogue(KitOperation::kFetchCallers, [&](KitLink& link) {
    while (static_cast<int>(fetched.size()) < directory::kCallerListSize) {
      const int items = KitFetch(link, KitStepId::kFetchCallers, static_cast<int>(fetched.size()));
      if (link.status != 0) return;
      if (items == 0) break;
      for (int k = 1; k <= items && static_cast<int>(fetched.size()) < directory::kCallerListSize; ++k) {
        directory::CallerEntry e;
        if (DecodeCaller(k, link.reply, g_date.CurrentYear, g_date.CurrentMonth, &e)) {
          fetched.push_back(e);
        }
      }
    }
    KitStep(link, KitStepId::kConfirmCallers, static_cast<int>(fetched.size()));
  });
  g_caller_fetch_failed = status != 0;
  if (status == 0) {
    directory::CallerList& list = directory::Callers();
    list = directory::CallerList{};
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
  ui::OpenModalWindow(20, 8, 60, 16, ui::WindowStyle::kDissolve, "Kurzwahl Download");
  RunDialogue(KitOperation::kDownloadDirectory, [](KitLink& link) {
    const directory::Directory& dir = directory::Dir();
    for (int b = 0; b < kDirectoryBlocks; ++b) {
      const auto block = DirectoryBlock(dir, b);
      KitSendBlock(link, block.data());
    }
  });
  ReturnToPrinterPortLine();
  ui::NewLine();
  ui::CloseModalWindow();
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
