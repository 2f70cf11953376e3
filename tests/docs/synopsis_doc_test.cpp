// The synopses of the manual page and the README against the command line
// itself: every command that `surfproj --help` lists has a synopsis in
// both, naming exactly the options that its own --help lists (-h,--help
// aside). The README's synopses are its indented lines that begin with
// `surfproj COMMAND`; its examples call the program by a path
// (`build/surfproj`) or in a pipe. And the README's first commands for a
// designer run as written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_environment.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What the program prints on standard output with these arguments.
std::string Help(const std::string& arguments) {
  const std::string command = DesignerChildEnvironment() + "'" + SURFPROJ_EXE + "' " + arguments;
  std::string text;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first word of each line of a --help section ("Options:",
// "Commands:"), up to the blank line that ends it.
std::vector<std::string> FirstWords(const std::string& help, const std::string& section) {
  std::vector<std::string> words;
  bool in = false;
  for (const std::string& line : Lines(help)) {
    if (line == section) {
      in = true;
    } else if (in && line.empty()) {
      break;
    } else if (in && line.size() > 2 && line[0] == ' ' && line.find_first_not_of(' ') < 4) {
      std::istringstream first(line);
      std::string word;
      first >> word;
      words.push_back(word);
    }
  }
  return words;
}

// The options of a command's --help, each as its names ("-o,--output" as
// two), -h,--help left out; a name's type after ':' ("N:INT") dropped.
std::vector<std::set<std::string>> HelpOptions(const std::string& command) {
  std::vector<std::set<std::string>> options;
  for (std::string word : FirstWords(Help(command + " --help"), "Options:")) {
    if (word.rfind('-', 0) != 0) continue;
    std::set<std::string> names;
    std::istringstream in(word);
    for (std::string name; std::getline(in, name, ',');) names.insert(name);
    if (names.count("--help") == 0) options.push_back(names);
  }
  return options;
}

// The options a synopsis names: every word that begins with one or two
// dashes, after a blank, '[', '|' or the start.
std::set<std::string> SynopsisOptions(const std::string& synopsis) {
  static const std::regex option(R"((?:^|[\s\[|])(--?[a-z][a-z0-9-]*))");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(synopsis.begin(), synopsis.end(), option); it != std::sregex_iterator();
       ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// What is wrong with a synopsis against the command's options: those it
// leaves out and the names it gives that the command does not take.
std::string Mismatch(const std::vector<std::set<std::string>>& options, const std::set<std::string>& named) {
  std::string wrong;
  std::set<std::string> known;
  for (const std::set<std::string>& names : options) {
    bool given = false;
    for (const std::string& name : names) given = given || named.count(name) > 0;
    if (!given) wrong += " leaves out " + *names.rbegin() + ";";
    known.insert(names.begin(), names.end());
  }
  for (const std::string& name : named) {
    if (known.count(name) == 0) wrong += " names " + name + ", which the command does not take;";
  }
  return wrong;
}

// The commands of `surfproj --help`, `help` aside; a command of commands
// (scan) as each of its own ("scan decode").
std::vector<std::string> Commands() {
  std::vector<std::string> commands;
  for (const std::string& word : FirstWords(Help("--help"), "Commands:")) {
    if (word == "help") continue;
    const std::vector<std::string> inner = FirstWords(Help(word + " --help"), "Commands:");
    if (inner.empty()) commands.push_back(word);
    for (const std::string& sub : inner) commands.push_back(word + " " + sub);
  }
  return commands;
}

// The command that a synopsis's words begin with: its first word, or its
// first two where those name a command of commands.
std::string CommandOf(std::istringstream& words) {
  std::string command;
  words >> command;
  static const std::vector<std::string> known = Commands();
  const std::streampos at = words.tellg();
  std::string next;
  if (words >> next && std::find(known.begin(), known.end(), command + " " + next) != known.end()) {
    return command + " " + next;
  }
  words.clear();
  words.seekg(at);
  return command;
}

// The manual's synopsis of each command: the entries of SYNOPSIS between
// its .br lines, by the command each begins with, with roff's "\-" as '-'.
std::vector<std::pair<std::string, std::string>> ManualSynopses() {
  const std::string manual = ReadText(fs::path(SURFPROJ_SOURCE_DIR) / "man" / "surfproj.1");
  const std::size_t start = manual.find(".SH SYNOPSIS\n");
  const std::size_t end = manual.find(".SH ", start + 1);
  std::string section = manual.substr(start, end - start);
  for (std::size_t at; (at = section.find("\\-")) != std::string::npos;) section.replace(at, 2, "-");
  std::vector<std::pair<std::string, std::string>> synopses;
  std::istringstream in(section);
  std::string entry;
  for (std::string line; std::getline(in, line);) {
    if (line == ".br" || line.rfind(".SH", 0) == 0) {
      entry.clear();
      continue;
    }
    if (entry.empty() && line.rfind(".B surfproj ", 0) == 0) {
      std::istringstream words(line.substr(std::string(".B surfproj ").size()));
      const std::string command = CommandOf(words);
      std::string rest;
      std::getline(words, rest);
      synopses.emplace_back(command, rest + "\n");
      entry = command;
      continue;
    }
    if (!entry.empty()) synopses.back().second += line + "\n";
  }
  return synopses;
}

// The README's synopsis lines of each command, the comment after '#' cut.
std::vector<std::pair<std::string, std::string>> ReadmeSynopses() {
  std::vector<std::pair<std::string, std::string>> synopses;
  for (const std::string& line : Lines(ReadText(fs::path(SURFPROJ_SOURCE_DIR) / "README.md"))) {
    const std::string head = "    surfproj ";
    if (line.rfind(head, 0) != 0) continue;
    std::istringstream words(line.substr(head.size()));
    const std::string command = CommandOf(words);
    std::string rest;
    std::getline(words, rest);
    synopses.emplace_back(command, rest.substr(0, rest.find('#')));
  }
  return synopses;
}

TEST(Synopses, HoldEveryOptionOfEveryCommand) {
  const std::vector<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 9U) << Help("--help");
  const auto manual = ManualSynopses();
  const auto readme = ReadmeSynopses();
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::vector<std::set<std::string>> options = HelpOptions(command);
    ASSERT_FALSE(options.empty()) << Help(command + " --help");
    int inManual = 0;
    for (const auto& [name, synopsis] : manual) {
      if (name != command) continue;
      ++inManual;
      EXPECT_EQ(Mismatch(options, SynopsisOptions(synopsis)), "") << "the manual's synopsis:\n" << synopsis;
    }
    EXPECT_EQ(inManual, 1) << "synopses of the command in the manual";
    int inReadme = 0;
    for (const auto& [name, synopsis] : readme) {
      if (name != command) continue;
      ++inReadme;
      EXPECT_EQ(Mismatch(options, SynopsisOptions(synopsis)), "") << "the README's synopsis: " << synopsis;
    }
    EXPECT_GE(inReadme, 1) << "synopses of the command in the README";
  }
}

// The README's first commands for a designer, as written, from a copy of
// the gallery's folder laid out as in the source tree: `build/surfproj`
// is the program under test, and `make run`, which builds it, is left out.
TEST(Readme, TheDesignersFirstCommandsRunAsWritten) {
  const std::string readme = ReadText(fs::path(SURFPROJ_SOURCE_DIR) / "README.md");
  const std::string heading = "### A designer's first commands\n";
  const std::size_t at = readme.find(heading);
  ASSERT_NE(at, std::string::npos);
  std::vector<std::string> commands;
  bool block = false;
  for (const std::string& line : Lines(readme.substr(at + heading.size()))) {
    if (line.rfind("    ", 0) == 0) {
      block = true;
      const std::string command =
          line.substr(4, line.find(" #") == std::string::npos ? std::string::npos : line.find(" #") - 4);
      if (command.rfind("make ", 0) != 0) commands.push_back(command);
    } else if (block) {
      break;
    }
  }
  ASSERT_GE(commands.size(), 3U);
  ScratchFolder scratch;
  const fs::path tree = scratch.Path();
  fs::create_directories(tree / "examples" / "designer");
  fs::copy(fs::path(SURFPROJ_SOURCE_DIR) / "examples" / "designer", tree / "examples" / "designer",
           fs::copy_options::recursive);
  fs::create_directories(tree / "build");
  fs::create_symlink(SURFPROJ_EXE, tree / "build" / "surfproj");
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string line =
        "cd '" + tree.string() + "' && " + DesignerChildEnvironment() + command + " >said.txt 2>&1";
    const int status = std::system(line.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(tree / "said.txt");
  }
}

}  // namespace

}  // namespace surfproj
