// The kernel of render and prewarp: an output picture computed pixel by
// pixel in one picture space (B: a centre's camera, or the surface's
// texture), sampling the pictures of the sources (A, each in its own
// space) wherever the surface point of a sample lies in A's picture and, for
// a centre, is seen from it.
// Its result is a film: the light of every pixel in float, linear, with the
// layers asked for; the finishing stage (finish.h) makes pictures of it.
// Every pixel is computed alone, so the film is the same for any number of
// threads; what happened to each sample is counted, in all and, when
// asked, pixel by pixel.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "base/workers.h"
#include "media/image.h"
#include "optics/camera.h"
#include "optics/light.h"
#include "rig/rig.h"
#include "trace/blend.h"
#include "trace/visibility.h"

namespace surfproj {

// A picture that is sampled: its space (a centre's camera, or the
// surface's texture), the picture (none: plain white) and, for a
// projector, how its values become light (the content's: flat, 1); and a
// centre's view bounds when they are known (ViewBoundsOf), which let a
// trace of several sources pass a source by where a batch of points lies
// outside its picture.
struct TraceSource {
  PictureSpace Space;
  const LinearImage* Picture = nullptr;
  ProjectorLight Light;
  ViewBounds Bounds{};
};

// The output is made in one picture space (B); every sample's surface
// point takes the light of each source (A) whose picture holds it (a
// centre's: that sees it inside its picture), added up. B's samples find
// their points by their rays (a camera) or on the texture.
struct TraceJob {
  const RayScene* Surface = nullptr;
  PictureSpace Output;  // B's space
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<TraceSource> Sources;
  Sampling Samples;
  // A prewarp: the output projector's light, which every value is divided
  // by, and, with several projectors, the blend (null for a render).
  const ProjectorLight* OutputLight = nullptr;
  const BlendContext* Blend = nullptr;
  std::size_t BlendSelf = 0;  // the output's projector in Blend
  // The blend weight goes into the values; without it, it only goes into
  // the film's Weight (a mask applies it).
  bool WeightInValues = true;
  // A prewarp's compensation when it is known before the trace (from white,
  // or given): the factor the viewer sees the target at, in the values.
  double Compensation = 1;
  // A prewarp's black lift: the black the viewer sees everywhere, which
  // each lit sample reaches by adding its gain times that less the black
  // that the projectors reaching its point throw; negative for none.
  double Lift = -1;
  // The black of the projectors that reach each sample's point is found
  // (SampleGain), as a lift finds it.
  bool FindBlack = false;
};

// The job of a render: the viewer's picture (without a viewer, the
// texture's), of `size` pixels, lit by every projector's picture.
TraceJob RenderJob(const Rig& rig, PixelSize size);

// The space a render's picture is made in: the viewer's view, or without a
// viewer the content's texture.
PictureSpace RenderSpace(const Rig& rig);

// The job of projector k's prewarp: its picture, of its own pixels, that
// shows the content's picture, divided by its light and, with several
// projectors, shared by the blend (which must be BlendOf the rig).
TraceJob PrewarpJob(const Rig& rig, std::size_t k, const BlendContext* blend, bool weightInValues = true);

// Where a pixel's light came from in one source's picture: the mean image
// coordinates (0 .. 1 from the top left) of its samples that the source
// lights; NaN for a pixel that it does not light.
using SourceCoordinates = std::array<float, 2>;

// How many sources light a sample: one, two, three or more.
constexpr int LitByKinds = 3;
using LitByCounts = std::array<uint64_t, LitByKinds>;

// The layers a trace keeps beside the values.
struct FilmLayers {
  bool Fates = false;              // PixelFates
  bool LitBy = false;              // PixelLitBy
  bool SourceCoordinates = false;  // SourceUv
  bool LitMean = false;            // LitMean and Weight
};

// The trace of one output, pixel by pixel, rows from the top.
struct Film {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Channels = 0;  // 1 when every source picture and the background are grey, else 3
  // Each pixel's mean over its samples in linear light: the light of the
  // sources where a sample is lit, the background where it is not;
  // Channels values a pixel, not clipped.
  FloatValues Values;
  FateCounts Samples{};  // the samples of every fate
  LitByCounts LitBy{};   // the lit samples by how many sources light them
  // With Fates: the samples of every fate, and the lit ones by how many
  // sources light them, pixel by pixel.
  std::vector<std::array<uint16_t, FateKinds>> PixelFates;
  std::vector<std::array<uint16_t, LitByKinds>> PixelLitBy;
  // With SourceCoordinates: for each source, pixel by pixel.
  std::vector<std::vector<SourceCoordinates>> SourceUv;
  // With LitMean: each pixel's mean over its lit samples alone (0 where
  // none is), Channels values a pixel; and their mean blend weight (1
  // without a blend).
  std::vector<float> LitMean;
  std::vector<float> Weight;
};

// Called now and then, on the calling thread, with the number of rows done.
using RowProgress = std::function<void(int32_t rowsDone)>;

// Set, from any thread, to ask a trace to stop: it begins no row after it
// sees the flag (nor after a row has thrown), and throws TraceStopped
// instead of returning a film.
using StopFlag = std::atomic<bool>;

struct TraceStopped : std::exception {
  const char* what() const noexcept override { return "the trace was asked to stop"; }
};

// True once `stop` (which may be null) is set.
inline bool StopAsked(const StopFlag* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Runs row(0) .. row(rows - 1) on the pool and the calling thread; after
// each row of the calling thread, and once all are done, calls `progress`
// with the rows done. Asked to stop, it begins no further row and throws
// TraceStopped; after a row that threw, it begins none either and throws
// what the row threw.
void TraceRows(WorkerPool& pool, int32_t rows, const RowProgress& progress, const StopFlag* stop,
               const TaskFunction& row);

// The film of a job, its rows through TraceRows.
Film Trace(const TraceJob& job, const FilmLayers& layers, WorkerPool& pool, const RowProgress& progress = {},
           const StopFlag* stop = nullptr);

// A picture at image coordinates (u, v) in 0 .. 1 with the filter, in
// linear light (rgb[0] only for a grey picture).
void SamplePicture(const LinearImage& image, Filter filter, double u, double v, float rgb[3]);

// A sample's light from one source's picture at (u, v), in linear light,
// the grey of a grey picture in all three channels.
void SampleSource(const LinearImage& picture, Filter filter, double u, double v, float rgb[3]);

// What a prewarp's lit sample asks of its projector: its gain in red,
// green and blue (the value a target of 1 takes, the compensation left
// out: blend weight / (light factor x colour x (1 - black))), and the black
// that the projectors reaching its point throw (with TraceJob::FindBlack or
// a lift; else 0).
struct SampleGain {
  float Gain[3] = {0, 0, 0};
  float Black[3] = {0, 0, 0};
};

// The same in a picture space: a view whose picture runs on across its
// left and right edges is sampled across them; a texture within the
// chart (the triangles that share the sample's coordinates without a
// seam), repeated or held at its edges as the space says.
void SampleSpace(const PictureSpace& space, const LinearImage& picture, Filter filter, double u, double v,
                 uint32_t chart, float rgb[3]);

// What one source gives the surface points i < count (at most RayPacket)
// whose active[i] is true, as the trace adds it up: each one's fate (by
// SourceLights in a view, `insideFirst` as the trace takes it with several
// sources; by TextureLights on the texture, from the points' faces face[],
// which a view does not read and may be null) and, where lit, its image
// coordinates (u, v) in the source's picture and its light in linear
// light, rgb[i]: the picture sampled there with the filter (plain white
// without a picture), times the light model's factor at the point whose
// face has the unit normal normal[i] (read only by a model that depends on
// it). With `insideFirst`, `box` (when given) is the active points' box,
// which the source's bounds are held against.
void SourceLightsAt(const RayScene& surface, const TraceSource& source, Filter filter, bool insideFirst,
                    int count, const Point3 p[], const Point3 normal[], const HitFace face[],
                    const bool active[], Fate fates[], double u[], double v[], float rgb[][3],
                    const PointsBox* box = nullptr);

// The fate of the sample at image coordinates (u, v) of B's picture and,
// when it is lit, its colour in linear light (the light of every source
// that lights it added up). With `uv`, the image coordinates in each lit
// source's picture are written to uv[2 * source], uv[2 * source + 1]; with
// `weight`, a lit sample's blend weight (1 without a blend); with `gain`,
// a lit prewarp sample's gain and black.
Fate TraceSample(const TraceJob& job, double u, double v, float rgb[3], double* uv = nullptr,
                 float* weight = nullptr, SampleGain* gain = nullptr);

// TraceSample for the samples i < count (at most RayPacket) at (u[i],
// v[i]), traced together as one packet; each gives what TraceSample gives
// it alone, but for the last bits that a coherent packet may change
// (rig/ray_scene.h): fates[i] and, where lit, rgb[i], weight[i] and
// gain[i]; with `uv`, 2 x sources values a sample, one sample after
// another.
void TraceSamples(const TraceJob& job, int count, const double u[], const double v[], Fate fates[],
                  float rgb[][3], double* uv, float weight[], SampleGain gain[]);

// What projector k gives the surface point p whose face has the unit normal
// `normal`: its fate (Lit, Hidden or Outside) and, when lit, the picture's
// coordinates (u, v) there and its light factor.
Fate ProjectorLightAt(const Rig& rig, std::size_t k, Point3 p, Point3 normal, double& u, double& v,
                      double& factor);

}  // namespace surfproj
