#include "formats/dxf.h"

#include "formats/files.h"
#include "formats/text_input.h"
#include "geometry/vector.h"

namespace surfproj {

namespace {

bool IsEntityStart(const std::string& head) { return head == "3DFACE"; }

// After an entity start, lines alternate group code and value. Only the
// group-code lines are tested; the value between two of them is skipped
// unread, so a value that reads "10" (a colour, a layer or handle name) is
// never taken for the code. False when the file ends first.
bool FindFirstCoordinate(InputFile& in) {
  while (!AtEndOfText(in)) {
    int32_t code;
    if (ParseInteger(ReadLineHead(in), code) && code == 10) return true;
    SkipLine(in);
  }
  return false;
}

// The value after the code-10 line, then eleven times a code line skipped
// and the next value. Values missing at the end of the file are 0.
FaceCorners ReadCorners(InputFile& in) {
  Real v[12];
  v[0] = ReadValue(in);
  for (int k = 1; k < 12; ++k) {
    SkipLine(in);
    v[k] = ReadValue(in);
  }
  return FaceCorners{Vec3{v[0], v[1], v[2]}, Vec3{v[3], v[4], v[5]}, Vec3{v[6], v[7], v[8]},
                     Vec3{v[9], v[10], v[11]}};
}

}  // namespace

void ReadImageQuad(const std::string& FileName, Vec3& P1, Vec3& P2, Vec3& P3, Vec3& P4) {
  InputFile in;
  OpenInputFile(in, FileName);
  while (!AtEndOfText(in)) {
    if (!IsEntityStart(ReadLineHead(in))) continue;
    // An entity cut off before its code-10 line has no corners: it is ignored.
    if (!FindFirstCoordinate(in)) break;
    const FaceCorners c = ReadCorners(in);
    P1 = c.C1;
    P2 = c.C2;
    P3 = c.C3;
    P4 = c.C4;
  }
  CloseInputFile(in);
}

void VisitFaceCorners(const std::string& FileName, const std::function<bool(const FaceCorners&)>& visit) {
  InputFile in;
  OpenInputFile(in, FileName);
  bool reading = true;
  while (!AtEndOfText(in)) {
    if (!IsEntityStart(ReadLineHead(in)) || !reading) continue;
    if (!FindFirstCoordinate(in)) break;
    reading = visit(ReadCorners(in));
  }
  CloseInputFile(in);
}

void LoadSurfaceFaces(const std::string& FileName, FaceTable& table) {
  table.TooManyFaces = false;
  table.FaceCount = 0;
  VisitFaceCorners(FileName, [&table](const FaceCorners& c) {
    if (!IsDegenerateTriangle(c.C1, c.C2, c.C3)) AddFace(table, c.C1, c.C2, c.C3);
    // Made even when the first one overflowed the table: it is refused too.
    if (!IsDegenerateTriangle(c.C3, c.C4, c.C1)) AddFace(table, c.C3, c.C4, c.C1);
    return !table.TooManyFaces;
  });
}

}  // namespace surfproj
