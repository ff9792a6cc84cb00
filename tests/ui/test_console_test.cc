#include "ui/test_console.h"

#include <gtest/gtest.h>

#include "ui/dos_error.h"
#include "ui/input.h"
#include "ui/window.h"

namespace ui {
namespace {

TEST(TestConsole, WithoutTypeAheadEachWaitGetsTheNextScriptedKey) {
  TestConsole& c = InstallTestConsole();
  InitUiState();
  c.type_ahead = false;
  // Two boxes in a row, each discarding pending keys when it opens: both are
  // answered by the keys scripted up front, and the third key stays unread.
  c.PushKeys("abc");
  EXPECT_FALSE(DosErrorBox(2, "A.GEB"));
  EXPECT_FALSE(DosErrorBox(3, "B.GEB"));
  EXPECT_EQ(ReadKey(), 'c');
  EXPECT_FALSE(KeyPressed());
}

TEST(TestConsole, TypeAheadKeysAreDiscardedByAWait) {
  TestConsole& c = InstallTestConsole();
  InitUiState();
  c.PushKey('x');
  WaitKeyOrTimeout(15);  // 'x' was typed before the wait: it does not end it
  EXPECT_FALSE(KeyPressed());
  EXPECT_GE(c.SteadyMs(), 15000);
}

}  // namespace
}  // namespace ui
