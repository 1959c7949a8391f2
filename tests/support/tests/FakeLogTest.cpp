// The fake's log as the fake itself writes it.
#include "tests/support/FakeLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tessatest;

TEST(FakeLog, CallsComeBackInOrderWithTheirValuesRestored) {
  TempFolder dir("fakelog");
  const std::string tool = dir / "gs";
  // The log is expected to name the call "gs", after the link and not the program it points to.
  std::filesystem::create_symlink(TESSA_FAKE_PROGRAM, tool);
  WriteWholeFile(dir / "script", "[*]\nenv=SECRET\n");
  RunOptions options;
  // The backslash here, and the newline and backslash in the arguments below, would not come back
  // intact if the log were read without undoing its escapes.
  options.environment = {"TESSAFAKE_SCRIPT=" + (dir / "script"), "TESSAFAKE_LOG=" + (dir / "log"), "SECRET=a\\b"};
  EXPECT_TRUE(tessatest::Run({tool, "two\nlines", "c:\\x y"}, options).exited);
  // The second run shares the log, so it must add to the first call's record, not replace it.
  EXPECT_TRUE(tessatest::Run({tool}, options).exited);

  const std::vector<FakeCall> calls = ReadFakeLog(dir / "log");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "gs");
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"two\nlines", "c:\\x y"}));
  EXPECT_EQ(calls[0].Field("env"), "SECRET=a\\b");
  EXPECT_FALSE(calls[0].Field("pid").empty());
  EXPECT_TRUE(calls[1].args.empty());
  EXPECT_EQ(FakeCallArgs(calls, "gs").size(), 2u);
  EXPECT_TRUE(FakeCallArgs(calls, "vrimg").empty());
  // A log that does not exist reads as no calls.
  EXPECT_TRUE(ReadFakeLog(dir / "missing").empty());
}
