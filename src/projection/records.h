// The records that the projection stages take: each stage reads only the
// records it names, and the run (run/run_state.h) holds one of each.
#pragma once

#include <cstdint>

#include "base/types.h"
#include "formats/face_table.h"
#include "projection/face_index.h"

namespace surfproj {

// The geometry of a run, fixed once the surface is loaded: the two centres,
// the two rectangles, the destination plane and its frame, and the surface
// with its search index. Read by the ray caster, the sizing and the
// rasteriser.
struct RunGeometry {
  Vec3 ProjectionCentre;
  Vec3 CounterCentre;
  ImageQuad SourceQuad;
  ImageQuad TargetQuad;  // only P1, P2, P3 are used: they give TargetPlane
  Plane TargetPlane;
  Matrix4 DrawingTransform;
  FaceTable Surface;
  // The search index over Surface, prepared once after it is loaded.
  FaceIndex SurfaceIndex;
};

// The rays that found no surface since the tally was last cleared: written by
// the ray caster, reported and cleared by the run.
struct MissTally {
  bool MissFlag;
  int32_t MissCount;
};

// The rectangle of the drawing plane that the output covers.
struct Extent {
  Real MinX;
  Real MinY;
  Real MaxX;
  Real MaxY;
};

// The output grid: set by the sizing, read by the rasteriser and (its size)
// by the image writer.
struct OutputGrid {
  int32_t MajorSidePixels;  // read by the sizing: the longer side, at most 5000
  Extent DrawingExtent;
  Real TargetPixelSize;
  Real HalfTargetPixel;
  int32_t OutputWidth;
  int32_t OutputHeight;
};

// Accuracy is held to these bounds.
constexpr int32_t MinAccuracy = 1;
constexpr int32_t MaxAccuracy = 50;

// How a source pixel is walked: Accuracy steps of SubStep per side of
// SourcePixelSize. Read by the rasteriser.
struct SourceSampling {
  int32_t Accuracy;
  Real SourcePixelSize;
  Real SubStep;
};

}  // namespace surfproj
