// SPDX-License-Identifier: MIT
// The Windows backend's reading of the console input (under Wine in CI): events written into the
// input with WriteConsoleInputW come out of terminal_read as the bytes the console layer decodes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys/keys.h"
#include "platform/terminal.h"

namespace {

INPUT_RECORD focus(bool gained) {
  INPUT_RECORD record{};
  record.EventType = FOCUS_EVENT;
  record.Event.FocusEvent.bSetFocus = gained ? TRUE : FALSE;
  return record;
}

INPUT_RECORD key(wchar_t c, bool down = true) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>(VkKeyScanW(c) & 0xFF);
  record.Event.KeyEvent.uChar.UnicodeChar = c;
  return record;
}

class ConsoleInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char error[128] = {};
    int rows = 0;
    int cols = 0;
    ASSERT_TRUE(terminal_open({23, 44}, error, sizeof error, &rows, &cols))
        << error << " (run the test in a console)";
    in_ = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(in_);
  }
  void TearDown() override { terminal_close(); }

  void write_input(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }
  // Everything terminal_read delivers within a short wait, `capacity` bytes a read.
  std::string read_all(int capacity = 64) {
    std::string bytes;
    uint8_t buffer[64];
    while (true) {
      int n = terminal_read(buffer, capacity, 100);
      if (n <= 0) return bytes;
      bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
  }

  HANDLE in_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleInputTest, ALostFocusArrivesAsTheFocusOutReportInItsPlace) {
  write_input({key(L'x'), key(L'x', false), focus(false), key(L'p'), key(L'p', false)});
  EXPECT_EQ(read_all(), std::string("x") + kFocusOutReport + "p");
}

TEST_F(ConsoleInputTest, AGainedFocusIsDropped) {
  write_input({focus(true), key(L'p'), focus(true)});
  EXPECT_EQ(read_all(), "p");
}

TEST_F(ConsoleInputTest, AReportIsNeverSplitAcrossReads) {
  write_input({key(L'a'), focus(false), key(L'b')});
  // Two bytes a read: "a" alone, as the report does not fit beside it, then the report whole.
  uint8_t buffer[8];
  ASSERT_EQ(terminal_read(buffer, 2, 100), 1);
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_EQ(terminal_read(buffer, 2, 100), 0) << "no room for the report";
  EXPECT_EQ(read_all(), std::string(kFocusOutReport) + "b");
}

}  // namespace
