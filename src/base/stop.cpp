#include "base/stop.h"

namespace surfproj {

std::string StopLine(int errorNumber, uint32_t location) {
  std::string line = "Runtime error     at 00000000";
  // Digits are written right to left, the last one in column 17 (index 16).
  // The blanks of columns 14 to 18 hold up to four digits; a longer number
  // is written whole by widening the gap.
  std::string digits = std::to_string(errorNumber);
  const std::string::size_type lastDigit = 16;
  if (digits.size() > 4) {
    line.insert(13, digits.size() - 4, ' ');
  }
  const std::string::size_type last = lastDigit + (digits.size() > 4 ? digits.size() - 4 : 0);
  for (std::string::size_type i = 0; i < digits.size(); ++i) {
    line[last - i] = digits[digits.size() - 1 - i];
  }
  static const char hex[] = "0123456789ABCDEF";
  for (int i = 0; i < 8; ++i) {
    line[line.size() - 1 - i] = hex[(location >> (4 * i)) & 0xF];
  }
  return line;
}

void StopWithError(int errorNumber, uint32_t location) {
  throw RunStop{errorNumber, StopLine(errorNumber, location)};
}

void StopSilently() { throw RunStop{0, std::string()}; }

}  // namespace surfproj
