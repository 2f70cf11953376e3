// Helpers of the format tests: scratch files with exact bytes, and the check
// that an action throws the format error that stops the run with a given
// stop line.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "base/stop.h"
#include "formats/files.h"
#include "formats/format_error.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace formats_test {

// The scratch folder of this test process, removed when the process ends.
inline const ScratchFolder& ScratchDir() {
  static const ScratchFolder dir;
  return dir;
}

inline std::string ScratchPath(const std::string& name) { return ScratchDir() / name; }

// Writes the bytes exactly and gives the file's path.
inline std::string WriteScratch(const std::string& name, const std::string& bytes) {
  const std::string path = ScratchPath(name);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline std::string Fixture(const std::string& name) {
  return std::string(SURFPROJ_FIXTURES) + "/formats/" + name;
}

// Runs the action, which must throw a format error of that fault, whose
// error number (the run's exit code) and stop line are these.
template <typename Action>
void ExpectFormatError(Action&& action, FormatFault fault, int exitCode, const std::string& line) {
  try {
    std::forward<Action>(action)();
    ADD_FAILURE() << "the run was not stopped; expected " << line;
  } catch (const FormatError& error) {
    EXPECT_EQ(error.Fault, fault);
    EXPECT_EQ(error.ErrorNumber, exitCode);
    EXPECT_EQ(StopLine(error.ErrorNumber, error.Location), line);
  }
}

// An input file opened on a new scratch file of exactly these bytes.
struct ScratchInput {
  InputFile In;
  explicit ScratchInput(const std::string& bytes) {
    static int n = 0;
    OpenInputFile(In, WriteScratch("input" + std::to_string(n++), bytes));
  }
};

}  // namespace formats_test

}  // namespace surfproj
