// The DXF readers on one file: ReadImageQuad and LoadSurfaceFaces scan it
// the same way, so they must agree: both stop with error 106 or neither
// does, and the surface's last face comes from the image reader's corners.
// The surface reader on a pool, its chunks a few bytes long, gives the
// serial reader's table or stop.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/workers.h"
#include "formats/dxf.h"
#include "formats/face_table.h"
#include "formats/files.h"
#include "fuzz_support.h"
#include "geometry/vector.h"

using namespace surfproj;

namespace {

bool Equal(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool SameBits(const Real& a, const Real& b) { return std::memcmp(&a, &b, 10) == 0; }

bool SameFace(const Face& f, const Face& g) {
  const Real* a[] = {&f.A.x, &f.A.y, &f.A.z, &f.B.x, &f.B.y, &f.B.z, &f.C.x, &f.C.y, &f.C.z};
  const Real* b[] = {&g.A.x, &g.A.y, &g.A.z, &g.B.x, &g.B.y, &g.B.z, &g.C.x, &g.C.y, &g.C.z};
  for (int k = 0; k < 9; ++k) {
    if (!SameBits(*a[k], *b[k])) return false;
  }
  return true;
}

bool InBox(const Vec3& p, const Face& f) {
  return p.x >= f.BoxMin.x && p.x <= f.BoxMax.x && p.y >= f.BoxMin.y && p.y <= f.BoxMax.y &&
         p.z >= f.BoxMin.z && p.z <= f.BoxMax.z;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemFile file("surface.dxf");
  static FaceTable* const table = new FaceTable();
  file.Set(data, size);

  // Corners that no file value can give (a DXF value is finite): they show
  // whether the reader found an entity.
  const Real unset = INFINITY;
  Vec3 P1{unset, 0, 0}, P2{unset, 0, 0}, P3{unset, 0, 0}, P4{unset, 0, 0};
  bool quadStopped = false;
  try {
    ReadImageQuad(file.Path(), P1, P2, P3, P4);
  } catch (const FormatError& error) {
    FUZZ_CHECK(IsFormatErrorOf(error, FormatFault::MalformedNumber, 106));
    quadStopped = true;
  }

  bool surfaceStopped = false;
  try {
    LoadSurfaceFaces(file.Path(), *table);
  } catch (const FormatError& error) {
    FUZZ_CHECK(IsFormatErrorOf(error, FormatFault::MalformedNumber, 106));
    surfaceStopped = true;
  }
  // The inputs are far too small to fill the table, so both read every entity.
  FUZZ_CHECK(!table->TooManyFaces);

  static WorkerPool pool(3);
  static SurfaceWindow window;
  if (window.Capacity == 0 && !AllocateSurfaceWindow(window, pool.Threads, 2 * InputBufferSize, 7)) return 0;
  static FaceTable* const pooled = new FaceTable();
  bool pooledStopped = false;
  try {
    LoadSurfaceFaces(file.Path(), *pooled, pool, window);
  } catch (const FormatError& error) {
    FUZZ_CHECK(IsFormatErrorOf(error, FormatFault::MalformedNumber, 106));
    pooledStopped = true;
  }
  FUZZ_CHECK(pooledStopped == surfaceStopped);
  if (!surfaceStopped) {
    FUZZ_CHECK(pooled->FaceCount == table->FaceCount && !pooled->TooManyFaces);
    for (int32_t i = 1; i <= table->FaceCount; ++i)
      FUZZ_CHECK(SameFace(FaceAt(*pooled, i), FaceAt(*table, i)));
  }
  FUZZ_CHECK(quadStopped == surfaceStopped);

  FUZZ_CHECK(table->FaceCount >= 0 && table->FaceCount <= MaxFaces);
  for (int32_t i = 1; i <= table->FaceCount; ++i) {
    const Face& f = FaceAt(*table, i);
    FUZZ_CHECK(!IsDegenerateTriangle(f.A, f.B, f.C));
    FUZZ_CHECK(InBox(f.A, f) && InBox(f.B, f) && InBox(f.C, f));
  }
  if (surfaceStopped) return 0;

  const bool foundEntity = !std::isinf(P1.x);
  if (!foundEntity) {
    FUZZ_CHECK(table->FaceCount == 0);
    return 0;
  }
  for (const Vec3* p : {&P1, &P2, &P3, &P4})
    FUZZ_CHECK(std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z));
  // The last entity gives the last faces: 3, 4, 1 when kept, else 1, 2, 3.
  if (!IsDegenerateTriangle(P3, P4, P1)) {
    FUZZ_CHECK(table->FaceCount >= 1);
    const Face& last = FaceAt(*table, table->FaceCount);
    FUZZ_CHECK(Equal(last.A, P3) && Equal(last.B, P4) && Equal(last.C, P1));
  } else if (!IsDegenerateTriangle(P1, P2, P3)) {
    FUZZ_CHECK(table->FaceCount >= 1);
    const Face& last = FaceAt(*table, table->FaceCount);
    FUZZ_CHECK(Equal(last.A, P1) && Equal(last.B, P2) && Equal(last.C, P3));
  }
  return 0;
}
