// The converter's log file goes through direzar's own log import unchanged.
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "converter/converter.h"
#include "directory/directory.h"
#include "records/charge_file.h"
#include "records/charge_store.h"
#include "tests/converter/old_file_fixture.h"
#include "tests/records/record_fixture.h"

namespace converter::testing {
namespace {

// Directory and configuration are global state, so they are reset before and after each test. The
// base SetUp runs first and the base TearDown last, which keeps these resets inside the lifetime
// of the record fixture.
class ConverterImport : public records::testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    directory::ResetDirectory();
    config::ResetConfig();
    config::Cfg().FastCpu = true;
  }
  void TearDown() override {
    directory::ResetDirectory();
    config::ResetConfig();
    RecordsTest::TearDown();
  }
  static std::string Text(const records::testing::Bytes& b) {
    return std::string(b.begin(), b.end());
  }
};

TEST_F(ConverterImport, ConvertedRecordsAreImportedAsTheyAre) {
  // The current charge file already holds one call; the old file of the
  // older program lies beside it with the same extension.
  const records::testing::Bytes before = records::testing::Numbered(1);
  records::testing::WriteFile("VELANOX.GEB", before);
  const std::string old_file = OldFile(kHeader, 3, ThreeRecords());
  records::testing::WriteFile("KIT.GEB", records::testing::Bytes(old_file.begin(), old_file.end()));

  RecordingOutput out;
  // The conversion and its bytes are asserted, not just expected, because the import below is fed
  // with this KIT.LOG and its results would mean nothing otherwise.
  ASSERT_EQ(RunConverter({"kit"}, kMarch2026, out), kExitConverted) << out.transcript;
  ASSERT_EQ(Text(records::testing::ReadFile("KIT.LOG")), ExpectedThreeRecords());

  records::Store().FileName = "VELANOX.GEB";
  // The import runs first and appends to the file on disk; only the load after it brings the four
  // records into the store.
  records::ImportLogFiles(false);
  records::LoadChargeFile(false);

  EXPECT_FALSE(records::testing::FileExists("KIT.LOG"));
  EXPECT_EQ(Text(records::testing::ReadFile("VELANOX.GEB")), Text(before) + ExpectedThreeRecords());
  EXPECT_EQ(Text(records::testing::ReadFile("KIT.GEB")), old_file);
  ASSERT_EQ(records::Store().Count, 4);
  EXPECT_EQ(records::Store().NewCount, 3);
  const std::string expected = ExpectedThreeRecords();
  // Record 1 is the old call, so the converted ones are nodes 2 to 4. Node 3, for example, is
  // compared with the 46 bytes from offset (3 - 2) * 46 = 46.
  for (int i = 2; i <= 4; ++i) {
    const records::ChargeNode& node = records::NodeAt(i);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(node.Record()), 46),
              expected.substr(static_cast<size_t>(i - 2) * 46, 46))
        << "record " << i;
    EXPECT_EQ(node.Mark(), records::kMarkNew);
  }
  EXPECT_TRUE(Hints().empty());
}

}  // namespace
}  // namespace converter::testing
