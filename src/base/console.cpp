#include "base/console.h"

#include <cstdio>

namespace surfproj {

namespace {

// Set when a console line ended at CR: an LF that comes next belongs to that
// line end. It is skipped lazily so that a CR typed alone never blocks.
bool pendingLineFeed = false;

// A console line keeps at most this many characters (more than any Linux
// path); the rest of the line is read and dropped, so that an endless line
// cannot exhaust memory.
constexpr std::size_t MaxConsoleLine = 4096;

}  // namespace

void WriteConsoleLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fwrite("\r\n", 1, 2, stdout);
}

void WriteConsoleText(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int ReadStdinByte() {
  int c = std::getc(stdin);
  if (pendingLineFeed) {
    pendingLineFeed = false;
    if (c == '\n') c = std::getc(stdin);
  }
  return c == EOF ? -1 : c;
}

bool ReadConsoleLine(std::string* line) {
  line->clear();
  std::fflush(stdout);
  int c = ReadStdinByte();
  if (c < 0) return false;
  while (c >= 0 && c != '\n' && c != '\r') {
    if (line->size() < MaxConsoleLine) line->push_back(static_cast<char>(c));
    c = ReadStdinByte();
  }
  if (c == '\r') pendingLineFeed = true;
  return true;
}

}  // namespace surfproj
