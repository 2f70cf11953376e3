#include "formats/dxf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/workers.h"
#include "format_test_util.h"
#include "formats/dxf_writer.h"
#include "geometry/plane.h"
#include "support/test_random.h"

namespace surfproj {

namespace {

using formats_test::ExpectFormatError;
using formats_test::Fixture;
using formats_test::WriteScratch;

std::string Join(const std::vector<std::string>& lines, const std::string& eol) {
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

std::string WriteDxf(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
  static int n = 0;
  return WriteScratch("case" + std::to_string(n++) + ".dxf", Join(lines, eol));
}

// The lines of a 3DFACE from its code-10 line on, with group codes as a
// writer lays them out.
std::vector<std::string> CornerLines(const Vec3 (&c)[4]) {
  std::vector<std::string> lines;
  const char* codes[3] = {" 1", " 2", " 3"};
  for (int k = 0; k < 4; ++k) {
    const Real v[3] = {c[k].x, c[k].y, c[k].z};
    for (int axis = 0; axis < 3; ++axis) {
      lines.push_back(std::string(codes[axis]) + std::to_string(k));
      lines.push_back(std::to_string(static_cast<double>(v[axis])));
    }
  }
  return lines;
}

std::vector<std::string> Entity(const Vec3 (&c)[4], std::vector<std::string> beforeCode10 = {}) {
  std::vector<std::string> lines = {"  0", "3DFACE"};
  lines.insert(lines.end(), beforeCode10.begin(), beforeCode10.end());
  const std::vector<std::string> corners = CornerLines(c);
  lines.insert(lines.end(), corners.begin(), corners.end());
  return lines;
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const std::vector<std::string> Head = {"  0", "SECTION", "  2", "ENTITIES"};
const std::vector<std::string> Tail = {"  0", "ENDSEC", "  0", "EOF"};

const Vec3 Rect[4] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
const Vec3 Other[4] = {{1, 2, 3}, {5, 6, 7}, {9, 10, 11}, {13, 14, 15}};

void ExpectVec(const Vec3& got, const Vec3& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.z, want.z);
}

struct Quad {
  Vec3 P[4];
};

// A quad pre-set to a marker, to see whether the reader set it.
Quad ReadQuad(const std::string& path) {
  Quad q;
  for (Vec3& p : q.P) p = Vec3{-7, -7, -7};
  ReadImageQuad(path, q.P[0], q.P[1], q.P[2], q.P[3]);
  return q;
}

void ExpectQuad(const Quad& q, const Vec3 (&c)[4]) {
  for (int k = 0; k < 4; ++k) ExpectVec(q.P[k], c[k]);
}

bool QuadUnchanged(const Quad& q) {
  for (const Vec3& p : q.P) {
    if (p.x != -7 || p.y != -7 || p.z != -7) return false;
  }
  return true;
}

TEST(ReadImageQuad, CornersInEntityOrderWithEveryLineEnd) {
  // CR LF files read as before; LF-only and CR-only files read the same.
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(eol)));
    ExpectQuad(ReadQuad(WriteDxf(Concat({Head, Entity(Other), Tail}), eol)), Other);
  }
}

TEST(ReadImageQuad, TheLastEntityWinsAndNoEntityLeavesTheCorners) {
  ExpectQuad(ReadQuad(WriteDxf(Concat({Head, Entity(Rect), Entity(Other), Tail}))), Other);
  EXPECT_TRUE(QuadUnchanged(ReadQuad(WriteDxf(Concat({Head, Tail})))));
  EXPECT_TRUE(QuadUnchanged(ReadQuad(WriteScratch("empty.dxf", ""))));
}

