#include "ui/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/test_console.h"

namespace ui {
namespace {

// Every key waiting in the keyboard buffer, oldest first.
std::vector<Key> BufferedKeys() {
  std::vector<Key> keys;
  while (KeyPressed()) keys.push_back(ReadKey());
  return keys;
}

// Buttons become keys one per poll, tested left, right, middle; a press that
// lost stays pending for the next poll, as the driver's press counters do.
TEST(MouseLayer, ButtonsBecomeKeysInTheirOrder) {
  TestConsole& c = InstallTestConsole();
  c.PushClick(MouseButton::kButtonMiddle, 5, 5);
  c.PushClick(MouseButton::kButtonRight, 6, 6);
  c.PushClick(MouseButton::kButtonLeft, 7, 8);
  MouseButtonsToKeys();
  EXPECT_EQ(BufferedKeys(), std::vector<Key>{kEnter});
  EXPECT_EQ(MouseCol(), 7);
  EXPECT_EQ(MouseRow(), 8);
  MouseListPoll();
  EXPECT_EQ(BufferedKeys(), std::vector<Key>{kEsc});
  MouseButtonsToKeys();
  EXPECT_EQ(BufferedKeys(), std::vector<Key>{kShiftF1});
  MouseButtonsToKeys();
  EXPECT_TRUE(BufferedKeys().empty());

  // A full keyboard buffer drops the key of a press.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(PutKey('a'));
  c.PushClick(MouseButton::kButtonLeft, 7, 8);
  MouseButtonsToKeys();
  EXPECT_EQ(BufferedKeys(), std::vector<Key>(15, 'a'));
}

// In a list, movement beyond 12 mickeys on an axis is one cursor key per
// poll; x goes first. One text cell of pointer movement is as many mickeys as
// the speed given to the driver (mickeys per 8 pixels, 8 when given 0).
TEST(MouseLayer, ListMovementCountsMickeysOfTheConfiguredSpeed) {
  struct Case {
    int speed;
    int dx, dy;  // cells moved
    std::vector<Key> keys;  // from polls until one gives no key
    int acc_x, acc_y;       // left in the accumulators
  } cases[] = {
      {0, 2, 0, {kRight}, 4, 0},             // 16 mickeys
      {8, -4, 0, {kLeft, kLeft}, -8, 0},     // -32
      {3, 4, 0, {}, 12, 0},                  // 12 is not above the threshold
      {3, 5, 0, {kRight}, 3, 0},             // 15
      {3, 0, -9, {kUp, kUp}, 0, -3},         // -27
      {3, 5, 5, {kRight, kDown}, 3, 3},      // x before y
      {16, 0, 2, {kDown, kDown}, 0, 8},      // 32
  };
  for (const Case& k : cases) {
    TestConsole& c = InstallTestConsole();
    MouseInit();
    MouseSetSpeed(k.speed, k.speed);
    c.PushMove(40, 12);
    MouseResetMotion();
    c.PushMove(40 + k.dx, 12 + k.dy);
    std::vector<Key> keys;
    for (;;) {
      MouseListPoll();
      std::vector<Key> got = BufferedKeys();
      if (got.empty()) break;
      ASSERT_EQ(got.size(), 1u) << "one key per poll";
      keys.push_back(got[0]);
    }
    EXPECT_EQ(keys, k.keys) << "speed " << k.speed << " dx " << k.dx << " dy " << k.dy;
    EXPECT_EQ(Mouse().acc_x, k.acc_x) << "speed " << k.speed << " dx " << k.dx;
    EXPECT_EQ(Mouse().acc_y, k.acc_y) << "speed " << k.speed << " dy " << k.dy;
  }
}

// Text pasted into the terminal arrives as a burst of keys, more than the
// program reads ahead at once: none of them may be lost or reordered, and
// discarding pending keys discards the whole burst.
TEST(Keyboard, APastedBurstArrivesWholeAndIsDiscardedWhole) {
  TestConsole& c = InstallTestConsole();
  std::string pasted;
  for (int i = 0; i < 200; ++i) pasted.push_back(static_cast<char>('!' + i % 90));
  c.PushKeys(pasted);
  std::string read;
  while (KeyPressed()) read.push_back(static_cast<char>(ReadKey()));
  EXPECT_EQ(read, pasted);

  c.PushKeys(pasted);
  DiscardKeys();
  EXPECT_FALSE(KeyPressed());
}

}  // namespace
}  // namespace ui
