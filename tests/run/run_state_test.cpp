// The run state: created zeroed, off the stack, with the raster indexed
// [x][y] so that a column of the output is contiguous.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "run/run_state.h"

namespace {

TEST(RunState, StartsZeroedFalseAndEmpty) {
  const std::unique_ptr<RunState> state(NewRunState());
  const RunState& s = *state;

  for (const std::string* name : {&s.ParameterFile, &s.SourceQuadFile, &s.SourceImageFile, &s.SurfaceFile,
                                  &s.TargetQuadFile, &s.OutputImageFile}) {
    EXPECT_TRUE(name->empty());
  }
  for (const int32_t value : {s.MajorSidePixels, s.Accuracy, s.MissCount, s.OutputWidth, s.OutputHeight,
                              s.SourceWidth, s.SourceHeight, s.MaxSampleValue, s.Surface.FaceCount}) {
    EXPECT_EQ(value, 0);
  }
  EXPECT_FALSE(s.MissFlag);
  EXPECT_FALSE(s.Surface.TooManyFaces);
  for (const Real value : {s.ProjectionCentre.x, s.CounterCentre.z, s.SourceQuad.P3.y, s.TargetPlane.d,
                           s.DrawingTransform.m[3][3], s.DegToRad, s.DrawingExtent.MaxY, s.TargetPixelSize,
                           s.HalfTargetPixel, s.SourcePixelSize, s.SubStep}) {
    EXPECT_EQ(value, 0);
  }
  EXPECT_FALSE(s.InputText.IsOpen);
  EXPECT_FALSE(s.OutputText.IsOpen);

  // Every pixel black, the last one included.
  const uint8_t* bytes = &s.Raster[0][0].R;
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
  const Pixel* origin = &RasterAt(*state, 1, 1);
  EXPECT_EQ(&RasterAt(*state, 1, 2), origin + 1);
  EXPECT_EQ(&RasterAt(*state, 2, 1), origin + 5000);
  EXPECT_EQ(&RasterAt(*state, 5000, 5000), origin + 5000 * 5000 - 1);
}

}  // namespace