TEST(ReadImageQuad, EntityStartVariants) {
  struct Case {
    const char* line;
    bool starts;
  };
  const Case cases[] = {
      {"3DFACE", true},  {"3DFACE   ", true}, {"3DFACEXYZ", true}, {" 3DFACE", false},
      {"3dface", false}, {"3DFAC", false},    {"3D FACE", false},  {"\t3DFACE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> entity = Entity(Other);
    entity[1] = c.line;
    const Quad q = ReadQuad(WriteDxf(Concat({Head, entity, Tail})));
    if (c.starts) {
      ExpectQuad(q, Other);
    } else {
      EXPECT_TRUE(QuadUnchanged(q));
    }
  }
}

TEST(ReadImageQuad, GroupCodeTenVariants) {
  // After 3DFACE: a code line in the variant's form with the value 5, then
  // the usual code 10 and the twelve values 1..12 in their usual layout. A
  // variant that counts as 10 takes 5 as the first x, and the rest of the
  // layout shifts by one value; one that does not leaves corner 1 = (1, 2, 3).
  struct Case {
    const char* code;
    bool isTen;
  };
  const Case cases[] = {
      {"10", true},   {" 10", true},   {"  10", true},  {"+10", true},      {"010", true}, {"$A", true},
      {"10 ", false}, {"10.0", false}, {"\t10", false}, {"     10", false}, {"20", false}, {"1O", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.code)));
    std::vector<std::string> lines = {"  0", "3DFACE", c.code, "5"};
    for (int v = 1; v <= 12; ++v) {
      lines.push_back(v == 1 ? " 10" : " 99");
      lines.push_back(std::to_string(v));
    }
    const Quad q = ReadQuad(WriteDxf(Concat({Head, lines, Tail})));
    if (c.isTen) {
      ExpectVec(q.P[0], Vec3{5, 1, 2});
      ExpectVec(q.P[3], Vec3{9, 10, 11});
    } else {
      ExpectVec(q.P[0], Vec3{1, 2, 3});
      ExpectVec(q.P[3], Vec3{10, 11, 12});
    }
  }
}

TEST(ReadImageQuad, ValueLinesBeforeTheCodeAreNotExamined) {
  // Handle, owner, layer and colour values that read 10 stand between the
  // entity start and the real group code 10.
  const std::vector<std::string> attributes = {"  5", "10", "330", " 10",    "100", "AcDbEntity",
                                               "  8", "10", " 62", "    10", "100", "AcDbFace"};
  ExpectQuad(ReadQuad(WriteDxf(Concat({Head, Entity(Other, attributes), Tail}), "\n")), Other);
}

TEST(ReadImageQuad, CodeLinesAfterTheFirstAreNotLookedAt) {
  std::vector<std::string> lines = Entity(Other);
  // Replace every code line after the code-10 line with arbitrary text.
  for (std::size_t i = 4; i < lines.size(); i += 2) lines[i] = "any text " + std::to_string(i);
  ExpectQuad(ReadQuad(WriteDxf(Concat({Head, lines, Tail}))), Other);
}

TEST(ReadImageQuad, FileEndingEarly) {
  std::vector<std::string> entity = Entity(Other);
  // Up to and including the ninth value: the fourth corner reads as 0.
  std::vector<std::string> cut(entity.begin(), entity.begin() + 2 + 18);
  const Quad q = ReadQuad(WriteDxf(Concat({Head, cut})));
  ExpectVec(q.P[2], Other[2]);
  ExpectVec(q.P[3], Vec3{0, 0, 0});

  // Ended while still searching for code 10: the entity is ignored.
  EXPECT_TRUE(QuadUnchanged(ReadQuad(WriteDxf({"  0", "3DFACE", "  8", "layer", " 62"}))));
  ExpectQuad(ReadQuad(WriteDxf(Concat({Head, Entity(Rect), {"  0", "3DFACE", "  8", "0"}}))), Rect);
}

TEST(ReadImageQuad, Stops) {
  std::vector<std::string> entity = Entity(Other);
  entity[5] = "2,5";  // the second value
  ExpectFormatError(
      [&] {
        ReadQuad(WriteDxf(Concat({Head, entity, Tail})));
      },
      FormatFault::MalformedNumber, 106, "Runtime error 106 at 00021001");
  ExpectFormatError([] { ReadQuad(formats_test::ScratchPath("absent.dxf")); }, FormatFault::OpenFailure, 2,
                    "Runtime error   2 at 00020101");
}

