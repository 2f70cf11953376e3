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

// The text as a message shows it on a terminal: the bytes a terminal would
// act on (the control characters of ASCII, DEL, the C1 controls U+0080 to
// U+009F) and the bytes that are not UTF-8 as \xNN (tab, line feed and
// carriage return as \t, \n, \r), the backslash doubled, every other
// character as it is.
inline std::string PrintableText(const std::string& text) {
  static const char* const Hex = "0123456789ABCDEF";
  std::string shown;
  const auto escape = [&shown](unsigned char c) {
    shown += "\\x";
    shown += Hex[c >> 4];
    shown += Hex[c & 15];
  };
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char c = byte(at);
    if (c == '\t' || c == '\n' || c == '\r') {
      shown += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
    } else if (c == '\\') {
      shown += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c < 0x80) {
      shown += static_cast<char>(c);
    } else {
      // A UTF-8 sequence: its length from its first byte, the second
      // byte's range where the first limits it (no overlong forms, no
      // surrogates, nothing past U+10FFFF).
      const std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                                 : c >= 0xE0 && c <= 0xEF ? 3
                                 : c >= 0xF0 && c <= 0xF4 ? 4
                                                          : 0;
      bool whole = length > 0 && at + length <= text.size();
      for (std::size_t k = 1; whole && k < length; ++k) whole = (byte(at + k) & 0xC0) == 0x80;
      if (whole) {
        const unsigned char second = byte(at + 1);
        whole = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second > 0x9F) &&
                !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second > 0x8F);
      }
      if (!whole) {
        escape(c);
        ++at;
        continue;
      }
      if (c == 0xC2 && byte(at + 1) <= 0x9F) {
        escape(c);
        escape(byte(at + 1));
      } else {
        shown += text.substr(at, length);
      }
      at += length;
      continue;
    }
    ++at;
  }
  return shown;
}

// The same error with "prefix: " in front of its message.
inline DesignError PrefixedError(const std::string& prefix, const DesignError& error) {
  return DesignError(prefix + ": " + error.what());
}

}  // namespace surfproj
