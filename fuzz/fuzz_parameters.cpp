// The parameter-file reader: the nine items read in the order of the run
// (two names, three reals, three names, three reals, two integers), then the
// number grammars on their own. A malformed number may stop the read with
// error 106; nothing else may stop it, and nothing may crash or hang.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/files.h"
#include "formats/text_input.h"
#include "fuzz_support.h"

using namespace surfproj;

namespace {

// No line end or byte 26 ever ends up inside a name, and a name is cut at
// its bound.
void CheckName(const std::string& name) {
  FUZZ_CHECK(name.size() <= MaxStringItem);
  FUZZ_CHECK(name.find('\r') == std::string::npos);
  FUZZ_CHECK(name.find('\n') == std::string::npos);
  FUZZ_CHECK(name.find('\x1a') == std::string::npos);
}

void CheckReal(Real value) { FUZZ_CHECK(std::isfinite(value)); }

void ReadAllItems(InputFile& in) {
  CheckName(ReadStringItem(in));
  CheckName(ReadStringItem(in));
  Real x = 1, y = 1, z = 1;
  ReadRealItems(in, x, y, z);
  CheckReal(x);
  CheckReal(y);
  CheckReal(z);
  CheckName(ReadStringItem(in));
  CheckName(ReadStringItem(in));
  CheckName(ReadStringItem(in));
  ReadRealItems(in, x, y, z);
  CheckReal(x);
  CheckReal(y);
  CheckReal(z);
  ReadIntegerItem(in);
  ReadIntegerItem(in);
}

// The integer conversion against an independent reading of the same text:
// decimal through strtoll, hexadecimal through strtoull.
void CheckInteger(std::string_view text) {
  int32_t value = 0;
  if (!ParseInteger(text, value)) return;
  std::string rest(text.substr(text.find_first_not_of(' ')));
  FUZZ_CHECK(!rest.empty());
  long long expected;
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') {
    expected = static_cast<long long>(std::strtoull(rest.c_str() + 1, nullptr, 16));
  } else if (rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    expected = static_cast<long long>(std::strtoull(rest.c_str() + 2, nullptr, 16));
  } else {
    expected = std::strtoll(rest.c_str(), nullptr, 10);
  }
  FUZZ_CHECK(expected == value);
}

void CheckRealGrammar(std::string_view text) {
  Real value = 0;
  if (!ParseReal(text, value)) return;
  FUZZ_CHECK(std::isfinite(value));
  // Only sign, digits, point and exponent letters reach the conversion.
  for (char c : text) {
    FUZZ_CHECK((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemFile file("parameters");
  file.Set(data, size);

  static InputFile in;
  OpenInputFile(in, file.Path());
  try {
    ReadAllItems(in);
  } catch (const FormatError& error) {
    FUZZ_CHECK(IsFormatErrorOf(error, FormatFault::MalformedNumber, 106));
  }
  CloseInputFile(in);

  // The grammars on the raw bytes, cut at the first byte of code 32 or below
  // as the readers cut a token (the integer rule also sees leading blanks).
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  CheckInteger(all.substr(0, std::min<size_t>(size, 40)));
  size_t end = 0;
  while (end<size&& static_cast<unsigned char>(all[end])> ' ') ++end;
  CheckRealGrammar(all.substr(0, end));
  CheckInteger(all.substr(0, std::min<size_t>(end, 40)));
  return 0;
}
