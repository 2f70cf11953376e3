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
#include "optics/camera.h"
#include "optics/light.h"
#include "scene/scene.h"
#include "trace/ray_scene.h"

namespace surfproj {

// What happened to one sample.
enum class Fate : uint8_t {
  Lit,      // the surface point is seen from a source and inside its picture
  Missed,   // the ray from the output's centre missed the surface
  Hidden,   // another part of the surface lies between the point and the source
  Outside,  // the ray from the source through the point passes outside its rectangle
};
constexpr int FateKinds = 4;

using FateCounts = std::array<uint64_t, FateKinds>;

// A centre whose picture is sampled: its rectangle, the picture on it and,
// for a projector, how its values become light.
struct TraceSource {
  Camera Rect;
  const LinearImage* Picture = nullptr;
  ProjectorLight Light;
};

// A projector as the blend of a prewarp sees it: where it reaches and how
// far each of its pixels lies from the edge of what it reaches.
struct BlendProjector {
  Camera Rect;
  int32_t Width = 0;  // its picture's pixels
  int32_t Height = 0;
  // For each pixel centre, rows from the top: the distance in pixels to the
  // nearest pixel that does not reach the surface (its ray misses, or it
  // lies on an edge of what the projector reaches: a jump in depth).
  std::vector<float> Edge;
  double BlendWidth = 1;  // in its pixels
};

// The projectors of a prewarp: a point's light is shared among the
// projectors that reach it (the job's BlendSelf is the one the output is
// made for).
struct BlendContext {
  std::vector<BlendProjector> Projectors;
  // The blend weight goes into the output's values; without it, it only
  // goes into TraceResult::Weight (a mask applies it).
  bool WeightInPicture = true;
};

// How much of a point's light falls to one projector before it is shared:
// a smooth step (continuous, with a continuous slope) from 0 at the edge of
// its picture or of what it reaches to 1 at the blend width from it.
double BlendRamp(const BlendProjector& projector, double u, double v);
// The distance in its pixels from the point (u, v) of its picture to the
// edge of its picture or of what it reaches, that the ramp is made of.
double BlendDistance(const BlendProjector& projector, double u, double v);

// The output is made on one centre's rectangle (B); every sample's surface
// point takes the light of each source (A) that sees it inside its
// picture, added up.
struct TraceJob {
  const RayScene* Surface = nullptr;
  Camera OutputRect;  // B's rectangle; its Eye is B
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t SamplesPerSide = 1;  // a k x k grid of samples in each pixel
  std::vector<TraceSource> Sources;
  Filter Sampling = Filter::Bilinear;
  Rgb8 Background{0, 0, 0};
  int32_t Depth = 8;  // of the output picture: 8 or 16 bits a channel
  // A prewarp: the output centre's light, which every value is divided by,
  // and, with several projectors, the blend (null for a render).
  const ProjectorLight* OutputLight = nullptr;
  const BlendContext* Blend = nullptr;
  std::size_t BlendSelf = 0;  // the output's projector in Blend
};

struct TraceOptions {
  int Threads = 1;
  bool KeepPixelFates = false;
  bool KeepSourceCoordinates = false;
  // Keep, pixel by pixel, the mean value of the samples lit and their mean
  // blend weight (TraceResult::Linear and Weight).
  bool KeepLinear = false;
  // Called now and then, on the calling thread, with the number of rows done.
  std::function<void(int32_t rowsDone)> Progress;
};

// Where a pixel's light came from in one source's picture: the mean image
// coordinates (0 .. 1 from the top left) of its samples that the source
// lights; NaN for a pixel that it does not light.
using SourceCoordinates = std::array<float, 2>;

// How many sources light a sample: one, two, three or more.
constexpr int LitByKinds = 3;
using LitByCounts = std::array<uint64_t, LitByKinds>;

struct TraceResult {
  Picture Output;        // grey when every source picture and the background are grey
  FateCounts Samples{};  // the samples of every fate
  // With KeepPixelFates: the samples of every fate, pixel by pixel, rows
  // from the top.
  std::vector<std::array<uint16_t, FateKinds>> PixelFates;
  // With KeepSourceCoordinates: for each source, pixel by pixel, rows from
  // the top.
  std::vector<std::vector<SourceCoordinates>> SourceUv;
  // The lit samples by how many sources light them, in all and (with
  // KeepPixelFates) pixel by pixel.
  LitByCounts LitBy{};
  std::vector<std::array<uint16_t, LitByKinds>> PixelLitBy;
  // With KeepLinear: each pixel's mean value over its lit samples, in
  // linear light, before any clipping (0 where none is lit), Output's
  // channels a pixel; and their mean blend weight (1 without a blend).
  std::vector<float> Linear;
  std::vector<float> Weight;
};

// How far short of the surface point p the segment of length `distance`
// from a source to it must stop for a hit to count as a shadow: a bound of
// the single-precision error of p (found by a ray query) and of the
// segment's own query, from p's magnitude and the segment's length alone,
// so that no part of the surface far away changes a shadow.
double ShadowTolerance(Point3 p, double distance);

// What a source gives a point of the surface: Lit with the image
// coordinates (u, v) of the point in its picture, Hidden or Outside.
Fate SourceLight(const RayScene& surface, const Camera& source, Point3 p, double& u, double& v);

// A sample's light from one source's picture at (u, v), in linear light,
// the grey of a grey picture in all three channels.
void SampleSource(const LinearImage& picture, Filter filter, double u, double v, float rgb[3]);

// The fate of the sample at image coordinates (u, v) of B's rectangle and,
// when it is lit, its colour in linear light (0 .. 1, the light of every
// source that lights it added up). With `uv`, the image coordinates in
// each lit source's picture are written to uv[2 * source], uv[2 * source + 1];
// with `weight`, a lit sample's blend weight (1 without a blend).
Fate TraceSample(const TraceJob& job, double u, double v, float rgb[3], double* uv = nullptr,
                 float* weight = nullptr);

TraceResult Trace(const TraceJob& job, const TraceOptions& options);

// A picture at image coordinates (u, v) in 0 .. 1 with the filter, in
// linear light (rgb[0] only for a grey picture).
void SamplePicture(const LinearImage& image, Filter filter, double u, double v, float rgb[3]);

// True when no point of the surface's box lies in front of the rectangle's
// eye on the side of the rectangle: no ray through it can meet the surface
// (the rectangle is behind its eye, as far as the surface goes).
bool SurfaceBehind(const Camera& rect, const RayScene& surface);

}  // namespace surfproj
