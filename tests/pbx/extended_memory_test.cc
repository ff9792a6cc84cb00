#include "pbx/extended_memory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "config/command_line.h"
#include "directory/directory.h"
#include "directory/caller_list.h"
#include "pbx/caller_order.h"
#include "pbx/kit_link.h"
#include "records/charge_file.h"
#include "records/charge_store.h"
#include "tests/pbx/kit_peer.h"
#include "ui/dos_error.h"
#include "ui/error_hint.h"

namespace pbx::testing {
namespace {

// A file that cannot be opened reads as an empty string, so absence has to be checked with
// Exists().
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// These are the second byte of a request. Fetches use the first two open forms, deletes and the
// directory the third.
constexpr int kOpen1 = 0x62, kOpen2 = 0x6E, kOpen3 = 0x61, kClose = 0x63;
constexpr int kFetch = 0x0D, kConfirm = 0x1D, kFetchCallers = 0x0E, kConfirmCallers = 0x1E;

class ExtendedMemoryTest : public KitPeerTest {
 protected:
  void SetUp() override {
    KitPeerTest::SetUp();
    // A fixed date makes the years predictable: stored months 2-12 belong to 2026 (126) and month
    // 1 to 2027 (127).
    KitDate() = MemoryDate{127, 1};  // January 2027
  }
  // A charge file of n records that must survive a failed fetch.
  std::string OldChargeFile(int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) {
      records::ChargeRecord r;
      r.units = static_cast<uint16_t>(i + 1);
      r.number = "0301";
      uint8_t b[46];
      r.EncodeTo(b);
      bytes.append(reinterpret_cast<const char*>(b), 46);
    }
    WriteAll("ABC.GEB", bytes);
    records::Store().FileName = "ABC.GEB";
    return bytes;
  }
};

TEST_F(ExtendedMemoryTest, FetchesAThousandRecordsOnceAndConfirmsAfterTheyAreOnDisk) {
  sim.Fill(1000, 0);
  EXPECT_EQ(FetchChargeRecords(false), 0);
  const std::string log = ReadAll("DIREZAR.LOG");
  ASSERT_EQ(log.size(), 1000u * 46);
  for (size_t i = 0; i < 1000; ++i) {
    const auto r = records::ChargeRecord::DecodeFrom(
        reinterpret_cast<const uint8_t*>(log.data()) + i * 46);
    ASSERT_EQ(r.number, sim.charges[i].number) << i;
    EXPECT_EQ(r.kind, 'M');
    EXPECT_EQ(r.amount, sim.charges[i].amount);
    EXPECT_EQ(r.year, r.month > 1 ? 126 : 127) << "month " << int(r.month);
  }
  const auto cmds = Commands();
  // A reply carries up to four records, so 1000 take 250 fetches, and one more from n = 1000
  // brings the empty reply that ends the loop.
  ASSERT_EQ(cmds.size(), 1u + 251 + 1 + 1);  // open, fetches 0..1000, confirm, close
  EXPECT_EQ(cmds.front(), kOpen1);
  EXPECT_EQ(cmds[cmds.size() - 2], kConfirm);
  EXPECT_EQ(cmds.back(), kClose);
  EXPECT_EQ(sim.requests[251], std::string("\x06\x0D\x00\x00\xE8\x03", 6));  // from n = 1000
  EXPECT_EQ(sim.zero_bytes, 255u);
  EXPECT_EQ(records::LogImportDue(), 0);
  EXPECT_EQ(line_->configured_baud(), 4800);
  EXPECT_TRUE(ui::TakeShownHints().empty());
  EXPECT_FALSE(ChargesNotSafe() && !Exists("DIREZAR.LOG"));
}

TEST_F(ExtendedMemoryTest, FailedFetchChangesNoFileAndSendsNoConfirm) {
  // The hint number is 100 plus the status: 2 when a reply stays away, breaks off or the data
  // never ends, 3 when the checksum is wrong on the repeat as well. Whether a close is sent
  // depends on the PBX having answered at all.
  const struct {
    const char* what;
    void (*fault)(kitsim::KitMemorySim&);
    int status;
    int hint;
    bool close;  // the PBX answered, so the close goes out once
  } cases[] = {
      {"silent", [](kitsim::KitMemorySim& s) { s.silent = true; }, 2, 102, false},
      {"checksum twice", [](kitsim::KitMemorySim& s) { s.garble_data_replies = 2; }, 3, 103, true},
      {"cut frame", [](kitsim::KitMemorySim& s) { s.cut_next_data = true; }, 2, 102, true},
      {"never ends", [](kitsim::KitMemorySim& s) { s.never_end = true; }, 2, 102, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim = kitsim::KitMemorySim{};
    sim.Fill(10, 0);
    c.fault(sim);
    const std::string old = OldChargeFile(7);
    const int64_t start = console_->SteadyMs();
    EXPECT_EQ(FetchChargeRecords(true), c.status);
    EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{c.hint});
    EXPECT_EQ(ReadAll("ABC.GEB"), old);
    EXPECT_FALSE(Exists("DIREZAR.LOG"));
    EXPECT_EQ(sim.confirms_charges, 0);
    EXPECT_EQ(sim.closes, c.close ? 1 : 0);
    EXPECT_TRUE(ChargesNotSafe());
    if (c.status == 2 && !c.close) {
      // Two open forms of one reply wait (3-4 s) each, two pauses, three wake-ups.
      const int64_t took = console_->SteadyMs() - start;
      EXPECT_GE(took, 2 * 3000 + 2000);
      EXPECT_LE(took, 2 * 4000 + 2500);
      EXPECT_EQ(Commands(), (std::vector<int>{kOpen1, kOpen2}));
      EXPECT_EQ(sim.zero_bytes, 3u * 255);
    }
  }
}

TEST_F(ExtendedMemoryTest, ChecksumWrongOnceIsAskedAgainWithTheSameCount) {
  sim.Fill(6, 0);
  sim.garble_data_replies = 1;
  EXPECT_EQ(FetchChargeRecords(false), 0);
  ASSERT_GE(sim.requests.size(), 5u);
  // A reply with a wrong checksum does not advance the count, so the request is repeated
  // unchanged; the next one asks from 4.
  EXPECT_EQ(sim.requests[1], sim.requests[2]);  // fetch from 0, twice
  EXPECT_EQ(sim.requests[3], std::string("\x06\x0D\x00\x00\x04\x00", 6));
  EXPECT_EQ(ReadAll("DIREZAR.LOG").size(), 6u * 46);
  EXPECT_EQ(sim.confirms_charges, 1);
}

TEST_F(ExtendedMemoryTest, EmptiesTheChargeFileOnlyAfterASuccessfulFetch) {
  sim.Fill(3, 0);
  OldChargeFile(7);
  // Passing true asks for the charge file to be emptied. It stays the current file with length 0,
  // and the fetched records are in the log.
  EXPECT_EQ(FetchChargeRecords(true), 0);
  EXPECT_EQ(ReadAll("ABC.GEB").size(), 0u);
  EXPECT_EQ(ReadAll("DIREZAR.LOG").size(), 3u * 46);
  EXPECT_EQ(records::Store().FileName, "ABC.GEB");
}

TEST_F(ExtendedMemoryTest, LogWriteErrorStopsBeforeTheConfirm) {
  sim.Fill(5, 0);
  const std::string old = OldChargeFile(2);
  ASSERT_EQ(::mkdir("DIREZAR.LOG", 0755), 0);  // cannot be written as a file
  // The confirm depends on the log being written. Here the call ends with -1 and a DOS error box
  // instead of a hint; the link is still closed, and ABC.GEB keeps its records although emptying
  // was asked for.
  EXPECT_EQ(FetchChargeRecords(true), -1);
  EXPECT_EQ(ui::TakeShownDosErrors().size(), 1u);
  EXPECT_TRUE(ui::TakeShownHints().empty());
  EXPECT_EQ(sim.confirms_charges, 0);
  EXPECT_EQ(sim.closes, 1);
  EXPECT_EQ(ReadAll("ABC.GEB"), old);
}

// DIREZAR.LOG lies in a directory another member of the group may write
// to: a symbolic link planted in its place is refused like a file that may
// not be written (and its target keeps its bytes); a new log gets the mode
// the umask leaves of 0666, so that the group can import it.
TEST_F(ExtendedMemoryTest, LogIsNeverWrittenThroughALinkAndGetsTheUmasksMode) {
  sim.Fill(2, 0);
  OldChargeFile(1);
  WriteAll("victim.txt", "not a call");
  ASSERT_EQ(::symlink("victim.txt", "DIREZAR.LOG"), 0);
  EXPECT_EQ(FetchChargeRecords(false), -1);
  EXPECT_EQ(ui::TakeShownDosErrors(), std::vector<int>{5});
  EXPECT_EQ(sim.confirms_charges, 0);
  EXPECT_EQ(ReadAll("victim.txt"), "not a call");
  struct stat st {};
  ASSERT_EQ(::lstat("DIREZAR.LOG", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  ASSERT_EQ(::unlink("DIREZAR.LOG"), 0);
  const mode_t old = ::umask(002);
  EXPECT_EQ(FetchChargeRecords(false), 0);
  ::umask(old);
  ASSERT_EQ(::stat("DIREZAR.LOG", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  EXPECT_EQ(st.st_size, 2 * 46);
}

// The numbers of the records in DIREZAR.LOG, in order.
std::vector<std::string> LogNumbers() {
  const std::string log = ReadAll("DIREZAR.LOG");
  std::vector<std::string> out;
  for (size_t off = 0; off + 46 <= log.size(); off += 46) {
    out.push_back(records::ChargeRecord::DecodeFrom(
                      reinterpret_cast<const uint8_t*>(log.data()) + off)
                      .number);
  }
  return out;
}

// A second fetch brings every record into DIREZAR.LOG once, whether or not
// the memory heard the first fetch's confirm and whether or not it forgets
// confirmed records; a memory that dropped its oldest records still gives
// only the new ones.
TEST_F(ExtendedMemoryTest, SecondFetchNeverBringsARecordTwice) {
  const struct {
    const char* what;
    bool forget_confirmed;
    int lose_confirms, unanswered_confirms;
    int first_status;
    size_t drop_oldest;  // the memory loses its oldest records between the fetches
  } cases[] = {
      {"memory keeps its records", false, 0, 0, 0, 0},
      {"confirm lost", true, 1, 0, 2, 0},
      {"confirm taken, its answer lost", true, 0, 1, 2, 0},
      {"confirm taken", true, 0, 0, 0, 0},
      {"oldest records overwritten", false, 0, 0, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("DIREZAR.LOG");
    ::unlink("DIREZAR.KIT");
    ResetExtendedMemory();
    KitDate() = MemoryDate{127, 1};
    sim = kitsim::KitMemorySim{};
    sim.forget_confirmed = c.forget_confirmed;
    sim.lose_confirms = c.lose_confirms;
    sim.unanswered_confirms = c.unanswered_confirms;
    sim.Fill(10, 0);
    const auto all = sim.charges;
    sim.charges.resize(6);
    EXPECT_EQ(FetchChargeRecords(false), c.first_status);
    (void)ui::TakeShownHints();
    EXPECT_EQ(LogNumbers().size(), 6u);
    sim.charges.erase(sim.charges.begin(),
                      sim.charges.begin() + static_cast<long>(
                          c.drop_oldest < sim.charges.size() ? c.drop_oldest : sim.charges.size()));
    sim.charges.insert(sim.charges.end(), all.begin() + 6, all.end());
    EXPECT_EQ(FetchChargeRecords(false), 0);
    std::vector<std::string> expected;
    for (const auto& r : all) expected.push_back(r.number);
    EXPECT_EQ(LogNumbers(), expected);
  }
}

// Asked to empty the charge file, a fetch takes everything the memory holds,
// even the records an earlier fetch brought.
TEST_F(ExtendedMemoryTest, FetchIntoAnEmptiedFileTakesTheWholeMemory) {
  sim.Fill(4, 0);
  OldChargeFile(2);
  EXPECT_EQ(FetchChargeRecords(false), 0);
  ASSERT_EQ(::unlink("DIREZAR.LOG"), 0);  // imported
  EXPECT_EQ(FetchChargeRecords(true), 0);
  EXPECT_EQ(ReadAll("ABC.GEB").size(), 0u);
  EXPECT_EQ(LogNumbers().size(), 4u);
}

// The memory's record of what was fetched is written before the confirm; a
// failure there stops the dialogue and leaves DIREZAR.LOG as it was.
TEST_F(ExtendedMemoryTest, FetchRecordWriteErrorStopsBeforeTheConfirm) {
  sim.Fill(5, 0);
  WriteAll("DIREZAR.LOG", std::string(46, 'x'));
  ASSERT_EQ(::mkdir("DIREZAR.KIT", 0755), 0);
  EXPECT_EQ(FetchChargeRecords(false), -1);
  EXPECT_EQ(ui::TakeShownDosErrors().size(), 1u);
  EXPECT_EQ(sim.confirms_charges, 0);
  EXPECT_EQ(ReadAll("DIREZAR.LOG"), std::string(46, 'x'));
}

// Another program's import holds DIREZAR.LOG locked while it takes its
// records, then deletes it: the fetch waits for the lock and writes into a
// new log, so its records are not deleted with the imported one.
TEST_F(ExtendedMemoryTest, FetchWaitsForAnImportThatHoldsTheLog) {
  sim.Fill(5, 0);
  WriteAll("DIREZAR.LOG", std::string(46, 'x'));
  const int held = ::open("DIREZAR.LOG", O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::atomic<bool> end_sent{false};
  console_->on_idle = [&](ui::TestConsole& c) {
    Idle(c);
    // The end frame is on its way once the memory was asked from n = 5.
    if (!sim.requests.empty() && sim.requests.back()[1] == kFetch &&
        static_cast<uint8_t>(sim.requests.back()[4]) == 5) {
      end_sent = true;
    }
  };
  std::thread importer([&] {
    for (int i = 0; i < 2000 && !end_sent; ++i) ::usleep(1000);
    ::usleep(300 * 1000);
    ::unlink("DIREZAR.LOG");  // imported
    ::close(held);
  });
  EXPECT_EQ(FetchChargeRecords(false), 0);
  importer.join();
  EXPECT_EQ(LogNumbers().size(), 5u);
  EXPECT_EQ(sim.confirms_charges, 1);
}

// A log held locked for good (a hung program) ends the wait with the DOS box
// instead of freezing the dialogue; nothing is confirmed.
TEST_F(ExtendedMemoryTest, LogLockedForGoodStopsBeforeTheConfirm) {
  sim.Fill(3, 0);
  WriteAll("DIREZAR.LOG", std::string(46, 'x'));
  const int held = ::open("DIREZAR.LOG", O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(FetchChargeRecords(false), -1);
  ::close(held);
  EXPECT_EQ(ui::TakeShownDosErrors().size(), 1u);
  EXPECT_EQ(sim.confirms_charges, 0);
  EXPECT_EQ(ReadAll("DIREZAR.LOG"), std::string(46, 'x'));
}

TEST_F(ExtendedMemoryTest, OpenFormsAndTheirRetry) {
  const struct {
    const char* what;
    int (*run)();
    bool refuse_first;
    uint8_t pbx_type;
    std::vector<int> opens;
    std::string open_bytes;
  } cases[] = {
      {"fetch", [] { return FetchCallers(); }, false, 0, {kOpen1}, std::string("\x05\x62\x00\x00\x45", 5)},
      {"fetch, second form", [] { return FetchCallers(); }, true, 1, {kOpen1, kOpen2},
       std::string("\x05\x6E\x00\x00\x51", 5)},
      {"delete", [] { return DeleteChargeRecords(); }, false, 3, {kOpen3}, std::string("\x05\x61\x00\x00\x41", 5)},
      {"delete, same form again", [] { return DeleteCallers(); }, false, 2, {kOpen3},
       std::string("\x05\x61\x00\x00\x42", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim = kitsim::KitMemorySim{};
    sim.refuse_first_open = c.refuse_first;
    config::Cfg().PbxType = c.pbx_type;
    EXPECT_EQ(c.run(), 0);
    std::vector<int> opens;
    for (int cmd : Commands()) {
      if (cmd == kOpen1 || cmd == kOpen2 || cmd == kOpen3) opens.push_back(cmd);
    }
    EXPECT_EQ(opens, c.opens);
    // The opens come first, so this index is the last open sent. Its final byte varies with
    // PbxType: 0x45, 0x51, 0x42 and 0x41 for types 0, 1, 2 and 3.
    EXPECT_EQ(sim.requests[opens.size() - 1], c.open_bytes);
    EXPECT_EQ(sim.zero_bytes, 255u * opens.size());
  }
  // A delete sends both of its parts, and the memory is empty afterwards.
  sim = kitsim::KitMemorySim{};
  sim.Fill(8, 0);
  EXPECT_EQ(DeleteChargeRecords(), 0);
  EXPECT_EQ(Commands(), (std::vector<int>{kOpen3, 0x2D, 0x3D, kClose}));
  EXPECT_TRUE(sim.charges.empty());
}

TEST_F(ExtendedMemoryTest, LateReplyToTheFirstOpenIsNotTakenForALaterOne) {
  sim.Fill(4, 0);
  sim.late_ms = 4500;  // after the reply wait, during the pause
  // Only the first reply is late: the simulator answers the rest at once.
  console_->on_idle = [this](ui::TestConsole& c) {
    // Idle(c) runs first, so an open that has just arrived still gets the late reply; afterwards
    // the delay is lifted. Were that reply taken as the answer to the second open, later requests
    // would be paired with the answer before their own.
    Idle(c);
    if (sim.requests.size() >= 1) sim.late_ms = 0;
  };
  EXPECT_EQ(FetchChargeRecords(false), 0);
  EXPECT_EQ(ReadAll("DIREZAR.LOG").size(), 4u * 46);
}

TEST_F(ExtendedMemoryTest, SendFailureAndEscGiveBox31) {
  line_->SetWriteBlocked(true);
  EXPECT_EQ(FetchCallers(), 1);
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{101});
  EXPECT_EQ(IoErrorText, ui::Cp("OUTPUT: Schreibfehler auf COM1"));
  line_->SetWriteBlocked(false);

  // The key is queued beforehand and read while the zero bytes go out, so no request follows.
  console_->PushKey(ui::kEsc);  // during the wake-up
  EXPECT_EQ(FetchCallers(), 1);
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{101});
  EXPECT_TRUE(sim.requests.empty());
}

TEST_F(ExtendedMemoryTest, CallerFetchFillsTheListAndStopsAt75) {
  sim.Fill(0, 75, 30);
  for (int i = 0; i < 5; ++i) sim.callers.push_back(sim.callers[0]);  // beyond the list's room
  EXPECT_EQ(FetchCallers(), 0);
  EXPECT_EQ(directory::Callers().CallerCount, 75);
  int fetches = 0;
  for (int cmd : Commands()) fetches += cmd == kFetchCallers;
  EXPECT_EQ(fetches, 15);
  EXPECT_EQ(sim.confirms_callers, 1);
  EXPECT_EQ(Commands()[Commands().size() - 2], kConfirmCallers);
  RotateCallerList();
  EXPECT_EQ(directory::Callers().Entry(1).Number, "03010001");  // the oldest first

  // A failed fetch keeps the list that was there.
  sim.silent = true;
  EXPECT_EQ(FetchCallers(), 2);
  EXPECT_EQ(directory::Callers().CallerCount, 75);
  EXPECT_TRUE(CallersNotSafe());
}

TEST_F(ExtendedMemoryTest, DirectoryDownloadSends25Blocks) {
  directory::Dir().Entry(9).Number = "0891234";
  directory::Dir().Entry(200).Number = "112";
  DownloadDirectory();
  // 200 entries go out as 25 blocks of eight. Entry 9 is the first of block 1 and entry 200 the
  // last of block 24, hence offset 5 + 7 * 25 for the eighth field of 25 bytes.
  ASSERT_EQ(sim.directory_blocks_accepted, 25);
  EXPECT_EQ(sim.directory[1][4], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sim.directory[1][5]), 7), "0891234");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sim.directory[24][5 + 7 * 25]), 3), "112");
  EXPECT_EQ(Commands().front(), kOpen3);
  EXPECT_EQ(Commands().back(), kClose);
  EXPECT_TRUE(Link().OnPrinterPort);  // back at the configured speed
  EXPECT_EQ(line_->configured_baud(), 9600);
}

TEST_F(ExtendedMemoryTest, RefusedDirectoryBlockIsSentOnceMore) {
  sim.refuse_blocks = 1;
  DownloadDirectory();
  EXPECT_EQ(sim.directory_blocks_refused, 1);
  EXPECT_EQ(sim.directory_blocks_accepted, 25);
  EXPECT_EQ(sim.requests[1], sim.requests[2]);  // block 0 twice
  EXPECT_TRUE(ui::TakeShownHints().empty());

  // After a second refusal of the same block the transfer gives up: hint 103, then the close, and
  // block 1 is not tried.
  sim = kitsim::KitMemorySim{};
  sim.refuse_blocks = 2;
  DownloadDirectory();
  EXPECT_EQ(ui::TakeShownHints(), std::vector<int>{103});
  EXPECT_EQ(sim.directory_blocks_accepted, 0);
  EXPECT_EQ(Commands(), (std::vector<int>{kOpen3, 0x29, 0x29, kClose}));  // nothing after it
}

TEST_F(ExtendedMemoryTest, CablePromptUnlessKit) {
  Link().OnPrinterPort = true;
  // KitOnly skips the cable prompt; without it the prompt is shown and OnPrinterPort is cleared.
  // RTS ends up set both ways.
  config::Options().KitOnly = true;
  EXPECT_EQ(DeleteCallers(), 0);
  EXPECT_FALSE(Saw("Port - Control"));
  EXPECT_EQ(sim.opens, 1);
  EXPECT_TRUE(line_->rts());

  config::Options().KitOnly = false;
  Link().OnPrinterPort = true;
  EXPECT_EQ(DeleteCallers(), 0);
  EXPECT_TRUE(Saw("Port - Control"));
  EXPECT_FALSE(Link().OnPrinterPort);
  EXPECT_TRUE(line_->rts());
}

}  // namespace
}  // namespace pbx::testing
