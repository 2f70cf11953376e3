// The kernel of render and prewarp: an output picture computed pixel by
// pixel on one centre's rectangle (B), sampling the other centre's picture
// (A) wherever the surface point that a sample sees is also seen from A.
// Every pixel is computed alone, so the output is the same for any number
// of threads; what happened to each sample is counted, in all and, when
// asked, pixel by pixel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "media/image.h"
#include "scene/rectangle.h"
#include "scene/scene.h"
#include "trace/ray_scene.h"

namespace surfproj {

// What happened to one sample.
enum class Fate : uint8_t {
  Lit,      // the surface point is seen from A and inside A's picture
  Missed,   // the ray from B missed the surface
  Hidden,   // another part of the surface lies between the point and A
  Outside,  // the ray from A through the point passes outside A's rectangle
};
constexpr int FateKinds = 4;

using FateCounts = std::array<uint64_t, FateKinds>;

struct TraceJob {
  const RayScene* Surface = nullptr;
  Rectangle OutputRect;  // B's rectangle; its Centre is B
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t SamplesPerSide = 1;  // a k x k grid of samples in each pixel
  Rectangle SourceRect;        // A's rectangle; its Centre is A
  const LinearImage* SourceImage = nullptr;
  Filter Sampling = Filter::Bilinear;
  Rgb8 Background{0, 0, 0};
  double ShadowTolerance = 0;  // how far before A's segment reaches the point a hit still counts
};

struct TraceOptions {
  int Threads = 1;
  bool KeepPixelFates = false;
  // Called now and then from one thread with the number of rows done.
  std::function<void(int32_t rowsDone)> Progress;
};

struct TraceResult {
  Picture Output;        // grey when A's picture and the background are grey
  FateCounts Samples{};  // the samples of every fate
  // With KeepPixelFates: the samples of every fate, pixel by pixel, rows
  // from the top.
  std::vector<std::array<uint16_t, FateKinds>> PixelFates;
};

// The fate of the sample at image coordinates (u, v) of B's rectangle and,
// when it is lit, its colour in linear light (0 .. 1, grey in rgb[0] for a
// grey picture).
Fate TraceSample(const TraceJob& job, double u, double v, float rgb[3]);

TraceResult Trace(const TraceJob& job, const TraceOptions& options);

// A picture at image coordinates (u, v) in 0 .. 1 with the filter, in
// linear light (rgb[0] only for a grey picture).
void SamplePicture(const LinearImage& image, Filter filter, double u, double v, float rgb[3]);

// True when no point of the surface's box lies in front of the rectangle's
// centre on the side of the rectangle: no ray through it can meet the
// surface (the rectangle is behind its centre, as far as the surface goes).
bool SurfaceBehind(const Rectangle& rect, const RayScene& surface);

// A tolerance for the shadow test relative to the scene's size: the box of
// the surface and both centres.
double ShadowToleranceFor(const RayScene& surface, Point3 a, Point3 b);

}  // namespace surfproj
