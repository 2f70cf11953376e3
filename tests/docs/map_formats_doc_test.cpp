// The help and the manual page tell the formats of warpmap's table: the
// help of --format (a text of the command line, which cannot reach the
// table) lists them as the table does; the manual has an entry for each,
// in the table's order, naming its files, and its table of conventions
// holds each format's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_environment.h"
#include "warpmap/map_registry.h"

namespace surfproj {

namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What the command prints on standard output.
std::string Output(const std::string& command) {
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

// The text between two lines of the manual page.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return std::string();
  const std::size_t end = text.find(to, start + from.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A name as the manual's roff writes it: every '-' as "\-".
std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

const std::string Manual = ReadText(std::filesystem::path(SURFPROJ_SOURCE_DIR) / "man" / "surfproj.1");

TEST(MapFormatsDoc, TheHelpOfFormatListsTheTable) {
  const std::string help = Output(DesignerChildEnvironment() + "'" + SURFPROJ_EXE + "' warpmap --help");
  std::string line;
  for (const std::string& l : Lines(help)) {
    if (l.find("--format") != std::string::npos) line = l;
  }
  ASSERT_FALSE(line.empty()) << help;
  const std::string listed = "Comma-separated: " + MapFormatsHelp();
  ASSERT_GE(line.size(), listed.size()) << line;
  EXPECT_EQ(line.substr(line.size() - listed.size()), listed) << line;
}

TEST(MapFormatsDoc, TheManualHasAnEntryForEachFormatNamingItsFiles) {
  const std::string section = Between(Manual, ".SS Formats\n", ".SS ");
  ASSERT_FALSE(section.empty());
  std::string others;
  for (const MapFormat& format : MapFormats()) {
    if (!format.Default) others += (others.empty() ? "" : ", ") + std::string(format.Name);
  }
  EXPECT_NE(section.find("(default: every format but\n.BR " + others + " )"), std::string::npos) << section;
  std::size_t at = 0;
  for (const MapFormat& format : MapFormats()) {
    SCOPED_TRACE(format.Name);
    const std::string head = ".TP\n.B " + std::string(format.Name) + "\n";
    const std::size_t start = section.find(head, at);
    ASSERT_NE(start, std::string::npos) << "no entry, or not in the table's order";
    const std::size_t end = section.find(".TP\n", start + head.size());
    const std::string entry =
        section.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (const std::string pattern : format.Files) {
      const std::string place = "{name}";
      const std::string shown = pattern.rfind(place, 0) == 0
                                    ? ".IB NAME " + Roff(pattern.substr(place.size()))
                                    : ".BR " + Roff(pattern);
      EXPECT_NE(entry.find(shown), std::string::npos) << pattern << " as " << shown << " in\n" << entry;
    }
    at = start + head.size();
  }
}

TEST(MapFormatsDoc, TheManualsConventionsAreTheTables) {
  const std::string table = Between(Between(Manual, ".SS Conventions\n", ".SS "), ".TS\n", ".TE\n");
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Lines(table)) {
    if (line.find('\t') == std::string::npos) continue;
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    rows.push_back(cells);
  }
  ASSERT_EQ(rows.size(), MapFormats().size() + 1) << table;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"format", "(0, 0) at", "rows", "units", "shows nothing"}));
  for (std::size_t k = 0; k < MapFormats().size(); ++k) {
    const MapFormat& format = MapFormats()[k];
    const MapConventions& c = format.Conventions;
    // A dagger in the manual is the table's note in brackets (a double one
    // for the origin's).
    const auto noted = [](const std::string& cell, const char* mark) {
      const std::string plain = cell.substr(0, cell.find(" ("));
      return plain == cell ? cell : plain + mark;
    };
    EXPECT_EQ(rows[k + 1], (std::vector<std::string>{format.Name, noted(c.Origin, "\\(dd"),
                                                     noted(c.Rows, "\\(dg"), c.Units, c.NothingShown}));
  }
}

}  // namespace

}  // namespace surfproj