class SurfaceFaces : public testing::Test {
 protected:
  static void SetUpTestSuite() { table = new FaceTable(); }
  static void TearDownTestSuite() {
    delete table;
    table = nullptr;
  }
  void Load(const std::string& path) { LoadSurfaceFaces(path, *table); }
  static FaceTable* table;
};
FaceTable* SurfaceFaces::table = nullptr;

void ExpectFace(const Face& f, const Vec3& a, const Vec3& b, const Vec3& c) {
  ExpectVec(f.A, a);
  ExpectVec(f.B, b);
  ExpectVec(f.C, c);
}

TEST_F(SurfaceFaces, EachEntityGivesTriangles123And341) {
  const Vec3 tri[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}};
  const Vec3 point[4] = {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}};
  Load(WriteDxf(Concat({Head, Entity(Rect), Entity(point), Entity(tri), Tail}), "\n"));
  ASSERT_EQ(table->FaceCount, 3);
  EXPECT_FALSE(table->TooManyFaces);
  ExpectFace(FaceAt(*table, 1), Rect[0], Rect[1], Rect[2]);
  ExpectFace(FaceAt(*table, 2), Rect[2], Rect[3], Rect[0]);
  ExpectFace(FaceAt(*table, 3), tri[0], tri[1], tri[2]);
  Plane expected;
  PlaneThroughPoints(Rect[2], Rect[3], Rect[0], expected);
  EXPECT_EQ(FaceAt(*table, 2).Plane.c, expected.c);
  EXPECT_EQ(FaceAt(*table, 2).Plane.d, expected.d);
}

TEST_F(SurfaceFaces, ReloadEmptiesTheTableAndBlocksAreReadLikeAnything) {
  Load(WriteDxf(Concat({Head, Entity(Rect), Entity(Other), Tail})));
  ASSERT_EQ(table->FaceCount, 2);  // Other is a line: both its triangles are degenerate
  const std::vector<std::string> block = {"  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK", "  2", "B"};
  const std::vector<std::string> insert = {"  0",      "ENDBLK", "  0",    "ENDSEC", "  0", "SECTION", "  2",
                                           "ENTITIES", "  0",    "INSERT", "  2",    "B",   " 10",     "0.0"};
  Load(WriteDxf(Concat({block, Entity(Rect), insert, Tail})));
  EXPECT_EQ(table->FaceCount, 2);
  Load(WriteDxf(Concat({Head, Tail})));
  EXPECT_EQ(table->FaceCount, 0);
  EXPECT_FALSE(table->TooManyFaces);
}

TEST_F(SurfaceFaces, EndOfFileInsideTheValuesUsesZeros) {
  std::vector<std::string> entity = Entity(Rect);
  // Cut after the ninth value: corner 4 is (0, 0, 0), which here equals
  // corner 1, so only the triangle 1, 2, 3 remains.
  Load(WriteDxf(std::vector<std::string>(entity.begin(), entity.begin() + 20)));
  EXPECT_EQ(table->FaceCount, 1);
  // Cut after the third value: corners 2..4 are all 0: no face.
  Load(WriteDxf(std::vector<std::string>(entity.begin(), entity.begin() + 8)));
  EXPECT_EQ(table->FaceCount, 0);
}

// A DXF of `rects` rectangles (rectangle i at z = i) and then, when
// `triangleFirst`, a triangle entity before the last rectangle.
std::string ManyRectangles(int rects, bool triangleFirst) {
  std::string text = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
  auto entity = [&text](int z, bool triangle) {
    const std::string zs = std::to_string(z);
    text += "  0\r\n3DFACE\r\n  8\r\n0\r\n";
    text += " 10\r\n0\r\n 20\r\n0\r\n 30\r\n" + zs + "\r\n";
    text += " 11\r\n1\r\n 21\r\n0\r\n 31\r\n" + zs + "\r\n";
    text += " 12\r\n1\r\n 22\r\n1\r\n 32\r\n" + zs + "\r\n";
    text += triangle ? " 13\r\n1\r\n 23\r\n1\r\n 33\r\n" + zs + "\r\n"
                     : " 13\r\n0\r\n 23\r\n1\r\n 33\r\n" + zs + "\r\n";
  };
  for (int i = 1; i <= rects; ++i) {
    if (triangleFirst && i == rects) entity(0, true);
    entity(i, false);
  }
  text += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
  return WriteScratch("many.dxf", text);
}

