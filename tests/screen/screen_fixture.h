// A fresh program state on the test console for the main screen's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "directory/directory.h"
#include "records/charge_record.h"
#include "records/charge_store.h"
#include "records/charge_view.h"
#include "screen/list_view.h"
#include "screen/loop_state.h"
#include "screen/settings.h"
#include "ui/cp437.h"
#include "ui/error_hint.h"
#include "ui/screen.h"
#include "ui/test_console.h"
#include "ui/window.h"

namespace screen {

// Puts the shared state of console, record store, filter, directory, view, loop and configuration
// back to its start before a test, since it outlives a single test in the same process. A fixture
// that overrides SetUp has to call this one first and add its own state after it. Tests add
// records through their encoded form and read drawn cells back as text.
class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &ui::InstallTestConsole(25);
    ui::InitUiState();
    records::ResetStore();
    records::ResetFilter();
    directory::ResetDirectory();
    ui::ResetErrorHints();
    ResetView();
    ResetLoopState();
    InitConfigState();
    ui::InitUiState();
  }
  void TearDown() override { records::ResetStore(); }

  ui::TestConsole& console() { return *console_; }

  records::ChargeNode* AddRecord(const records::ChargeRecord& r) {
    uint8_t bytes[records::ChargeRecord::kEncodedLength];
    r.EncodeTo(bytes);
    return records::AppendNode(bytes);
  }
  void ResetStoreOnly() { records::ResetStore(); }

  // n cells of the live screen from (col,row) as UTF-8.
  static std::string Text(int col, int row, int n) {
    // The cells hold CP437 codes, converted once at the end; the UTF-8 result can have more bytes
    // than n.
    std::string cp;
    for (int i = 0; i < n; ++i) cp.push_back(static_cast<char>(ui::GetCell(col + i, row).ch));
    return ui::Cp437ToUtf8(cp);
  }

 private:
  ui::TestConsole* console_ = nullptr;
};

}  // namespace screen
