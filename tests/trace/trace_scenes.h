// Small scenes for the kernel's tests: meshes built from a few triangles,
// centres by aim, and pictures computed from a formula.
#pragma once

#include <cmath>
#include <functional>
#include <memory>

#include "media/image.h"
#include "media/mesh.h"
#include "optics/camera.h"
#include "rig/ray_scene.h"
#include "trace/finish.h"
#include "trace/kernel.h"

namespace surfproj {

namespace trace_scenes {

inline void AddQuad(Mesh& mesh, Point3 a, Point3 b, Point3 c, Point3 d) {
  const auto first = static_cast<uint32_t>(mesh.Vertices.size() / 3);
  for (const Point3& p : {a, b, c, d}) {
    mesh.Vertices.insert(mesh.Vertices.end(),
                         {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
  }
  mesh.Triangles.insert(mesh.Triangles.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
}

// An axis-aligned box as six quads.
inline void AddBox(Mesh& mesh, Point3 low, Point3 high) {
  const Point3 l = low;
  const Point3 h = high;
  AddQuad(mesh, {l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, l.y, h.z}, {l.x, l.y, h.z});
  AddQuad(mesh, {l.x, h.y, l.z}, {h.x, h.y, l.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z});
  AddQuad(mesh, {l.x, l.y, l.z}, {l.x, h.y, l.z}, {l.x, h.y, h.z}, {l.x, l.y, h.z});
  AddQuad(mesh, {h.x, l.y, l.z}, {h.x, h.y, l.z}, {h.x, h.y, h.z}, {h.x, l.y, h.z});
  AddQuad(mesh, {l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, h.y, l.z}, {l.x, h.y, l.z});
  AddQuad(mesh, {l.x, l.y, h.z}, {h.x, l.y, h.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z});
}

// A half cylinder of radius r along x (a vault), its inside facing -y at
// y = 0 and its crown at z = r, from x0 to x1.
inline Mesh Vault(double r, double x0, double x1, int segments) {
  Mesh mesh;
  const double pi = std::acos(-1.0);
  for (int i = 0; i < segments; ++i) {
    const double a0 = pi * i / segments;
    const double a1 = pi * (i + 1) / segments;
    const Point3 p0{x0, r * std::sin(a0) * 0.5 + 4, -r * std::cos(a0)};
    const Point3 p1{x0, r * std::sin(a1) * 0.5 + 4, -r * std::cos(a1)};
    AddQuad(mesh, p0, Point3{x1, p0.y, p0.z}, Point3{x1, p1.y, p1.z}, p1);
  }
  return mesh;
}

inline CameraSettings Aimed(Point3 position, Point3 lookAt, double fov, Point3 up = {0, 0, 1}) {
  return AimedCamera(position, lookAt, up, fov);
}

// A picture from a colour function of (x, y) pixel centres.
inline LinearImage Painted(int32_t width, int32_t height, int32_t channels,
                           const std::function<void(double x, double y, float* linear)>& colour) {
  LinearImage image{width, height, channels, {}};
  image.Samples.resize(static_cast<std::size_t>(width * height * channels));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      float value[3] = {0, 0, 0};
      colour(x + 0.5, y + 0.5, value);
      for (int32_t c = 0; c < channels; ++c) {
        image.Samples[static_cast<std::size_t>((y * width + x) * channels + c)] =
            static_cast<uint16_t>(std::lround(std::fmin(std::fmax(value[c], 0.0f), 1.0f) * 65535));
      }
    }
  }
  return image;
}

// A picture as the kernel reads it, from an 8-bit picture it wrote.
inline LinearImage Linearised(const Picture& picture) {
  LinearImage image{picture.Width, picture.Height, picture.Channels, {}};
  for (const uint8_t v : picture.Samples) {
    image.Samples.push_back(static_cast<uint16_t>(std::lround(SrgbToLinear(v) * 65535)));
  }
  return image;
}

// A job on B's rectangle of the given size, sampling A's picture.
struct TraceSetup {
  std::unique_ptr<RayScene> Surface;
  LinearImage Image;
  TraceJob Job;
};

inline void Prepare(TraceSetup& setup, const Mesh& mesh, const CameraSettings& b, const CameraSettings& a,
                    int32_t width, int32_t height, int32_t samplesPerSide) {
  setup.Surface = BuildRayScene(mesh);
  setup.Job.Surface = setup.Surface.get();
  setup.Job.Output = MakeCamera(b, static_cast<double>(width) / height);
  setup.Job.Sources = {TraceSource{
      MakeCamera(a, static_cast<double>(setup.Image.Width) / setup.Image.Height), &setup.Image, {}}};
  setup.Job.Width = width;
  setup.Job.Height = height;
  setup.Job.Samples.SamplesPerSide = samplesPerSide;
}

// What the kernel's tests ask of a trace: its threads and layers.
struct TraceAsk {
  int Threads = 1;
  bool KeepPixelFates = false;
  bool KeepSourceCoordinates = false;
  bool KeepLinear = false;
};

// A trace's film and its picture as a render writes it at 8 bits.
struct Traced {
  surfproj::Film Film;
  Picture Output;
};

inline Traced TraceOf(const TraceJob& job, const TraceAsk& ask = {}) {
  WorkerPool pool(ask.Threads);
  Traced traced;
  FilmLayers layers;
  layers.Fates = ask.KeepPixelFates;
  layers.LitBy = ask.KeepPixelFates;
  layers.SourceCoordinates = ask.KeepSourceCoordinates;
  layers.LitMean = ask.KeepLinear;
  traced.Film = Trace(job, layers, pool);
  traced.Output = EncodeSrgb(FilmPicture(traced.Film), 8);
  return traced;
}

}  // namespace trace_scenes

}  // namespace surfproj