TEST_F(SurfaceFaces, TheTableTakesExactly50000Faces) {
  Load(ManyRectangles(25000, false));
  EXPECT_EQ(table->FaceCount, 50000);
  EXPECT_FALSE(table->TooManyFaces);

  Load(ManyRectangles(25003, false));
  EXPECT_EQ(table->FaceCount, 50000);
  EXPECT_TRUE(table->TooManyFaces);
  // Face 50000 is the second triangle of rectangle 25000.
  ExpectFace(FaceAt(*table, 50000), Vec3{1, 1, 25000}, Vec3{0, 1, 25000}, Vec3{0, 0, 25000});

  // 24999 rectangles and a triangle fill 49999 faces; the first triangle of
  // the last rectangle is face 50000, its second one is refused.
  Load(ManyRectangles(25000, true));
  EXPECT_EQ(table->FaceCount, 50000);
  EXPECT_TRUE(table->TooManyFaces);
  ExpectFace(FaceAt(*table, 50000), Vec3{0, 0, 25000}, Vec3{1, 0, 25000}, Vec3{1, 1, 25000});
}

TEST_F(SurfaceFaces, FilesWrittenByEzdxf) {
  for (const char* name : {"ezdxf_r12.dxf", "ezdxf_r2000.dxf"}) {
    SCOPED_TRACE(name);
    Load(Fixture(name));
    ASSERT_EQ(table->FaceCount, 3);
    ExpectFace(FaceAt(*table, 1), Rect[0], Rect[1], Rect[2]);
    ExpectFace(FaceAt(*table, 2), Rect[2], Rect[3], Rect[0]);
    ExpectFace(FaceAt(*table, 3), Vec3{0, 0, 1.5L}, Vec3{1, 0, 1.5L}, Vec3{1, 1, 2.25L});

    const Vec3 last[4] = {{0, 0, 1.5L}, {1, 0, 1.5L}, {1, 1, 2.25L}, {1, 1, 2.25L}};
    ExpectQuad(ReadQuad(Fixture(name)), last);
  }
}

// The layout that the program writes (formats/dxf_writer.h): every text in
// its place, and both readers take the corners back from it, face by face.
TEST_F(SurfaceFaces, TheLayoutThatTheProgramWritesReadsBack) {
  const DxfFaceTexts first = {"0", "0", "0", "4", "0", "0", "4", "3", "0", "0", "3", "0"};
  const DxfFaceTexts second = {"1", "2", "3", "5", "6", "7", "9", "10", "11", "13", "14", "15"};
  std::string text;
  AppendDxfHead(text);
  AppendDxfFace(text, first);
  AppendDxfFace(text, second);
  AppendDxfTail(text);
  EXPECT_EQ(text,
            "0\r\nSECTION\r\n2\r\nENTITIES\r\n"
            "0\r\n3DFACE\r\n8\r\n0\r\n"
            "10\r\n0\r\n20\r\n0\r\n30\r\n0\r\n11\r\n4\r\n21\r\n0\r\n31\r\n0\r\n"
            "12\r\n4\r\n22\r\n3\r\n32\r\n0\r\n13\r\n0\r\n23\r\n3\r\n33\r\n0\r\n"
            "0\r\n3DFACE\r\n8\r\n0\r\n"
            "10\r\n1\r\n20\r\n2\r\n30\r\n3\r\n11\r\n5\r\n21\r\n6\r\n31\r\n7\r\n"
            "12\r\n9\r\n22\r\n10\r\n32\r\n11\r\n13\r\n13\r\n23\r\n14\r\n33\r\n15\r\n"
            "0\r\nENDSEC\r\n0\r\nEOF\r\n");

  const std::string path = WriteScratch("written.dxf", text);
  ExpectQuad(ReadQuad(path), Other);
  Load(path);
  ASSERT_EQ(table->FaceCount, 2);  // Other is a line: both its triangles are degenerate
  ExpectFace(FaceAt(*table, 1), Rect[0], Rect[1], Rect[2]);
  ExpectFace(FaceAt(*table, 2), Rect[2], Rect[3], Rect[0]);
}

