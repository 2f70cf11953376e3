// How a mesh is placed in the scene's frame (Z up): which of its axes is
// up, the scale of its units, and an optional matrix applied after them.
#pragma once

#include <array>
#include <string>

#include "media/mesh.h"

namespace surfproj {

enum class MeshUp { Z, Y };

struct MeshPlacement {
  MeshUp Up = MeshUp::Z;
  double Scale = 1;
  bool HasTransform = false;
  std::array<double, 16> Transform{};  // 4 x 4, row major, applied to (x, y, z, 1)
};

// True when the file's format declares Y up (glTF and GLB).
bool DeclaresYUp(const std::string& path);

// The placement's map of one point: Y up turned into Z up ((x, y, z) to
// (x, -z, y)), then scaled, then transformed.
void PlacePoint(const MeshPlacement& placement, const double in[3], double out[3]);

// Every vertex of the mesh placed so; the vertices that the placement
// takes beyond MeshCoordinateBound or to no finite point are dropped with
// their triangles, as the readers drop theirs. In bands on the pool, when
// one is given: the same mesh.
void PlaceMesh(Mesh& mesh, const MeshPlacement& placement, WorkerPool* pool = nullptr);

// What is wrong with a transform: a row whose last entry is not (0, 0, 0,
// 1), or a 3 x 3 part that is singular; empty when nothing is.
std::string TransformFault(const std::array<double, 16>& m);

// The axis-aligned box of the mesh's vertices (in bands on the pool, when
// one is given).
struct MeshBox {
  double Low[3] = {0, 0, 0};
  double High[3] = {0, 0, 0};
};
MeshBox BoxOf(const Mesh& mesh, WorkerPool* pool = nullptr);

}  // namespace surfproj
