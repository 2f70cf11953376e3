// End to end: the surfproj executable starts with its banner.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "run/run.h"

namespace surfproj {

namespace {

struct RunResult {
  std::string output;
  int exitCode;
};

// Runs surfproj with empty standard input and returns all that it wrote.
RunResult RunWithEmptyInput() {
  const std::string command = std::string("'") + SURFPROJ_EXE + "' < /dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  RunResult result{"", -1};
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

TEST(Banner, FirstFiveLinesWithCrLf) {
  const RunResult run = RunWithEmptyInput();

  // The two credit lines are ours to word; they must be real text on one line.
  for (int i = 2; i < 4; ++i) {
    const std::string credit = BannerLines[i];
    EXPECT_FALSE(credit.empty());
    EXPECT_EQ(credit.find_first_of("\r\n"), std::string::npos);
  }
  const std::string expected =
      "Programma per la proiezione di immagini bitmap su superfici generiche\r\n"
      "e contro-proiezione su superficie piana da altro centro di proiezione\r\n" +
      std::string(BannerLines[2]) + "\r\n" + BannerLines[3] + "\r\n" + "\r\n";
  // Only the banner is compared: what follows it is the rest of the run.
  EXPECT_EQ(run.output.substr(0, expected.size()), expected);
  // With nothing on standard input the parameter file is standard input too,
  // so every item is empty: no surface, every sample ray misses, and the
  // sizing has no usable pixel size.
  EXPECT_EQ(run.exitCode, 200);
}

}  // namespace

}  // namespace surfproj
