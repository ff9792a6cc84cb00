#include "pbx/kit_link.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "pbx/serial_port.h"
#include "ui/test_console.h"

namespace pbx {
namespace {

class KitLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &ui::InstallTestConsole(25);
    config::Working().active_port = 1;
    line_ = &OpenFakePort(1);
  }
  void TearDown() override { ClosePort(); }
  ui::TestConsole* console_ = nullptr;
  FakeLine* line_ = nullptr;
};

TEST_F(KitLinkTest, RepliesTakenOrRefused) {
  const struct {
    std::string bytes;
    KitReply kind;
    bool ok;
  } cases[] = {
      {std::string("\x04\x60\x12\x34", 4), KitReply::kAcknowledge, true},  // acks are not summed
      {std::string("\x04\x0D\x00\x00", 4), KitReply::kChargeData, true},   // the end frame
      {std::string("\x04\x0D\x00\x00", 4), KitReply::kCallerData, false},  // wrong kind
      {std::string("\x01", 1), KitReply::kAcknowledge, false},
      {std::string("\x00", 1), KitReply::kAcknowledge, false},
      {std::string(), KitReply::kAcknowledge, false},                      // nothing at all
  };
  for (const auto& c : cases) {
    KitLink link;
    line_->Feed(c.bytes);
    EXPECT_EQ(ExpectReply(link, c.kind), c.ok) << c.bytes.size();
    EXPECT_EQ(link.answered, c.ok);
    while (BufferedBytes() > 0) (void)ReadByte();
  }
}

// A frame cut after its third byte fails after one reply wait, not one wait
// for each byte still missing, and leaves nothing of an earlier frame in it.
TEST_F(KitLinkTest, CutFrameStopsAtTheFirstMissingByte) {
  KitLink link;
  link.reply[5] = 0x77;
  line_->Feed(std::string("\x60\x0D\x00", 3));
  const int64_t start = console_->SteadyMs();
  EXPECT_FALSE(ExpectReply(link, KitReply::kChargeData));
  EXPECT_TRUE(IoError);
  EXPECT_LE(console_->SteadyMs() - start, 4100);
  EXPECT_EQ(link.reply[5], 0);
}

}  // namespace
}  // namespace pbx
