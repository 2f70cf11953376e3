// How messages quote what the user gave: escaped where a terminal would
// act on it or where it is not UTF-8, whole where it is plain text.
#include "media/design_error.h"

#include <gtest/gtest.h>

#include <string>

namespace surfproj {

namespace {

TEST(PrintableText, EscapesWhatATerminalWouldActOn) {
  const struct {
    const char* Text;
    const char* Shown;
  } cases[] = {
      {"corner 12", "corner 12"},
      {"\xc3\xa9glise \xe2\x86\x92 nef \xf0\x9f\x8e\xa5", "\xc3\xa9glise \xe2\x86\x92 nef \xf0\x9f\x8e\xa5"},
      {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
      {"tab\there\r\n", "tab\\there\\r\\n"},
      {"back\\slash", "back\\\\slash"},
      {"del\x7f", "del\\x7F"},
      // C1 controls (CSI is U+009B) and what is not UTF-8: a lone
      // continuation byte, a cut sequence, an overlong form, a surrogate.
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      {"\x80x", "\\x80x"},
      {"cut \xe2\x86", "cut \\xE2\\x86"},
      {"\xc0\xaf", "\\xC0\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xff", "\\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.Text), c.Shown) << c.Shown;
  EXPECT_EQ(PrintableText(std::string("nul\0byte", 8)), "nul\\x00byte");
}

}  // namespace

}  // namespace surfproj
