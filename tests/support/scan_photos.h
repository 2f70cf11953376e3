// A scan's photos by simulation, for the scan's tests and the gallery: what
// a camera (the scene's viewer) sees of one projector throwing each of its
// Gray code frames, rendered by the library's render pipeline and spoiled
// as a real camera spoils them (scene_support/spoiled_photo.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calibration/structured_light.h"
#include "designer/in_process.h"
#include "designer/render.h"
#include "media/picture_file.h"
#include "scene/scene.h"
#include "scene_support/spoiled_photo.h"

namespace surfproj {

// The scene with its projector `name` alone of its projectors.
inline DesignScene WithOnlyProjector(DesignScene scene, const std::string& name) {
  std::vector<SceneCentre> kept;
  for (SceneCentre& centre : scene.Centres) {
    if (centre.Role != CentreRole::Projector || centre.Name == name) kept.push_back(std::move(centre));
  }
  scene.Centres = std::move(kept);
  return scene;
}

// What the viewer sees of a scene of one projector throwing `frame`: the
// light of each pixel (NaN where none) and the projector's coordinates
// there (NaN where unlit), rows from the top.
struct ScanShot {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<float> Light;
  std::vector<SourceCoordinates> Uv;
};

inline ScanShot RenderFrame(const DesignScene& scene, const LinearImage& frame, const Inputs& base = {}) {
  Inputs inputs = base;
  inputs.Pictures = {std::make_shared<const LinearImage>(frame)};
  in_process::Collecting host(8);
  FilmLayers keep;
  keep.SourceCoordinates = true;
  const TraceResult result =
      TraceScene(scene, inputs, in_process::WithoutFiles(TraceMode::Render, keep), host.Tells);
  const FloatPicture& f = result.Outputs.front().Finished;
  ScanShot shot;
  shot.Width = f.Width;
  shot.Height = f.Height;
  shot.Light.resize(static_cast<std::size_t>(f.Width) * f.Height);
  for (std::size_t i = 0; i < shot.Light.size(); ++i) shot.Light[i] = f.Values[i * f.Channels];
  shot.Uv = result.Outputs.front().Trace.SourceUv.front();
  return shot;
}

// A frame as a projector's picture: 0 black, 1 white.
inline LinearImage FrameLight(const Picture& frame) {
  LinearImage image;
  image.Width = frame.Width;
  image.Height = frame.Height;
  image.Channels = 1;
  for (const uint8_t v : frame.Samples) image.Samples.push_back(v == 0 ? 0 : 65535);
  return image;
}

// Every frame of the scene's projector `name` photographed into
// FOLDER/NAME/frame-NN.png (every other one .pgm when `mixed`, a photo's
// format being any picture's), the photo of frame f spoiled with the seed
// 100 * seedBase + f + 1; the frames from FRAMES/NAME/frame-NN.png as scan
// patterns writes them, or made here when `frames` is empty. Gives the
// projector's coordinates at each camera pixel (the truth).
inline std::vector<SourceCoordinates> PhotographFrames(const DesignScene& scene, const std::string& name,
                                                       const std::string& folder, uint64_t seedBase,
                                                       const Inputs& inputs = {}, bool mixed = false,
                                                       const std::string& frames = "") {
  const DesignScene alone = WithOnlyProjector(scene, name);
  const SceneCentre& projector = *ProjectorsOf(alone).front();
  const std::vector<PatternFrame> sequence = GrayCodeFrames(projector.Camera.Resolution);
  const std::string into = folder + "/" + name;
  std::filesystem::create_directories(into);
  std::vector<SourceCoordinates> truth;
  PhotoSpoiling spoiling;
  for (std::size_t f = 0; f < sequence.size(); ++f) {
    const LinearImage light =
        frames.empty() ? FrameLight(PatternPicture(projector.Camera.Resolution, sequence[f]))
                       : ReadImage(frames + "/" + name + "/" + FrameStem(f) + ".png", Rgb8{0, 0, 0});
    const ScanShot shot = RenderFrame(alone, light, inputs);
    if (f == 0) truth = shot.Uv;
    spoiling.Seed = 100 * seedBase + f + 1;
    Picture photo;
    photo.Width = shot.Width;
    photo.Height = shot.Height;
    photo.Channels = 1;
    const std::vector<uint8_t> spoiled = SpoiledPhoto(shot.Light, shot.Width, shot.Height, spoiling);
    photo.Samples.assign(spoiled.begin(), spoiled.end());
    WritePicture(into + "/" + FrameStem(f) + (mixed && f % 2 == 1 ? ".pgm" : ".png"), photo);
  }
  return truth;
}

}  // namespace surfproj