// ---------------------------------------------------------------------------
// The reader on a pool against the serial one: the same table, bit for bit,
// or the same error, at several thread counts, with the run's windows and
// with small windows cut into chunks of a few dozen bytes, so that chunks
// start anywhere in an entity, guesses fail and entities cross windows.

// How the entities of a generated surface are written.
struct SurfaceStyle {
  std::string Eol = "\r\n";
  bool HeadsInside = false;    // lines that read "3DFACE" inside entities: a layer name, a code line skipped
  bool BlankLines = false;     // blank lines before values and trailing text after them
  bool LongLines = false;      // now and then a line far longer than a chunk
  bool Degenerate = false;     // now and then a point or a line for a face
  std::size_t LongEntity = 0;  // when not 0, entity 3 has that many bytes of group pairs before code 10
};

std::string Number(TestRandom& r) {
  char text[48];
  std::snprintf(text, sizeof text, "%.17Lg", r.In(-1e3L, 1e3L));
  return text;
}

// `entities` entities with random corners, in the given style; entity
// `malformed` (from 0, when not negative) has a value that is no number.
std::string GeneratedSurface(int entities, const SurfaceStyle& style, uint64_t seed, int malformed = -1) {
  TestRandom r(seed);
  const std::string& eol = style.Eol;
  std::string text = "  0" + eol + "SECTION" + eol + "  2" + eol + "ENTITIES" + eol;
  for (int e = 0; e < entities; ++e) {
    text +=
        "  0" + eol + "3DFACE" + eol + "  8" + eol + (style.HeadsInside && e % 3 == 0 ? "3DFACE" : "0") + eol;
    if (style.LongEntity > 0 && e == 3) {
      for (std::size_t done = 0; done < style.LongEntity; done += 12) text += "999" + eol + "padding" + eol;
    }
    if (style.LongLines && e % 97 == 5) text += "999" + eol + std::string(20000 + e, 'x') + eol;
    std::string values[12];
    for (std::string& v : values) v = Number(r);
    if (style.Degenerate && e % 7 == 1) {
      for (int k = 3; k < 12; ++k) values[k] = values[k % 3];  // every corner the same point
    }
    if (e == malformed) values[r.Below(12)] = "1.5e";
    for (int k = 0; k < 12; ++k) {
      // The code lines after the first are skipped unread.
      const bool fakeHead = style.HeadsInside && k == 5 && e % 2 == 1;
      text += (fakeHead ? std::string("3DFACE") : " " + std::to_string(10 + k / 3 + 10 * (k % 3))) + eol;
      if (style.BlankLines && k % 4 == 1) text += eol;
      text += values[k];
      if (style.BlankLines && k % 5 == 2) text += " trailing words";
      text += eol;
    }
  }
  return text + "  0" + eol + "ENDSEC" + eol + "  0" + eol + "EOF" + eol;
}

// What a load gave: the table, or the error that stopped it.
struct LoadOutcome {
  std::unique_ptr<FaceTable> Table = std::make_unique<FaceTable>();
  std::optional<FormatError> Error;
};

template <typename Load>
void LoadInto(LoadOutcome& outcome, Load load) {
  try {
    load(*outcome.Table);
  } catch (const FormatError& error) {
    outcome.Error = error;
  }
}

