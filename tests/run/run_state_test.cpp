// The run state: created zeroed, off the stack, with the raster indexed
// [x][y] so that a column of the output is contiguous.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "run/run_state.h"

namespace surfproj {

namespace {

TEST(RunState, StartsZeroedFalseAndEmpty) {
  const std::unique_ptr<RunState> state(NewRunState());
  const RunState& s = *state;

  for (const std::string* name : {&s.Files.ParameterFile, &s.Files.SourceQuadFile, &s.Files.SourceImageFile,
                                  &s.Files.SurfaceFile, &s.Files.TargetQuadFile, &s.Files.OutputImageFile}) {
    EXPECT_TRUE(name->empty());
  }
  for (const int32_t value : {s.Grid.MajorSidePixels, s.Sampling.Accuracy, s.Misses.MissCount,
                              s.Grid.OutputWidth, s.Grid.OutputHeight, s.Source.SourceWidth,
                              s.Source.SourceHeight, s.Source.MaxSampleValue, s.Geometry.Surface.FaceCount}) {
    EXPECT_EQ(value, 0);
  }
  EXPECT_FALSE(s.Misses.MissFlag);
  EXPECT_FALSE(s.Geometry.Surface.TooManyFaces);
  for (const Real value :
       {s.Geometry.ProjectionCentre.x, s.Geometry.CounterCentre.z, s.Geometry.SourceQuad.P3.y,
        s.Geometry.TargetPlane.d, s.Geometry.DrawingTransform.m[3][3], s.Grid.DrawingExtent.MaxY,
        s.Grid.TargetPixelSize, s.Grid.HalfTargetPixel, s.Sampling.SourcePixelSize, s.Sampling.SubStep}) {
    EXPECT_EQ(value, 0);
  }
  EXPECT_FALSE(s.InputText.IsOpen);
  EXPECT_FALSE(s.OutputText.IsOpen);

  // Every pixel black, the last one included.
  const uint8_t* bytes = &s.Raster.Pixels[0][0].R;
  const std::size_t size = sizeof s.Raster;
  std::size_t nonZero = 0;
  for (std::size_t i = 0; i < size; ++i) nonZero += bytes[i] != 0;
  EXPECT_EQ(nonZero, 0u);
}

TEST(RunState, RasterIsFiveThousandSquareColumnsContiguous) {
  const std::unique_ptr<RunState> state(NewRunState());
  static_assert(sizeof(Pixel) == 3, "a pixel is R, G, B");
  EXPECT_EQ(sizeof state->Raster, static_cast<std::size_t>(5000) * 5000 * 3);

  // Down a column, y + 1 is the next pixel in storage; across a row, x + 1 is
  // a whole column further.
  const Pixel* origin = &RasterAt(state->Raster, 1, 1);
  EXPECT_EQ(&RasterAt(state->Raster, 1, 2), origin + 1);
  EXPECT_EQ(&RasterAt(state->Raster, 2, 1), origin + 5000);
  EXPECT_EQ(&RasterAt(state->Raster, 5000, 5000), origin + 5000 * 5000 - 1);
}

}  // namespace

}  // namespace surfproj
