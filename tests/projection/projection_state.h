// One run state per test process (the raster alone is 75 MB); before each
// test its records are value-initialised afresh: an empty surface, zeroed
// fields, and the identity as the drawing transform.
#pragma once

#include <new>

#include "formats/face_table.h"
#include "geometry/transform.h"
#include "run/run_state.h"

namespace surfproj {

inline RunState& SharedRunState() {
  static RunState* const state = NewRunState();
  return *state;
}

inline RunState& FreshRunState() {
  RunState& s = SharedRunState();
  // The scene is value-initialised in place: at 25 MB it is too large for a
  // temporary on the stack. The raster is left as it was.
  new (&s.Geometry) RunGeometry();
  s.Grid = OutputGrid{};
  s.Sampling = SourceSampling{};
  s.Misses = MissTally{};
  s.Source = SourceImage{};
  SetIdentity(s.Geometry.DrawingTransform);
  return s;
}

// The rectangle (x0, y0)-(x1, y1) of the plane z = z0 as two faces, split
// along the diagonal from (x0, y0) to (x1, y1).
inline void AddRectangle(FaceTable& table, Real x0, Real y0, Real x1, Real y1, Real z0) {
  AddFace(table, Vec3{x0, y0, z0}, Vec3{x1, y0, z0}, Vec3{x1, y1, z0});
  AddFace(table, Vec3{x0, y0, z0}, Vec3{x1, y1, z0}, Vec3{x0, y1, z0});
}

// The output grid: its top-left corner (MinX, MaxY), its pixel size and its
// size in pixels.
inline void SetOutputGrid(RunState& state, Real minX, Real maxY, Real size, int32_t width, int32_t height) {
  OutputGrid& grid = state.Grid;
  grid.DrawingExtent.MinX = minX;
  grid.DrawingExtent.MaxY = maxY;
  grid.TargetPixelSize = size;
  grid.HalfTargetPixel = size / 2;
  grid.OutputWidth = width;
  grid.OutputHeight = height;
}

}  // namespace surfproj
