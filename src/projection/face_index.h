// A bounding volume hierarchy over the stored boxes of the projection
// surface's faces, built once after the surface is loaded, so that the face
// search of a ray visits only the faces whose boxes the ray's line passes
// near. The hierarchy works in double precision on boxes widened by a bound
// on every rounding involved, so that it never drops a face that the exact
// search could find (the argument is in face_index.cpp).
//
// All storage is fixed, sized for a full face table; building and searching
// allocate nothing. The build may run on a worker pool: it gives the same
// index, node for node, on any number of threads.
#pragma once

#include <cstdint>

#include "base/types.h"
#include "base/workers.h"
#include "formats/face_table.h"

namespace surfproj {

// A box in double precision: Lo[k] <= Hi[k] on the axes x, y, z.
struct IndexBox {
  double Lo[3];
  double Hi[3];
};

// A node of the hierarchy. An inner node has two children, First and Second;
// a leaf holds Count faces (1..MaxLeafFaces), at positions First..First +
// Count - 1 of FaceIndex::Order.
struct IndexNode {
  IndexBox Box;  // contains the widened boxes of all faces below
  int32_t First;
  int32_t Second;
  int32_t Count;    // 0 for an inner node
  int32_t MinFace;  // the smallest face number below
};

constexpr int32_t MaxLeafFaces = 4;
// Every split makes two non-empty groups and a leaf holds at most 4 faces, so
// a table of N faces gets at most 2N - 1 nodes.
constexpr int32_t MaxIndexNodes = 2 * MaxFaces;

struct FaceIndex {
  // The table this index was built for and its FaceCount at the time; the
  // search uses the index only while both still match.
  const FaceTable* Table;
  int32_t FaceCount;
  bool Built;

  // Faces in the hierarchy, leaf by leaf (face numbers from 1).
  int32_t Order[MaxFaces];
  int32_t ModelledCount;
  // The widened double box of face i is FaceBoxes[i - 1] (faces in the
  // hierarchy only).
  IndexBox FaceBoxes[MaxFaces];
  IndexNode Nodes[MaxIndexNodes];
  int32_t NodeCount;  // the root is node 0 when NodeCount > 0

  // Faces left out of the hierarchy because their box or plane is not finite
  // or too large for the double-precision bound; every search tries them.
  // Ascending face numbers.
  int32_t Unmodelled[MaxFaces];
  int32_t UnmodelledCount;

  // The widening of every face box, in the units of the DXF files, before
  // the part that depends on the ray's origin.
  Real BoxWidening;

  // Working storage of the build: the faces a split moves behind the others
  // (position p of Order spills to PartitionSpill[p]), and the subtrees
  // built on the pool's threads before they take their place in Nodes (a
  // subtree of Order positions [b, e) at SubtreeNodes[2b .. 2e - 2]).
  int32_t PartitionSpill[MaxFaces];
  IndexNode SubtreeNodes[MaxIndexNodes];
};

// Builds the index over faces 1..FaceCount of table. The table must not
// change afterwards, or the index must be built again; a table whose
// FaceCount differs from the one indexed is searched without the index.
// With a pool of more than one thread, the faces' boxes and the subtrees
// below the first splits are built on all its threads; the index is the
// same as without it.
void BuildFaceIndex(const FaceTable& table, FaceIndex& index, WorkerPool* pool = nullptr);

// True when index was built for table as it stands (same table, same count).
bool IndexServes(const FaceTable& table, const FaceIndex& index);

}  // namespace surfproj
