// The one way the designer's commands report a mistake in their input or a
// failure to write their output.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace surfproj {

// The whole English message: the file, the item and the cause. A caller
// that knows more (the scene file's line and column of the item) prefixes
// it with PrefixedError.
struct DesignError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The longest text that a message quotes whole (a file name, a value): a
// longer one is cut in its middle with an ellipsis, so that no input makes
// a message of unbounded length.
constexpr std::size_t LongestShownText = 240;

// The text as a message quotes it: whole up to LongestShownText bytes, else
// its start and its end around "...", cut between UTF-8 characters.
inline std::string ShownName(const std::string& text) {
  if (text.size() <= LongestShownText) return text;
  const auto continuation = [&text](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  std::size_t head = LongestShownText * 2 / 3;
  while (head > 0 && continuation(head)) --head;
  std::size_t tail = text.size() - (LongestShownText - head - 3);
  while (tail < text.size() && continuation(tail)) ++tail;
  return text.substr(0, head) + "..." + text.substr(tail);
}

// The same error with "prefix: " in front of its message.
inline DesignError PrefixedError(const std::string& prefix, const DesignError& error) {
  return DesignError(prefix + ": " + error.what());
}

}  // namespace surfproj
