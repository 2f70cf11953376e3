// The console: every message of the run goes through these helpers, so that
// every line ends with CR LF and prompts are on the screen before a wait.
#pragma once

#include <string>
#include <string_view>

namespace surfproj {

// Writes text followed by CR LF to standard output.
void WriteConsoleLine(std::string_view text);

// Writes text without a line end and flushes it (prompts).
void WriteConsoleText(std::string_view text);

// Reads one whole line of standard input into *line, without its line end,
// keeping its first 4096 characters. A line ends at LF, CR or CR LF. Returns false when standard input was
// already at its end (then *line is empty).
bool ReadConsoleLine(std::string* line);

// The next byte of standard input (0..255), or -1 at its end. Every reader of
// standard input goes through it: a line read by ReadConsoleLine that ended
// at CR leaves a following LF to be skipped, and this is where it is skipped.
int ReadStdinByte();

}  // namespace surfproj