bool SameReal(const Real& a, const Real& b) { return std::memcmp(&a, &b, 10) == 0; }

bool SameVec(const Vec3& a, const Vec3& b) {
  return SameReal(a.x, b.x) && SameReal(a.y, b.y) && SameReal(a.z, b.z);
}

bool SameFace(const Face& a, const Face& b) {
  return SameVec(a.A, b.A) && SameVec(a.B, b.B) && SameVec(a.C, b.C) && SameVec(a.BoxMin, b.BoxMin) &&
         SameVec(a.BoxMax, b.BoxMax) && SameReal(a.Plane.a, b.Plane.a) && SameReal(a.Plane.b, b.Plane.b) &&
         SameReal(a.Plane.c, b.Plane.c) && SameReal(a.Plane.d, b.Plane.d);
}

void ExpectSameOutcome(const LoadOutcome& serial, const LoadOutcome& pooled) {
  ASSERT_EQ(serial.Error.has_value(), pooled.Error.has_value());
  if (serial.Error) {
    EXPECT_EQ(pooled.Error->Fault, serial.Error->Fault);
    EXPECT_EQ(pooled.Error->ErrorNumber, serial.Error->ErrorNumber);
    EXPECT_EQ(pooled.Error->Location, serial.Error->Location);
    return;
  }
  ASSERT_EQ(pooled.Table->FaceCount, serial.Table->FaceCount);
  EXPECT_EQ(pooled.Table->TooManyFaces, serial.Table->TooManyFaces);
  for (int32_t i = 1; i <= serial.Table->FaceCount; ++i) {
    ASSERT_TRUE(SameFace(FaceAt(*pooled.Table, i), FaceAt(*serial.Table, i))) << "face " << i;
  }
}

struct PoolCase {
  const char* Name;
  std::function<std::string()> Text;
  // What the serial reader gives, so that the case shows what it tests.
  int32_t Faces;  // -1 for an error
  bool Overflow;
};

void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.Name; }

SurfaceStyle Styled(void (*set)(SurfaceStyle&)) {
  SurfaceStyle style;
  set(style);
  return style;
}

std::string Rectangles(int count, bool malformedLast) {
  std::string text = "  0\n3DFACE\n";
  std::string entities;
  for (int i = 1; i <= count; ++i) {
    const std::string z = std::to_string(i);
    entities += "  0\n3DFACE\n 10\n0\n 20\n0\n 30\n" + z + "\n 11\n1\n 21\n0\n 31\n" + z +
                "\n 12\n1\n 22\n1\n 32\n" + z + "\n 13\n0\n 23\n1\n 33\n" + z + "\n";
  }
  if (malformedLast) entities += "  0\n3DFACE\n 10\n0\n 20\nx\n";
  return entities + "  0\nEOF\n";
}

