// The exit codes that the manual page and the README document are exactly
// the ones that the program can give: those of its own stops and every
// number that a platform failure of a file operation can become.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "base/stop.h"
#include "formats/files.h"
#include "formats/format_error.h"
#include "formats/text_input.h"
#include "projection/sizing.h"
#include "run/run_state.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

const fs::path SourceDir = fs::path(SURFPROJ_SOURCE_DIR);

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The exit code with which the call ends the run: a stop's, or the error
// number of a file's error, which the run stops with.
int ExitCodeOf(const std::function<void()>& stop) {
  try {
    stop();
  } catch (const RunStop& s) {
    return s.ExitCode;
  } catch (const FormatError& e) {
    return e.ErrorNumber;
  }
  ADD_FAILURE() << "the call did not stop the run";
  return -1;
}

std::set<int> CodesTheProgramCanGive() {
  std::set<int> codes;
  codes.insert(0);  // the normal end
  codes.insert(ExitCodeOf([] { StopSilently(); }));
  codes.insert(ExitCodeOf([] { ThrowMalformedNumber(0); }));
  // The run without memory for its state or for a later allocation.
  codes.insert(HeapOverflow);
  const std::unique_ptr<RunState> state(NewRunState());
  codes.insert(ExitCodeOf([&state] {
    Real size = 0;
    SetSourcePixelSize(state->Geometry.SourceQuad, 0, size);
  }));
  // Every errno value of every kind of file operation, for a name whose
  // folder exists and one whose folder does not.
  const std::string names[] = {"", "output.ppm", "/no-such-folder-of-surfproj/output.ppm"};
  const IoAction actions[] = {IoAction::OpenForReading, IoAction::Create, IoAction::Read, IoAction::Write};
  for (int err = 0; err < 4096; ++err) {
    for (const IoAction action : actions) {
      for (const std::string& name : names) codes.insert(IoErrorNumber(err, action, name));
    }
  }
  return codes;
}

// The text from the line that starts with `heading` to the next line that
// starts with `next` (or the end).
std::string Section(const std::string& text, const std::string& heading, const std::string& next) {
  const std::size_t start = text.find("\n" + heading);
  if (start == std::string::npos) return std::string();
  const std::size_t end = text.find("\n" + next, start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::set<int> NumbersMatching(const std::string& text, const std::regex& pattern) {
  std::set<int> numbers;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    numbers.insert(std::stoi((*it)[1].str()));
  }
  return numbers;
}

TEST(ExitCodeDocs, ManualPageListsEveryCodeAndNoOther) {
  const std::string page = ReadText(SourceDir / "man" / "surfproj.1");
  // In EXIT STATUS every code is a tagged paragraph: ".TP" then ".B code".
  const std::string section = Section(page, ".SH EXIT STATUS", ".SH ");
  ASSERT_FALSE(section.empty());
  EXPECT_EQ(NumbersMatching(section, std::regex(R"(\n\.TP[^\n]*\n\.B (\d+)\n)")), CodesTheProgramCanGive());
}

TEST(ExitCodeDocs, ReadmeTableListsEveryCodeAndNoOther) {
  const std::string readme = ReadText(SourceDir / "README.md");
  const std::string section = Section(readme, "## Error numbers", "## ");
  ASSERT_FALSE(section.empty());
  EXPECT_EQ(NumbersMatching(section, std::regex(R"(\n\| (\d+) \|)")), CodesTheProgramCanGive());
}

}  // namespace

}  // namespace surfproj
