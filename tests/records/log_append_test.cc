#include "records/log_append.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "records/charge_file.h"
#include "records/log_import.h"
#include "tests/records/record_fixture.h"

namespace records::testing {
namespace {

using Outcome = ImportResult::Outcome;
constexpr size_t kRec = ChargeRecord::kEncodedLength;

class LogAppendTest : public RecordsTest {};

Bytes Part(const Bytes& all, int first, int count) {
  return Bytes(all.begin() + first * static_cast<long>(kRec),
               all.begin() + (first + count) * static_cast<long>(kRec));
}

int64_t MonoMs() {
  timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TEST_F(LogAppendTest, AppendsWholeRecordsAndCutsATornTail) {
  const Bytes records = Numbered(3);
  // A crash left the first 20 bytes of a record behind the first one.
  Bytes torn = Part(records, 0, 1);
  torn.insert(torn.end(), records.begin() + kRec, records.begin() + kRec + 20);
  WriteFile("EMPFANG.LOG", torn);
  EXPECT_EQ(TrimPartialTail("EMPFANG.LOG"), 20);
  EXPECT_EQ(ReadFile("EMPFANG.LOG"), Part(records, 0, 1));
  EXPECT_EQ(TrimPartialTail("EMPFANG.LOG"), 0);
  EXPECT_EQ(TrimPartialTail("FEHLT.LOG"), 0);

  // Appending behind a torn tail overwrites it too.
  WriteFile("EMPFANG.LOG", torn);
  EXPECT_EQ(AppendRecordLocked("EMPFANG.LOG", ChargeRecord::DecodeFrom(&records[kRec])), 0);
  EXPECT_EQ(AppendRecordLocked("EMPFANG.LOG", ChargeRecord::DecodeFrom(&records[2 * kRec])), 0);
  EXPECT_EQ(ReadFile("EMPFANG.LOG"), records);
}

// Records that arrived together go in under one lock and one sync: all of
// them are in the file once it returns, or, when the sync fails, none.
TEST_F(LogAppendTest, SeveralRecordsShareOneSyncAndFailTogether) {
  const Bytes records = Numbered(4);
  std::vector<ChargeRecord> batch;
  for (int i = 1; i < 4; ++i) batch.push_back(ChargeRecord::DecodeFrom(&records[i * kRec]));
  Bytes torn = Part(records, 0, 1);
  torn.insert(torn.end(), records.begin(), records.begin() + 7);
  WriteFile("EMPFANG.LOG", torn);
  bool in_file = true;
  SetAppendSyncFault(1);
  EXPECT_EQ(AppendRecordsLocked("EMPFANG.LOG", batch.data(), batch.size(), &in_file), EIO);
  EXPECT_FALSE(in_file);
  EXPECT_EQ(ReadFile("EMPFANG.LOG"), Part(records, 0, 1)) << "nothing of the failed records stays";
  EXPECT_EQ(AppendRecordsLocked("EMPFANG.LOG", batch.data(), batch.size(), &in_file), 0);
  EXPECT_TRUE(in_file);
  EXPECT_EQ(ReadFile("EMPFANG.LOG"), records);
}

TEST_F(LogAppendTest, RecordWaitingForTheLockGoesToANewFileWhenTheLogWasClaimed) {
  const Bytes records = Numbered(2);
  WriteFile("EMPFANG.LOG", Part(records, 0, 1));
  // The import holds the log's lock while it reads it.
  const int held = ::open("EMPFANG.LOG", O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::atomic<int> result{-1};
  std::thread writer([&] {
    result = AppendRecordLocked("EMPFANG.LOG", ChargeRecord::DecodeFrom(&records[kRec]));
  });
  // The writer is blocked on the lock: nothing happens to the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result.load(), -1);
  // The import claims the log and releases it (as if it had been deleted).
  ASSERT_EQ(::rename("EMPFANG.LOG", ".EMPFANG.LOG.direzar-importing"), 0);
  ::close(held);
  writer.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(ReadFile(".EMPFANG.LOG.direzar-importing"), Part(records, 0, 1));
  EXPECT_EQ(ReadFile("EMPFANG.LOG"), Part(records, 1, 1));
}

// A writer that keeps the log open between records appends to the file it
// holds only while that is the file under the log's name: once the import
// has claimed it (renamed, still being read under its lock), deleted it, or
// something else has taken the name, the next record goes to the name
// again, and a symbolic link there is not followed.
TEST_F(LogAppendTest, KeptLogFollowsTheNameAfterAClaimOrADelete) {
  const Bytes records = Numbered(3);
  std::vector<ChargeRecord> rec;
  for (int i = 0; i < 3; ++i) rec.push_back(ChargeRecord::DecodeFrom(&records[i * kRec]));
  const std::string claim = ".EMPFANG.LOG.direzar-importing";
  struct Case {
    const char* what;
    bool claimed_under_lock;  // the import holds the lock while the writer waits
    bool deleted;             // the claimed file is gone when the writer gets the lock
    bool replaced;            // another file has the name, not written over
    bool link;                // a symbolic link has the name
  };
  for (const Case& c : {Case{"claimed while waiting for the lock", true, false, false, false},
                        Case{"claimed and deleted", false, true, false, false},
                        Case{"claimed, new log by another writer", false, true, true, false},
                        Case{"symbolic link in its place", false, true, false, true}}) {
    SCOPED_TRACE(c.what);
    ::unlink("EMPFANG.LOG");
    ::unlink(claim.c_str());
    ::unlink("victim.txt");
    LogAppender log("EMPFANG.LOG");
    bool in_file = false;
    ASSERT_EQ(log.Append(&rec[0], 1, &in_file), 0);
    EXPECT_TRUE(in_file);
    ASSERT_EQ(log.Append(&rec[1], 1), 0);
    ASSERT_EQ(ReadFile("EMPFANG.LOG"), Part(records, 0, 2));

    Bytes expect_name = Part(records, 2, 1);
    int expect_err = 0;
    if (c.claimed_under_lock) {
      const int held = ::open("EMPFANG.LOG", O_RDONLY);
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
      std::atomic<int> result{-1};
      std::thread writer([&] { result = log.Append(&rec[2], 1); });
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(result.load(), -1) << "the writer waits for the import's lock";
      ASSERT_EQ(::rename("EMPFANG.LOG", claim.c_str()), 0);
      ::close(held);
      writer.join();
      EXPECT_EQ(result.load(), 0);
      EXPECT_EQ(ReadFile(claim), Part(records, 0, 2)) << "the claimed file gets nothing more";
    } else {
      ASSERT_EQ(::rename("EMPFANG.LOG", claim.c_str()), 0);
      if (c.deleted) {
        ASSERT_EQ(::unlink(claim.c_str()), 0);
      }
      if (c.replaced) {
        WriteFile("EMPFANG.LOG", Part(records, 0, 1));
        expect_name = Part(records, 0, 1);
        expect_name.insert(expect_name.end(), records.begin() + 2 * kRec, records.end());
      }
      if (c.link) {
        WriteFile("victim.txt", Part(records, 0, 1));
        ASSERT_EQ(::symlink("victim.txt", "EMPFANG.LOG"), 0);
        expect_err = ELOOP;
      }
      in_file = true;
      EXPECT_EQ(log.Append(&rec[2], 1, &in_file), expect_err);
      EXPECT_EQ(in_file, expect_err == 0);
    }
    if (c.link) {
      EXPECT_EQ(ReadFile("victim.txt"), Part(records, 0, 1));
      struct stat st {};
      EXPECT_TRUE(::lstat("EMPFANG.LOG", &st) == 0 && S_ISLNK(st.st_mode));
    } else {
      EXPECT_EQ(ReadFile("EMPFANG.LOG"), expect_name);
      // Held between records, the log is unlocked for the import.
      const int probe = ::open("EMPFANG.LOG", O_RDONLY);
      EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
      ::close(probe);
    }
  }
  ::unlink("EMPFANG.LOG");
  ::unlink("victim.txt");
  ::unlink(claim.c_str());
}

// A failed sync takes the records out of the kept log again, and the next
// append goes on behind the last record that stayed.
TEST_F(LogAppendTest, KeptLogTakesAFailedBatchOutAgain) {
  const Bytes records = Numbered(3);
  std::vector<ChargeRecord> batch;
  for (int i = 0; i < 3; ++i) batch.push_back(ChargeRecord::DecodeFrom(&records[i * kRec]));
  LogAppender log("EMPFANG.LOG");
  ASSERT_EQ(log.Append(batch.data(), 1), 0);
  bool in_file = true;
  SetAppendSyncFault(1);
  EXPECT_EQ(log.Append(batch.data() + 1, 2, &in_file), EIO);
  EXPECT_FALSE(in_file);
  EXPECT_EQ(ReadFile("EMPFANG.LOG"), Part(records, 0, 1));
  EXPECT_EQ(log.Append(batch.data() + 1, 2, &in_file), 0);
  EXPECT_TRUE(in_file);
  EXPECT_EQ(ReadFile("EMPFANG.LOG"), records);
}

TEST_F(LogAppendTest, WriterLockIsSeenAndHeldByOneWriterOnly) {
  EXPECT_FALSE(WriterLockHeld("EMPFANG.LOG"));
  const int fd = HoldWriterLock("EMPFANG.LOG");
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(FileExists(".EMPFANG.LOG.writer"));
  EXPECT_TRUE(WriterLockHeld("EMPFANG.LOG"));
  EXPECT_LT(HoldWriterLock("EMPFANG.LOG"), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ::close(fd);
  EXPECT_FALSE(WriterLockHeld("EMPFANG.LOG"));
}

// In a directory shared by a group, one member could plant a symbolic link
// as a log and have another member's program write, cut, import or delete
// the file it points to. A link in the place of a log, its writer lock or
// the log being imported is never followed: the target keeps every byte and
// the link stays where it is, and the caller is told why.
TEST_F(LogAppendTest, SymbolicLinkInThePlaceOfALogIsNeverFollowed) {
  // Someone's text: two records' worth for an import, and a byte for a cut.
  const std::string text(93, 't');
  const Bytes victim(text.begin(), text.end());
  WriteFile("victim.txt", victim);
  WriteFile("ABC.GEB", Numbered(2));
  for (const char* name : {"EMPFANG.LOG", ".EMPFANG.LOG.writer", "TSR0001.LOG"}) {
    ASSERT_EQ(::symlink("victim.txt", name), 0) << name;
  }

  const ChargeRecord rec = ChargeRecord::DecodeFrom(Numbered(1).data());
  bool in_file = true;
  EXPECT_EQ(AppendRecordLocked("EMPFANG.LOG", rec, &in_file), ELOOP);
  EXPECT_FALSE(in_file);
  EXPECT_EQ(TrimPartialTail("EMPFANG.LOG"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_LT(HoldWriterLock("EMPFANG.LOG"), 0);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(WriterLockHeld("EMPFANG.LOG"));

  SetLogQuietRules(0, 0);
  EXPECT_FALSE(LogMayBeTaken("TSR0001.LOG"));
  const ImportResult r = ImportLogInto("TSR0001.LOG", "ABC.GEB");
  EXPECT_EQ(r.outcome, Outcome::kFailed);
  EXPECT_EQ(r.code, 5);
  EXPECT_EQ(r.concerned, "TSR0001.LOG");
  SetLogQuietRules(2000, 60000);

  EXPECT_EQ(ReadFile("victim.txt"), victim);
  EXPECT_EQ(ReadFile("ABC.GEB"), Numbered(2));
  for (const char* name : {"EMPFANG.LOG", ".EMPFANG.LOG.writer", "TSR0001.LOG"}) {
    struct stat st {};
    EXPECT_TRUE(::lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) << name;
  }
  EXPECT_FALSE(FileExists(".direzar-import"));
  EXPECT_FALSE(FileExists(ClaimNameOf("TSR0001.LOG")));
}

// Files for a directory shared by a group: the writers create them with the
// modes the umask leaves of 0666, so that another member of the group can
// import, lock and delete them.
TEST_F(LogAppendTest, LogAndWriterLockGetTheModeTheUmaskLeaves) {
  const ChargeRecord rec = ChargeRecord::DecodeFrom(Numbered(1).data());
  for (const mode_t mask : {mode_t{002}, mode_t{022}}) {
    SCOPED_TRACE(mask);
    const mode_t old = ::umask(mask);
    ASSERT_EQ(AppendRecordLocked("EMPFANG.LOG", rec), 0);
    const int lock = HoldWriterLock("EMPFANG.LOG");
    ::umask(old);
    ASSERT_GE(lock, 0);
    for (const char* name : {"EMPFANG.LOG", ".EMPFANG.LOG.writer"}) {
      struct stat st {};
      ASSERT_EQ(::stat(name, &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << name;
      ::unlink(name);
    }
    ::close(lock);
  }
}

// The import of a log as its writer leaves it: taken at once, or only once it
// has stayed unchanged long enough.
TEST_F(LogAppendTest, ImportWaitsForALogOfAWriterThatDoesNotLock) {
  constexpr int kQuietMs = 300, kStaleMs = 900;
  SetLogQuietRules(kQuietMs, kStaleMs);
  struct Case {
    const char* name;
    bool torn;          // an incomplete last record
    bool writer_lock;   // a writer that locks runs
    int taken_after_ms; // 0: at once
  } cases[] = {
      {"FREMD.LOG", false, false, kQuietMs},
      {"FREMD.LOG", true, false, kStaleMs},
      {"EMPFANG.LOG", false, false, kQuietMs},  // the receiver is not running
      {"EMPFANG.LOG", true, true, 0},
      {"DIREZAR.LOG", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(c.torn ? " torn" : "") + (c.writer_lock ? " locked" : ""));
    ::unlink("A.GEB");
    Bytes log = Numbered(3);
    if (c.torn) log.resize(log.size() + 10, 0x41);
    const int lock = c.writer_lock ? HoldWriterLock(c.name) : -1;
    WriteFile(c.name, log);
    const int64_t start = MonoMs();
    ImportResult r = ImportLogInto(c.name, "A.GEB");
    if (c.taken_after_ms == 0) {
      EXPECT_EQ(r.outcome, Outcome::kDone);
    } else {
      EXPECT_EQ(r.outcome, Outcome::kBusy);
      EXPECT_TRUE(FileExists(c.name));
      while (r.outcome == Outcome::kBusy && MonoMs() - start < 5000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        r = ImportLogInto(c.name, "A.GEB");
      }
      EXPECT_EQ(r.outcome, Outcome::kDone);
      EXPECT_GE(MonoMs() - start, c.taken_after_ms - 20);
    }
    EXPECT_EQ(ReadFile("A.GEB"), Numbered(3));
    EXPECT_FALSE(FileExists(c.name));
    if (lock >= 0) ::close(lock);
  }
}

// With a COM port the log poll runs only after a call: at start-up a fresh
// log is therefore waited for, while the poll leaves it for its next round.
TEST_F(LogAppendTest, StartUpWaitsForAFreshLogThePollLeavesIt) {
  SetLogQuietRules(300, 900);
  WriteFile("A.GEB", {});
  WriteFile("FREMD.LOG", Numbered(2));
  PollNewData(false);
  EXPECT_TRUE(FileExists("FREMD.LOG"));
  EXPECT_EQ(ReadFile("A.GEB"), Bytes{});
  ImportLogFiles(false);
  EXPECT_FALSE(FileExists("FREMD.LOG"));
  EXPECT_EQ(ReadFile("A.GEB"), Numbered(2));
}

// Writers that do not lock, against an import every few milliseconds: one
// keeps the file open and writes record after record, one writes each record
// in two parts. Every record reaches the charge file once and in order.
TEST_F(LogAppendTest, WritersThatDoNotLockLoseNothingToTheImport) {
  SetLogQuietRules(100, 60000);
  constexpr int kRecords = 300;
  const Bytes all = Numbered(kRecords);
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "two parts" : "whole records");
    ::unlink("A.GEB");
    std::atomic<bool> done{false};
    std::thread writer([&] {
      const int fd = ::open("FREMD.LOG", O_WRONLY | O_CREAT | O_APPEND, 0644);
      for (int i = 0; i < kRecords; ++i) {
        const uint8_t* rec = &all[static_cast<size_t>(i) * kRec];
        if (split) {
          EXPECT_EQ(::write(fd, rec, 20), 20);
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          EXPECT_EQ(::write(fd, rec + 20, kRec - 20), static_cast<ssize_t>(kRec - 20));
        } else {
          EXPECT_EQ(::write(fd, rec, kRec), static_cast<ssize_t>(kRec));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      ::close(fd);
      done = true;
    });
    const int64_t start = MonoMs();
    while (MonoMs() - start < 10000) {
      if (FileExists("FREMD.LOG")) ImportLogInto("FREMD.LOG", "A.GEB");
      if (done && !FileExists("FREMD.LOG")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    writer.join();
    EXPECT_EQ(ReadFile("A.GEB"), all);
  }
}

}  // namespace
}  // namespace records::testing
