// Line-wise text input, shared by the parameter file and the DXF readers.
//
// A line ends at CR, at CR LF (one line end) or at a lone LF; the end of the
// file (or byte 26) ends the last line. Numbers skip every byte of code 32 or
// below before them and run up to the next such byte. At the end of the file
// a missing string is empty and a missing number 0, without error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/types.h"
#include "formats/files.h"

namespace surfproj {

// The longest number token of the parameter file and of a DXF value: a
// longer one is malformed.
constexpr std::size_t MaxRealToken = 64;
constexpr std::size_t MaxIntegerToken = 32;

// A string item keeps at most this many characters; the rest of its line is
// skipped. No Linux path is this long, so a cut name can never open a file
// other than the one meant.
constexpr std::size_t MaxStringItem = 4096;

// The characters of a line head.
constexpr std::size_t LineHeadLength = 6;

// True when nothing is left to read.
bool AtEndOfText(InputFile& in);

// The rest of the current line and its line end are skipped.
void SkipLine(InputFile& in);

// The first six characters of the current line (fewer if it is shorter);
// the rest of the line and its line end are skipped. Empty at the end.
std::string ReadLineHead(InputFile& in);

// The integer conversion of a line head or an integer item: leading blanks
// skipped, then an optional sign and decimal digits, or a hexadecimal number
// after "$", "x", "X", "0x" or "0X"; nothing else, and the value must fit a
// signed 32-bit integer. False when it is not such a number.
bool ParseInteger(std::string_view text, int32_t& value);

// The real grammar: an optional sign, decimal digits with an optional point
// (at least one digit), an optional exponent of E or e, an optional sign and
// at least one digit. False when it is not such a number or its value
// is too large for a Real; a value too small becomes 0 or a subnormal.
bool ParseReal(std::string_view text, Real& value);

// Skips the bytes of code 32 or below (line ends included) and reads one real
// token up to the next such byte, which is left unread. Gives 0 and true at
// the end of the file; false (value 0) when the token is not a complete real
// or longer than MaxRealToken. Never throws.
bool ReadRealToken(InputFile& in, Real& value);

// The same for an integer token of at most MaxIntegerToken characters.
bool ReadIntegerToken(InputFile& in, int32_t& value);

// Throws error 106, a malformed number (formats/format_error.h).
[[noreturn]] void ThrowMalformedNumber(uint32_t location);

// DXF "read a value": one real token, then the rest of its line. A malformed
// value is error 106; the end of the file gives 0.
Real ReadValue(InputFile& in);

// Parameter file, string item: the whole line as it stands, blanks kept,
// without its line end (cut at MaxStringItem characters). Empty at the end.
std::string ReadStringItem(InputFile& in);

// Parameter file, a line of three reals: reads all three, then skips the rest
// of the line; only then, when any of them was malformed, throws 106.
void ReadRealItems(InputFile& in, Real& x, Real& y, Real& z);

// Parameter file, integer item: one integer token, then the rest of its line;
// a malformed one throws 106 after the line is skipped. 0 at the end.
int32_t ReadIntegerItem(InputFile& in);

}  // namespace surfproj
