// A console line is bounded: an endless line of standard input (a device, a
// runaway pipe) is read through without its characters piling up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/console.h"
#include "run/robustness_util.h"

namespace surfproj {

namespace robustness_test {
namespace {

// Runs in a child whose standard input is the given bytes: exits 0 when the
// two lines read are the first 4096 characters of a long line and the line
// after it.
void ReadTwoLines(const std::string& path) {
  if (std::freopen(path.c_str(), "rb", stdin) == nullptr) std::exit(2);
  std::string first;
  std::string second;
  ReadConsoleLine(&first);
  ReadConsoleLine(&second);
  const bool ok = first == std::string(4096, 'a') && second == "next";
  std::fprintf(stderr, "[%zu|%s]", first.size(), second.c_str());
  std::exit(ok ? 0 : 1);
}

TEST(ConsoleLineDeathTest, KeepsTheFirst4096CharactersAndDropsTheRest) {
  ScratchFolder dir;
  const std::string path = dir / "input";
  WriteWhole(path, std::string(4096, 'a') + std::string(1 << 20, 'b') + "\r\nnext\n");
  EXPECT_EXIT(ReadTwoLines(path), testing::ExitedWithCode(0), "\\[4096\\|next\\]");
}

}  // namespace
}  // namespace robustness_test

}  // namespace surfproj