const PoolCase PoolCases[] = {
    {"CrLfLineEnds", [] { return GeneratedSurface(6000, SurfaceStyle(), 1); }, 12000, false},
    {"LineFeedsOnly", [] { return GeneratedSurface(3000, Styled([](SurfaceStyle& s) { s.Eol = "\n"; }), 2); },
     6000, false},
    {"CarriageReturnsOnly",
     [] { return GeneratedSurface(3000, Styled([](SurfaceStyle& s) { s.Eol = "\r"; }), 3); }, 6000, false},
    {"EntityHeadsAsValues",
     [] { return GeneratedSurface(3000, Styled([](SurfaceStyle& s) { s.HeadsInside = true; }), 4); }, -2,
     false},
    {"BlankLinesAndTrailingText",
     [] { return GeneratedSurface(3000, Styled([](SurfaceStyle& s) { s.BlankLines = true; }), 5); }, -2,
     false},
    {"LinesLongerThanAChunk",
     [] { return GeneratedSurface(600, Styled([](SurfaceStyle& s) { s.LongLines = true; }), 6); }, 1200,
     false},
    {"DegenerateFaces",
     [] { return GeneratedSurface(3000, Styled([](SurfaceStyle& s) { s.Degenerate = true; }), 7); }, -2,
     false},
    {"EntityLongerThanAWindow",
     [] {
       return GeneratedSurface(200, Styled([](SurfaceStyle& s) { s.LongEntity = std::size_t{300} << 10; }),
                               8);
     },
     400, false},
    {"MalformedValueInTheMiddle", [] { return GeneratedSurface(6000, SurfaceStyle(), 9, 3100); }, -1, false},
    {"MalformedValueNearTheStart", [] { return GeneratedSurface(3000, SurfaceStyle(), 10, 1); }, -1, false},
    {"MalformedValueAfterAFullTable", [] { return Rectangles(25000, true); }, -1, false},
    {"MalformedValueBehindAnOverflow", [] { return Rectangles(25001, true); }, 50000, true},
    {"OverflowInTheMiddle", [] { return Rectangles(26000, false); }, 50000, true},
    {"ByteTwentySixInTheMiddle",
     [] {
       std::string text = GeneratedSurface(3000, SurfaceStyle(), 11);
       text.insert(text.size() / 2 + 3, 1, '\x1a');
       return text;
     },
     -2, false},
    {"EndsInsideTheValues",
     [] {
       const std::string text = GeneratedSurface(2000, SurfaceStyle(), 12);
       return text.substr(0, text.rfind(" 22"));
     },
     -2, false},
    {"EndsBeforeCodeTen",
     [] { return GeneratedSurface(2000, SurfaceStyle(), 13) + "  0\r\n3DFACE\r\n  8\r\n0\r\n"; }, 4000,
     false},
    {"NoEntities", [] { return std::string("  0\r\nSECTION\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n"); }, 0, false},
    {"Empty", [] { return std::string(); }, 0, false},
};

class SurfaceOnAPool : public testing::TestWithParam<PoolCase> {};

TEST_P(SurfaceOnAPool, GivesTheSerialTableOrStop) {
  const PoolCase& c = GetParam();
  static int n = 0;
  const std::string path = WriteScratch("pool" + std::to_string(n++) + ".dxf", c.Text());
  LoadOutcome serial;
  LoadInto(serial, [&path](FaceTable& table) { LoadSurfaceFaces(path, table); });
  if (c.Faces == -1) {
    ASSERT_TRUE(serial.Error.has_value());
    EXPECT_EQ(StopLine(serial.Error->ErrorNumber, serial.Error->Location), "Runtime error 106 at 00021001");
  } else {
    ASSERT_FALSE(serial.Error.has_value());
    if (c.Faces >= 0) {
      EXPECT_EQ(serial.Table->FaceCount, c.Faces);
    }
    EXPECT_GT(serial.Table->FaceCount + (c.Faces == 0 ? 1 : 0), 0);
    EXPECT_EQ(serial.Table->TooManyFaces, c.Overflow);
  }
  // The run's windows; windows of two blocks cut into chunks of 97 bytes;
  // windows of 1 MB, whose chunks hold more entities than they keep.
  const struct {
    const char* Name;
    std::size_t Capacity;
    std::size_t ChunkBytes;
  } windows[] = {{"the run's windows", 0, SurfaceChunkBytes},
                 {"small windows", 2 * InputBufferSize, 97},
                 {"large windows", std::size_t{1} << 20, SurfaceChunkBytes}};
  for (const int32_t threads : {2, 3, 8}) {
    WorkerPool pool(threads);
    for (const auto& w : windows) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + w.Name);
      SurfaceWindow window;
      ASSERT_TRUE(AllocateSurfaceWindow(window, threads, w.Capacity, w.ChunkBytes));
      LoadOutcome pooled;
      LoadInto(pooled, [&](FaceTable& table) { LoadSurfaceFaces(path, table, pool, window); });
      ExpectSameOutcome(serial, pooled);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SurfaceOnAPool, testing::ValuesIn(PoolCases),
                         [](const testing::TestParamInfo<PoolCase>& info) { return info.param.Name; });

}  // namespace

}  // namespace surfproj
