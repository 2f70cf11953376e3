/*
 * Checks the reading of line-based text at two levels: parsers that judge a single string, and
 * readers that consume an open input item by item. The readers share the input's position, so each
 * test is a sequence in which a later read proves how far the earlier one went. Missing input
 * gives empty strings or zeros, while a malformed number stops the run, except in ReadRealToken,
 * which returns false. The last two tests chain the readers in the order of a whole parameter
 * file.
 */
#include "formats/text_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_test_util.h"

namespace surfproj {

namespace {

using formats_test::ExpectFormatError;
using formats_test::WriteScratch;

using TextFile = formats_test::ScratchInput;

// The end is tested before each read because an item read at the end is an empty string, just like
// an empty line in the middle of the text.
std::vector<std::string> AllStringItems(const std::string& bytes) {
  TextFile f(bytes);
  std::vector<std::string> items;
  while (!AtEndOfText(f.In)) items.push_back(ReadStringItem(f.In));
  return items;
}

TEST(TextInput, LineEndsAreCrCrLfOrLoneLf) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR LF counts as one line end, but LF CR as two, which puts an empty line between a and b. A
  // line end at the close of the file starts no further item. The byte 0x1a ends the text even in
  // mid-line; its literal is split because the hex escape would otherwise take the b as a digit.
  const Case cases[] = {
      {"a\r\nb\r\nc\r\n", {"a", "b", "c"}},
      {"a\rb\rc", {"a", "b", "c"}},
      {"a\nb\nc\n", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {"a\r\r\nb", {"a", "", "b"}},
      {"  blanks kept \t \r\nx", {"  blanks kept \t ", "x"}},
      {std::string("a\x1a"
                   "b\r\nc",
                   7),
       {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllStringItems(c.bytes), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(TextInput, StringItemIsTheWholeLineAndEmptyAtTheEnd) {
  const std::string longName = "/home/someone/projects/vault/" + std::string(150, 'x') + " with blanks.dxf";
  // The second line starts with a blank, which has to survive: string items are not trimmed.
  TextFile f(longName + "\r\n next\r\n");
  EXPECT_EQ(ReadStringItem(f.In), longName);
  EXPECT_EQ(ReadStringItem(f.In), " next");
  EXPECT_EQ(ReadStringItem(f.In), "");
  EXPECT_EQ(ReadStringItem(f.In), "");

  // Only a line longer than any Linux path is cut; its rest is skipped.
  TextFile huge(std::string(MaxStringItem + 10, 'y') + "\nafter\n");
  // The item stops at exactly MaxStringItem characters and the 10 left over are dropped, so the
  // next read starts at the following line and not in the remainder.
  EXPECT_EQ(ReadStringItem(huge.In), std::string(MaxStringItem, 'y'));
  EXPECT_EQ(ReadStringItem(huge.In), "after");
}

TEST(TextInput, LineHeadIsTheFirstSixCharacters) {
  TextFile f("3DFACE and more\r\n10\r\n\r\n     10\nABCDEFGH");
  // The head is cut by position, blanks included: five blanks and "10" make seven characters, so
  // the 0 is lost. The rest of the line is consumed as well, and the final empty head is a read
  // past the end.
  const std::vector<std::string> expected = {"3DFACE", "10", "", "     1", "ABCDEF", ""};
  for (const std::string& head : expected) EXPECT_EQ(ReadLineHead(f.In), head);
  EXPECT_TRUE(AtEndOfText(f.In));
}

TEST(TextInput, SkipLineSkipsWhateverTheLineHolds) {
  TextFile f("junk 1 2 3\r\nsecond\rthird\nfourth");
  SkipLine(f.In);
  EXPECT_EQ(ReadStringItem(f.In), "second");
  SkipLine(f.In);
  EXPECT_EQ(ReadStringItem(f.In), "fourth");
  // Skips the last line, which has no line end; reaching the end of the file finishes a line just
  // as well.
  SkipLine(f.In);
  EXPECT_TRUE(AtEndOfText(f.In));
}

TEST(ParseInteger, LineHeadNotation) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Leading blanks are allowed, but not tabs, and nothing may follow the digits. A sign goes with
  // decimal digits only, so "-$10" is refused. The range is that of int32 in both notations:
  // "$80000000" is refused and does not wrap to a negative number, while "-2147483648" is accepted
  // although its digits alone would be too large.
  const Case cases[] = {
      {"10", true, 10},
      {" 10", true, 10},
      {"  10", true, 10},
      {"+10", true, 10},
      {"010", true, 10},
      {"-7", true, -7},
      {"$A", true, 10},
      {"xA", true, 10},
      {"XA", true, 10},
      {"0xA", true, 10},
      {"0Xa", true, 10},
      {"$ff", true, 255},
      {"$7FFFFFFF", true, 2147483647},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"0000000000000000000010", true, 10},
      {"0", true, 0},
      {"-0", true, 0},
      {"10 ", false, 0},
      {"10.0", false, 0},
      {"\t10", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"x", false, 0},
      {"-$10", false, 0},
      {"+0x10", false, 0},
      {"0x-1", false, 0},
      {"$G", false, 0},
      {"1e3", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$80000000", false, 0},
      {"99999999999999999999", false, 0},
      {"1 0", false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(ParseInteger(c.text, value), c.ok) << '"' << c.text << '"';
    // The value is compared only after success; what a refused text leaves in it is not pinned
    // down here.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(ParseReal, DecimalGrammar) {
  struct Case {
    const char* text;
    bool ok;
    Real value;
  };
  // Unlike ParseInteger, this takes no blanks on either side. At least one digit must stand next
  // to the point and one after the e. Too small a number is accepted as 0, too large a one is
  // refused. "inf", "nan" and "0x10" need an explicit refusal if the C library's strtold does the
  // conversion, since it accepts them. The L suffix matters because values are compared exactly,
  // and 0.1 as a double is another number.
  const Case cases[] = {
      {"0", true, 0},
      {"10", true, 10},
      {"-2.5", true, -2.5L},
      {"+3", true, 3},
      {"1.", true, 1},
      {".5", true, 0.5L},
      {"1e5", true, 1e5L},
      {"1E+05", true, 1e5L},
      {"1e-05", true, 1e-5L},
      {"0.1", true, 0.1L},
      {"-0.0001", true, -1e-4L},
      {"2.25", true, 2.25L},
      {"123456789.123456789", true, 123456789.123456789L},
      {"1e-99999", true, 0},
      {".", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1,5", false, 0},
      {"1.5.2", false, 0},
      {"--1", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x10", false, 0},
      {"1e99999", false, 0},
      {"-1e99999", false, 0},
      {"800.0x", false, 0},
      {"1 ", false, 0},
      {" 1", false, 0},
      {"1d5", false, 0},
  };
  for (const Case& c : cases) {
    Real value = 777;
    EXPECT_EQ(ParseReal(c.text, value), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(ReadRealItems, ThreeNumbersThenTheRestOfTheLine) {
  struct Case {
    std::string bytes;
    Vec3 centre;
    std::string nextItem;
  };
  // Line ends count as white space between the numbers, so empty lines are passed over. After the
  // third number the rest of its line is dropped, which is why "tail" never becomes the next item.
  // Numbers missing at the end of the file are 0.
  const Case cases[] = {
      {"10 20 30 any words here\r\nnext\r\n", {10, 20, 30}, "next"},
      {"  -1.5\t2e1 +3.\r\nnext\r\n", {-1.5L, 20, 3}, "next"},
      // Two numbers: the third comes from the next line, the string item
      // from the line after.
      {"1 2\r\n3\r\nnext\r\n", {1, 2, 3}, "next"},
      {"1 2\n\n  3 tail\nnext\n", {1, 2, 3}, "next"},
      {"1 2 3", {1, 2, 3}, ""},
      {"7", {7, 0, 0}, ""},
      {"", {0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    TextFile f(c.bytes);
    // Starts from -1 so that the zeros expected for missing numbers must really have been stored.
    Real x = -1, y = -1, z = -1;
    ReadRealItems(f.In, x, y, z);
    EXPECT_EQ(x, c.centre.x);
    EXPECT_EQ(y, c.centre.y);
    EXPECT_EQ(z, c.centre.z);
    EXPECT_EQ(ReadStringItem(f.In), c.nextItem);
  }
}

TEST(ReadRealItems, BadNumberStopsOnlyAfterTheWholeLine) {
  const std::string longToken = "1." + std::string(63, '0');  // 65 characters
  // One character shorter than the token above and accepted: the limit is on the characters of a
  // token, not on its value, as both stand for 1.
  const std::string maxToken = "1." + std::string(62, '0');   // 64 characters
  const std::string bad[] = {"word 1 2\r\nnext\r\n", "1 2 x\r\nnext\r\n", "1,5 2 3\r\nnext\r\n",
                             "1 2 " + longToken + "\r\nnext\r\n"};
  for (const std::string& bytes : bad) {
    SCOPED_TRACE(bytes);
    TextFile f(bytes);
    Real x, y, z;
    // The reader stops at a location of its own: 00021002 here, against 00021003 for
    // ReadIntegerItem and 00021001 for ReadValue. The stop line thus tells which kind of item was
    // malformed.
    ExpectFormatError([&] { ReadRealItems(f.In, x, y, z); }, FormatFault::MalformedNumber, 106,
                      "Runtime error 106 at 00021002");
    // The stop came after the line was read to its end.
    EXPECT_EQ(ReadStringItem(f.In), "next");
  }
  TextFile ok(maxToken + " 2 3\r\n");
  Real x, y, z;
  ReadRealItems(ok.In, x, y, z);
  EXPECT_EQ(x, 1);
}

TEST(ReadRealToken, ReportsMalformedWithoutStopping) {
  TextFile f("abc 4.5\r\n");
  Real v = 9;
  // The bad token is consumed and the value set to 0, so the next call moves on to 4.5. The end of
  // the file is no error: it gives true with 0.
  EXPECT_FALSE(ReadRealToken(f.In, v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(ReadRealToken(f.In, v));
  EXPECT_EQ(v, 4.5L);
  EXPECT_TRUE(ReadRealToken(f.In, v));  // end of the file
  EXPECT_EQ(v, 0);
}

TEST(ReadIntegerItem, IntegerNotationThenTheRestOfTheLine) {
  struct Case {
    std::string bytes;
    int32_t value;
  };
  // Takes the notations of ParseInteger, so "$1F" is 16 + 15 = 31, and skips empty lines before
  // the number. The last row is a token of 32 characters, the longest shown to pass; the test
  // below refuses one of 33 with the same value.
  const Case cases[] = {
      {"800\r\nnext", 800},
      {"  7000 pixels\r\nnext", 7000},
      {"-3\r\nnext", -3},
      {"$1F\r\nnext", 31},
      {"0x10\nnext", 16},
      {"\r\n\r\n 50\r\nnext", 50},
      {std::string(31, '0') + "7\r\nnext", 7},
  };
  for (const Case& c : cases) {
    TextFile f(c.bytes);
    EXPECT_EQ(ReadIntegerItem(f.In), c.value) << c.bytes;
    EXPECT_EQ(ReadStringItem(f.In), "next");
  }
  // Nothing to read counts as 0 and not as a malformed number.
  TextFile atEnd("");
  EXPECT_EQ(ReadIntegerItem(atEnd.In), 0);
}

TEST(ReadIntegerItem, MalformedStopsWith106) {
  // Real notation is refused even for whole values such as "800.0" and "1e3".
  const std::string bad[] = {"800.0\r\n",      "1e3\r\n",  "abc\r\n",
                             "2147483648\r\n", "12,5\r\n", std::string(32, '0') + "7\r\n"};
  for (const std::string& bytes : bad) {
    TextFile f(bytes);
    ExpectFormatError([&] { ReadIntegerItem(f.In); }, FormatFault::MalformedNumber, 106,
                      "Runtime error 106 at 00021003");
  }
}

TEST(ReadValue, DxfValueThenTheRestOfItsLine) {
  TextFile f("  1.25 trailing\r\n 20\r\n\r\n -4e2\r\nbad!\r\n");
  EXPECT_EQ(ReadValue(f.In), 1.25L);
  // ReadValue has already dropped "trailing" with its line, so this skips the line holding 20. Had
  // it stopped right after 1.25, the next value would be 20 and not -400.
  SkipLine(f.In);
  EXPECT_EQ(ReadValue(f.In), -400);  // an empty line is skipped before it
  ExpectFormatError([&] { ReadValue(f.In); }, FormatFault::MalformedNumber, 106,
                    "Runtime error 106 at 00021001");
  TextFile empty("\r\n\r\n");
  EXPECT_EQ(ReadValue(empty.In), 0);
}

TEST(ParameterFile, NineItemsInOrder) {
  // The readers the driver uses, one after the other, on a CR LF file and
  // on the same file with LF line ends.
  for (const char* eol : {"\r\n", "\n"}) {
    const std::string e = eol;
    // The doubled line end makes item six an empty line. It has to be read as a string item of its
    // own, because number readers would pass over it.
    TextFile f("quad.dxf" + e + "my image.ppm" + e + "1 2 3" + e + "surface.dxf" + e + "target.dxf" + e + e +
               "-0.5 0 1e3 counter centre" + e + "7000" + e + "0" + e);
    EXPECT_EQ(ReadStringItem(f.In), "quad.dxf");
    EXPECT_EQ(ReadStringItem(f.In), "my image.ppm");
    Real x, y, z;
    ReadRealItems(f.In, x, y, z);
    EXPECT_EQ(z, 3);
    EXPECT_EQ(ReadStringItem(f.In), "surface.dxf");
    EXPECT_EQ(ReadStringItem(f.In), "target.dxf");
    EXPECT_EQ(ReadStringItem(f.In), "");
    // The words after the third number are dropped with their line, so 7000 is found at the start
    // of the next one.
    ReadRealItems(f.In, x, y, z);
    EXPECT_EQ(x, -0.5L);
    EXPECT_EQ(z, 1000);
    EXPECT_EQ(ReadIntegerItem(f.In), 7000);
    EXPECT_EQ(ReadIntegerItem(f.In), 0);
    EXPECT_TRUE(AtEndOfText(f.In));
  }
}

// A parameter file that ends early is not an error: the numbers after line six read as 0 and the
// run is not stopped.
TEST(ParameterFile, EndingAfterLineSixGivesZeros) {
  TextFile f("a\r\nb\r\n1 2 3\r\nc\r\nd\r\ne\r\n");
  for (int i = 0; i < 2; ++i) ReadStringItem(f.In);
  Real x, y, z;
  ReadRealItems(f.In, x, y, z);
  for (int i = 0; i < 3; ++i) ReadStringItem(f.In);
  // Sets values that the read must replace, since x, y and z still hold 1, 2 and 3 from the
  // earlier item.
  x = y = z = 5;
  ReadRealItems(f.In, x, y, z);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, 0);
  EXPECT_EQ(ReadIntegerItem(f.In), 0);
  EXPECT_EQ(ReadIntegerItem(f.In), 0);
}

}  // namespace

}  // namespace surfproj
