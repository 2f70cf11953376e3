// One run state per test process (the raster alone is 75 MB), reset before
// each test to an empty surface, identity transform and zeroed fields.
#pragma once

#include "run/run_state.h"
#include "formats/face_table.h"
#include "geometry/transform.h"

inline RunState& SharedRunState() {
  static RunState* const state = NewRunState();
  return *state;
}

inline RunState& FreshRunState() {
  RunState& s = SharedRunState();
  s.ProjectionCentre = Vec3{0, 0, 0};
  s.CounterCentre = Vec3{0, 0, 0};
  s.MajorSidePixels = 0;
  s.Accuracy = 0;
  s.SourceQuad = ImageQuad{};
  s.TargetQuad = ImageQuad{};
  s.TargetPlane = Plane{0, 0, 0, 0};
  SetIdentity(s.DrawingTransform);
  s.Surface.FaceCount = 0;
  s.Surface.TooManyFaces = false;
  s.SurfaceIndex.Built = false;
  s.MissFlag = false;
  s.MissCount = 0;
  s.DrawingExtent = Extent{0, 0, 0, 0};
  s.TargetPixelSize = 0;
  s.HalfTargetPixel = 0;
  s.OutputWidth = 0;
  s.OutputHeight = 0;
  s.SourceWidth = 0;
  s.SourceHeight = 0;
  s.SourcePixelSize = 0;
  s.SubStep = 0;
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
  state.DrawingExtent.MinX = minX;
  state.DrawingExtent.MaxY = maxY;
  state.TargetPixelSize = size;
  state.HalfTargetPixel = size / 2;
  state.OutputWidth = width;
  state.OutputHeight = height;
}
