/*
 * Checks the line that StopLine builds from an error number and a location, and that StopWithError
 * and StopSilently throw a RunStop with the expected exit code and line.
 */
#include "base/stop.h"

#include <gtest/gtest.h>

namespace surfproj {

namespace {

struct StopLineCase {
  int errorNumber;
  uint32_t location;
  const char* expected;
};

TEST(StopLine, LastDigitInColumn17AndUpperCaseLocation) {
  const StopLineCase cases[] = {
      {2, 0x0000ABCDu, "Runtime error   2 at 0000ABCD"},
      {5, 0x1u, "Runtime error   5 at 00000001"},
      {106, 0xDEADBEEFu, "Runtime error 106 at DEADBEEF"},
      {200, 0x00C0FFEEu, "Runtime error 200 at 00C0FFEE"},
      {42, 0u, "Runtime error  42 at 00000000"},
  };
  for (const auto& c : cases) {
    const std::string line = StopLine(c.errorNumber, c.location);
    EXPECT_EQ(line, c.expected) << c.errorNumber;
    // "Runtime error " takes 14 characters, so the padded number fills indexes 14 to 16.
    EXPECT_EQ(line[16], c.expected[16]);
  }
}

TEST(StopLine, ThrowsWithExitCode) {
  try {
    StopWithError(106, 0x10u);
    // FAIL returns from the test, so the silent stop is not tried after this.
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.ExitCode, 106);
    EXPECT_EQ(stop.Line, "Runtime error 106 at 00000010");
  }
  try {
    StopSilently();
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.ExitCode, 0);
    EXPECT_TRUE(stop.Line.empty());
  }
}

}  // namespace

}  // namespace surfproj
