#include "formats/text_input.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/stop_locations.h"
#include "formats/format_error.h"

namespace surfproj {

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Completes a line end whose first byte c has just been read: an LF right
// after a CR belongs to it.
void FinishLineEnd(InputFile& in, int c) {
  if (c == '\r' && PeekByte(in) == '\n') ReadByte(in);
}

bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

// The characters of a number token that are kept: enough to tell a token
// longer than the longest one allowed.
struct TokenText {
  char Text[MaxRealToken + 1];
  std::size_t Size;
  std::string_view View() const { return std::string_view(Text, Size); }
};

// Skips the bytes of code 32 or below, then reads the token up to the next
// one, leaving that byte unread. At most maxLength + 1 characters are kept
// (maxLength at most MaxRealToken), so that an over-long token can be told;
// the rest is consumed all the same. Nothing is allocated: the readers run
// on the pool's threads too.
void ReadToken(InputFile& in, std::size_t maxLength, TokenText& token) {
  int c = PeekByte(in);
  while (c != EndOfInput && c <= ' ') {
    ReadByte(in);
    c = PeekByte(in);
  }
  token.Size = 0;
  // EndOfInput (-1) is below every byte, so the end of the file ends the token.
  while (c > ' ') {
    if (token.Size <= maxLength) token.Text[token.Size++] = static_cast<char>(c);
    ReadByte(in);
    c = PeekByte(in);
  }
}

// The rest of the current line, its first `keep` characters kept, and its
// line end are read.
std::string ReadLineKeeping(InputFile& in, std::size_t keep) {
  std::string line;
  for (;;) {
    const int c = ReadByte(in);
    if (c == EndOfInput) return line;
    if (IsLineEnd(c)) {
      FinishLineEnd(in, c);
      return line;
    }
    if (line.size() < keep) line.push_back(static_cast<char>(c));
  }
}

}  // namespace

bool AtEndOfText(InputFile& in) { return PeekByte(in) == EndOfInput; }

void SkipLine(InputFile& in) {
  for (;;) {
    const int c = ReadByte(in);
    if (c == EndOfInput) return;
    if (IsLineEnd(c)) {
      FinishLineEnd(in, c);
      return;
    }
  }
}

std::string ReadLineHead(InputFile& in) { return ReadLineKeeping(in, LineHeadLength); }

bool ParseInteger(std::string_view text, int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;

  // Hexadecimal: "$", "x", "X", "0x" or "0X", then at least one hex digit.
  std::size_t hexStart = std::string_view::npos;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hexStart = i + 1;
  } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexStart = i + 2;
  }
  if (hexStart != std::string_view::npos) {
    if (hexStart == text.size()) return false;
    int64_t v = 0;
    for (std::size_t k = hexStart; k < text.size(); ++k) {
      const int d = HexDigitValue(text[k]);
      if (d < 0) return false;
      v = v * 16 + d;
      if (v > INT32_MAX) return false;
    }
    value = static_cast<int32_t>(v);
    return true;
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool ParseReal(std::string_view text, Real& value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(text[i])) {
    ++i;
    ++digits;
  }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < n && IsDigit(text[i])) {
      ++i;
      ++exponentDigits;
    }
    if (exponentDigits == 0) return false;
  }
  if (i != n) return false;

  // The grammar is checked: strtold converts it, rounding to nearest, in the
  // "C" locale (the program never changes it, so the point is the separator).
  // A token of a file fits the buffer on the stack.
  char held[MaxRealToken + 1];
  std::string copy;
  const char* terminated = held;
  if (n < sizeof held) {
    std::memcpy(held, text.data(), n);
    held[n] = '\0';
  } else {
    copy.assign(text);
    terminated = copy.c_str();
  }
  const Real v = std::strtold(terminated, nullptr);
  if (std::isinf(v)) return false;
  value = v;
  return true;
}

namespace {

// One number token parsed by parse into value: 0 and true at the end of the
// file, 0 and false when the token is over-long or not such a number.
template <typename Number, typename Parse>
bool ReadNumberToken(InputFile& in, std::size_t maxLength, Parse parse, Number& value) {
  value = 0;
  TokenText token;
  ReadToken(in, maxLength, token);
  if (token.Size == 0) return true;  // end of the file
  if (token.Size > maxLength) return false;
  Number v;
  if (!parse(token.View(), v)) return false;
  value = v;
  return true;
}

}  // namespace

bool ReadRealToken(InputFile& in, Real& value) { return ReadNumberToken(in, MaxRealToken, ParseReal, value); }

bool ReadIntegerToken(InputFile& in, int32_t& value) {
  return ReadNumberToken(in, MaxIntegerToken, ParseInteger, value);
}

void ThrowMalformedNumber(uint32_t location) {
  ThrowFormatError(FormatFault::MalformedNumber, 106, location);
}

Real ReadValue(InputFile& in) {
  Real value;
  const bool ok = ReadRealToken(in, value);
  if (!ok) ThrowMalformedNumber(LocDxfValue);
  SkipLine(in);
  return value;
}

std::string ReadStringItem(InputFile& in) { return ReadLineKeeping(in, MaxStringItem); }

void ReadRealItems(InputFile& in, Real& x, Real& y, Real& z) {
  const bool okX = ReadRealToken(in, x);
  const bool okY = ReadRealToken(in, y);
  const bool okZ = ReadRealToken(in, z);
  SkipLine(in);
  if (!okX || !okY || !okZ) ThrowMalformedNumber(LocRealItems);
}

int32_t ReadIntegerItem(InputFile& in) {
  int32_t value;
  const bool ok = ReadIntegerToken(in, value);
  SkipLine(in);
  if (!ok) ThrowMalformedNumber(LocIntegerItem);
  return value;
}

}  // namespace surfproj
