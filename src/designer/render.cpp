// The plan, the trace and the outputs of render and prewarp.
#include "designer/render.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "designer/scene_files.h"
#include "designer/show_light.h"
#include "formats/files.h"
#include "media/design_error.h"
#include "media/exr_file.h"
#include "media/picture_file.h"
#include "trace/coverage.h"
#include "trace/finish.h"

namespace surfproj {

namespace {

// What the source's picture is for, as a missing key says.
const char* PictureUse(const SceneCentre& source) {
  return source.Role == CentreRole::Viewer ? "the picture the viewer must see"
                                           : "the picture the projector throws";
}

std::size_t IndexOf(const DesignScene& scene, const SceneCentre& centre) {
  return static_cast<std::size_t>(&centre - scene.Centres.data());
}

PlannedOutput OutputOn(std::size_t centre) {
  PlannedOutput output;
  output.Centre = centre;
  return output;
}

// Who is who: render makes the viewer's picture (without a viewer, the
// content's texture) from the projectors', prewarp each projector's from
// the content's (the viewer's, or the texture).
void AssignRoles(const DesignScene& scene, TracePlan& plan) {
  const std::vector<const SceneCentre*> projectors = ProjectorsOf(scene);
  if (projectors.empty()) throw DesignError(scene.Path + ": the scene has no projector");
  const SceneCentre* viewer = FindViewer(scene);
  if (viewer == nullptr && !UvContent(scene)) throw DesignError(scene.Path + ": the scene has no viewer");
  if (plan.Mode == TraceMode::Render) {
    PlannedOutput output = OutputOn(viewer != nullptr ? IndexOf(scene, *viewer) : scene.Centres.size());
    output.OnContent = viewer == nullptr;
    plan.Outputs.push_back(output);
    for (const SceneCentre* projector : projectors) plan.Sources.push_back(IndexOf(scene, *projector));
  } else {
    for (const SceneCentre* projector : projectors)
      plan.Outputs.push_back(OutputOn(IndexOf(scene, *projector)));
    if (UvContent(scene)) {
      plan.ContentSource = true;
    } else {
      plan.Sources.push_back(IndexOf(scene, *viewer));
    }
  }
}

// The name that an output's files take for "{name}": its projector's, the
// viewer's, or "content".
const std::string& OutputId(const DesignScene& scene, const PlannedOutput& output) {
  static const std::string content = "content";
  return output.OnContent ? content : scene.Centres[output.Centre].Name;
}

constexpr const char* NamePlaceholder = "{name}";

// The name with every "{name}" replaced by the projector's name.
std::string WithName(std::string name, const std::string& id) {
  const std::string placeholder = NamePlaceholder;
  for (std::size_t at = name.find(placeholder); at != std::string::npos;
       at = name.find(placeholder, at + id.size())) {
    name.replace(at, placeholder.size(), id);
  }
  return name;
}

// A name that several outputs share must say where each one's name goes.
void NeedPlaceholder(const std::string& where, const std::string& name, std::size_t outputs) {
  if (outputs > 1 && name.find(NamePlaceholder) == std::string::npos) {
    throw DesignError(where + ": \"" + ShownName(name) + "\" holds no {name}: with " +
                      std::to_string(outputs) +
                      " projectors each picture's name needs it, replaced by the projector's name");
  }
}

// The output's name for the projector `id`: as asked, else output.file
// from the scene's folder.
std::string OutputName(const DesignScene& scene, const TraceRequest& request, const std::string& id,
                       std::size_t outputs) {
  if (!request.Output.empty()) {
    NeedPlaceholder(request.OutputItem, request.Output, outputs);
    return CheckedOutputName(request.OutputItem, WithName(request.Output, id), true);
  }
  if (scene.Output.File.empty()) {
    throw DesignError(Locate(scene, scene.Output.FileWhere) + ": missing key (or give the output with -o)");
  }
  NeedPlaceholder(Locate(scene, scene.Output.FileWhere), scene.Output.File, outputs);
  std::string name = ResolveName(scene, WithName(scene.Output.File, id));
  try {
    CheckOutputPath(name, true);
  } catch (const DesignError& error) {
    throw PrefixedError(Locate(scene, scene.Output.FileWhere), error);
  }
  return name;
}

// A projector's blend mask: "NAME-blend.png" beside its picture.
std::string MaskName(const std::string& picture, const std::string& id) {
  const std::string folder = FolderOf(picture);
  const std::string mask = id + "-blend.png";
  return picture.find('/') == std::string::npos ? mask : folder + "/" + mask;
}

// The coverage map's name, checked as the output's is; empty when none is asked for.
std::string CoverageName(const TraceRequest& request, const std::string& output) {
  const std::string& coverage = request.Coverage;
  if (coverage.empty()) return "";
  try {
    CheckOutputPath(coverage);
    if (PictureFormatOf(coverage) == PictureFormat::Pgm) {
      throw DesignError(ShownName(coverage) +
                        ": the coverage map is in colour: its name must end in .png or .ppm");
    }
  } catch (const DesignError& error) {
    throw PrefixedError(request.CoverageItem, error);
  }
  if (SameOutput(coverage, output) || SameFile(coverage, output)) {
    throw DesignError(request.CoverageItem + ": " + ShownName(coverage) +
                      ": the coverage map and the output are the same file");
  }
  return coverage;
}

// The height for `width`: as given, or from the aspect of the output
// centre's rectangle when that is given by its corners.
int32_t OutputHeight(const DesignScene& scene, const SceneCentre& output, int32_t width, int32_t height,
                     const ItemPlace& heightWhere) {
  if (height > 0) return height;
  if (!output.Camera.ByCorners) {
    throw DesignError(Locate(scene, heightWhere) + ": missing key (needed when the " + output.Phrase +
                      "'s rectangle is given by look_at and fov)");
  }
  const Camera rect = MakeCamera(output.Camera, 1.0);
  const double fromCorners = std::round(width / CameraAspect(rect));
  if (!(fromCorners >= 1 && fromCorners <= MaxImageSide)) {
    throw DesignError(Locate(scene, heightWhere) + ": the height from the " + output.Phrase + "'s corners, " +
                      std::to_string(fromCorners) + ", is not from 1 to " + std::to_string(MaxImageSide));
  }
  return static_cast<int32_t>(fromCorners);
}

// The size of a render on the content's texture: the scene's output size,
// else its texture's (whose header is read).
void SizeContentOutput(const DesignScene& scene, const Inputs& inputs, PlannedOutput& output) {
  PixelSize texture;
  if (inputs.Content != nullptr) {
    texture = PixelSize{inputs.Content->Width, inputs.Content->Height};
  } else if (!scene.Content.Image.empty()) {
    const ImageHeader header =
        CheckScenePicture(scene, PictureToRead{ContentPictureIndex, ResolveName(scene, scene.Content.Image),
                                               scene.Content.ImageWhere});
    texture = PixelSize{header.Width, header.Height};
  }
  output.Size = texture;
  if (scene.Output.Width > 0) {
    // The texture's aspect, unless the height is given.
    output.Size.Width = scene.Output.Width;
    output.Size.Height = scene.Output.Height;
    if (output.Size.Height == 0 && texture.Width > 0) {
      const double height =
          std::round(static_cast<double>(scene.Output.Width) * texture.Height / texture.Width);
      output.Size.Height = static_cast<int32_t>(std::clamp(height, 1.0, static_cast<double>(MaxImageSide)));
    }
  }
  if (output.Size.Width == 0) {
    throw DesignError(Locate(scene, ItemPlace{"output.width", scene.Output.TableWhere.Place}) +
                      ": missing key (a render without a viewer is made on the content's texture: give its "
                      "size, or content.image)");
  }
  if (output.Size.Height == 0) {
    throw DesignError(Locate(scene, scene.Output.HeightWhere) +
                      ": missing key (needed for a render on the content's texture without content.image)");
  }
}

// An output's size: its centre's resolution; else a projector's own width
// and height when it gives them; else the scene's output size.
void SizeOutput(const DesignScene& scene, const Inputs& inputs, PlannedOutput& output) {
  if (output.OnContent) {
    SizeContentOutput(scene, inputs, output);
    return;
  }
  const SceneCentre& centre = scene.Centres[output.Centre];
  if (centre.Camera.Resolution.Width > 0) {
    output.Size = centre.Camera.Resolution;
  } else if (centre.Role == CentreRole::Projector && centre.PrewarpSize.Width > 0) {
    output.Size.Width = centre.PrewarpSize.Width;
    output.Size.Height =
        OutputHeight(scene, centre, centre.PrewarpSize.Width, centre.PrewarpSize.Height, centre.HeightWhere);
  } else {
    if (scene.Output.Width == 0) {
      throw DesignError(Locate(scene, ItemPlace{"output.width", scene.Output.TableWhere.Place}) +
                        ": missing key (or give the " + centre.Item + "'s resolution)");
    }
    output.Size.Width = scene.Output.Width;
    output.Size.Height =
        OutputHeight(scene, centre, scene.Output.Width, scene.Output.Height, scene.Output.HeightWhere);
  }
}

void RefuseOversizedOutput(const DesignScene& scene, int32_t width, int32_t height) {
  if (static_cast<int64_t>(width) * height > MaxImagePixels) {
    throw DesignError(Locate(scene, scene.Output.TableWhere) + ": the output, " + std::to_string(width) +
                      " x " + std::to_string(height) + " pixels, is larger than " +
                      std::to_string(MaxImagePixels / 1000000) + " Mpixel");
  }
}

// A source that stands for the request's content instead of a picture: a
// prewarp's viewer without an image, none given, when a content size is.
bool StandsForContent(const SceneCentre& source, const Inputs& inputs, const TraceRequest& request,
                      std::size_t index) {
  return source.Role == CentreRole::Viewer && source.Image.empty() &&
         GivenPicture(inputs, index) == nullptr && request.Content.Width > 0 && request.Content.Height > 0;
}

// The pictures of the sources, checked before anything else is read: a
// source whose picture is given is neither named nor read, nor is a viewer
// that stands for the content.
void PlanPictures(const DesignScene& scene, const Inputs& inputs, const TraceRequest& request,
                  TracePlan& plan) {
  if (plan.ContentSource) {
    const ContentSettings& content = scene.Content;
    if (inputs.Content != nullptr) {
      plan.Rig.Pictures.push_back(PictureToRead{ContentPictureIndex, "", content.ImageWhere});
    } else if (content.Image.empty()) {
      throw DesignError(Locate(scene, content.ImageWhere) +
                        ": missing key (the picture the projectors must put on the surface's texture)");
    } else {
      plan.Rig.Pictures.push_back(
          PictureToRead{ContentPictureIndex, ResolveName(scene, content.Image), content.ImageWhere});
    }
  }
  for (const std::size_t index : plan.Sources) {
    const SceneCentre& source = scene.Centres[index];
    if (GivenPicture(inputs, index) != nullptr) {
      plan.Rig.Pictures.push_back(PictureToRead{index, "", source.ImageWhere});
      continue;
    }
    if (StandsForContent(source, inputs, request, index)) continue;
    if (source.Image.empty()) {
      throw DesignError(Locate(scene, ItemPlace{source.Item + ".image", source.TableWhere.Place}) +
                        ": missing key (" + PictureUse(source) + ")");
    }
    plan.Rig.Pictures.push_back(PictureToRead{index, ResolveName(scene, source.Image), source.ImageWhere});
  }
}

// The files of every output, checked: named, none twice, none an input.
void PlanFiles(const DesignScene& scene, const TraceRequest& request, TracePlan& plan) {
  const std::size_t outputs = plan.Outputs.size();
  std::vector<std::string> written;
  for (PlannedOutput& output : plan.Outputs) {
    const std::string& id = OutputId(scene, output);
    output.File = OutputName(scene, request, id, outputs);
    if (!request.Coverage.empty()) {
      NeedPlaceholder(request.CoverageItem, request.Coverage, outputs);
      TraceRequest named = request;
      named.Coverage = WithName(request.Coverage, id);
      output.Coverage = CoverageName(named, output.File);
    }
    if (plan.Masks) {
      output.Mask = MaskName(output.File, id);
      try {
        CheckOutputPath(output.Mask);
      } catch (const DesignError& error) {
        throw PrefixedError("--masks", error);
      }
    }
    for (const std::string* name : {&output.File, &output.Coverage, &output.Mask}) {
      if (name->empty()) continue;
      for (const std::string& before : written) {
        if (SameOutput(*name, before) || SameFile(*name, before)) {
          throw DesignError(ShownName(*name) + ": two outputs of the trace are the same file");
        }
      }
      written.push_back(*name);
    }
  }
  RefuseOutputsThatAreInputs(scene, SceneInputs(scene, plan.Rig.MeshFile, plan.Rig.Pictures), written);
}

// The frames the rig's centres are built for: the outputs' cameras at their
// sizes, the sources' at their pictures', or at the content's for one that
// stands for it.
void PlanFrames(const DesignScene& scene, const TraceRequest& request, const Inputs& inputs,
                TracePlan& plan) {
  plan.Rig.Frames.assign(scene.Centres.size(), CentreFrame{});
  for (const PlannedOutput& output : plan.Outputs) {
    if (output.OnContent) {
      plan.Rig.ContentPixels = output.Size;
      continue;
    }
    CentreFrame& frame = plan.Rig.Frames[output.Centre];
    frame.Aspect = static_cast<double>(output.Size.Width) / output.Size.Height;
    frame.Pixels = output.Size;
  }
  for (const std::size_t index : plan.Sources) {
    if (!StandsForContent(scene.Centres[index], inputs, request, index)) continue;
    CentreFrame& frame = plan.Rig.Frames[index];
    frame.Aspect = static_cast<double>(request.Content.Width) / request.Content.Height;
    frame.Pixels = request.Content;
  }
}

// The content's samples that no projector lights, for the stats of a
// compensated prewarp: one sample a pixel of the target.
std::pair<uint64_t, uint64_t> ViewerUnlit(const Rig& rig, WorkerPool& pool, const StopFlag* stop) {
  const LinearImage white{1, 1, 1, {65535}};
  TraceJob job;
  job.Surface = rig.Surface.Rays.get();
  job.Output = rig.Content.Space;
  job.Width = rig.Content.Picture->Width;
  job.Height = rig.Content.Picture->Height;
  for (const Projector& projector : rig.Projectors)
    job.Sources.push_back(TraceSource{projector.View, &white, {}});
  const Film film = Trace(job, FilmLayers{}, pool, {}, stop);
  const FateCounts& n = film.Samples;
  return {n[0] + n[1] + n[2] + n[3], n[1] + n[2] + n[3]};
}

// Progress over the rows of every output, from `before` rows done.
RowProgress RowsFrom(Host& host, int64_t before, int64_t all) {
  if (!host.Progress) return {};
  return [&host, before, all](int32_t rows) { host.Progress(before + rows, all); };
}

void TraceRender(const Rig& rig, const TraceRequest& request, Host& host, TraceResult& result) {
  const PlannedOutput& output = result.Plan.Outputs.front();
  FilmLayers layers = request.Keep;
  layers.Fates = layers.Fates || !output.Coverage.empty();
  layers.LitBy = layers.LitBy || layers.Fates;
  TracedOutput traced;
  traced.Trace = Trace(RenderJob(rig, output.Size), layers, host.Pool(),
                       RowsFrom(host, 0, TotalRows(result.Plan)), &host.Stop);
  traced.Finished = TakePicture(traced.Trace);
  result.Outputs.push_back(std::move(traced));
}

void TracePrewarp(const DesignScene& scene, const Rig& rig, const TraceRequest& request, Host& host,
                  TraceResult& result) {
  const TracePlan& plan = result.Plan;
  const std::size_t count = plan.Outputs.size();
  const BlendContext blend = BlendOf(rig, host.Pool());
  const LightSettings& light = scene.Light;
  const bool fromPicture = light.Compensate == Compensation::Picture;
  // The show's light first, from white, when it needs it: every picture of
  // the scene is then seen at one factor, with one black.
  const bool white = NeedsWhite(light);
  const int64_t rows = TotalRows(plan);
  const int64_t allRows = white ? 2 * rows : rows;
  ShowLight& show = result.Show;
  const std::string liftItem = Locate(scene, light.BlackWhere);
  show = white ? ShowLightOf(light, liftItem, TraceWhite(rig, blend, light.Lift, host, 0, allRows))
               : ShowLightOf(light, liftItem, WhiteMaps{});
  PrewarpFinish finish;
  finish.Background = scene.Output.Background;
  finish.SamplesPerSide = rig.Sampling.SamplesPerSide;
  finish.Bleed = scene.Output.Bleed;
  result.Outputs.resize(count);
  // Each picture is finished as soon as it is traced, and what only its
  // finish needs let go; a compensation from the picture needs every
  // picture's peak first.
  const auto finished = [&](std::size_t k, double compensation) {
    TracedOutput& traced = result.Outputs[k];
    traced.Finished = FinishPrewarp(traced.Trace, finish, compensation, plan.Masks ? &traced.Mask : nullptr);
    traced.Trace.Values = {};
    if (!request.Keep.LitMean) {
      traced.Trace.LitMean = {};
      traced.Trace.Weight = {};
    }
    if (!request.Keep.Fates && plan.Outputs[k].Coverage.empty()) {
      traced.Trace.PixelFates = {};
      traced.Trace.PixelLitBy = {};
    }
  };
  float peak = 0;
  int64_t rowsBefore = white ? rows : 0;
  for (std::size_t k = 0; k < count; ++k) {
    FilmLayers layers = request.Keep;
    layers.LitBy = layers.LitBy || layers.Fates || !plan.Outputs[k].Coverage.empty();
    layers.Fates = true;
    layers.LitMean = true;
    TraceJob job = PrewarpJob(rig, k, &blend, !plan.Masks);
    job.Compensation = show.Factor;
    job.Lift = show.Lifted ? show.Black : -1;
    result.Outputs[k].Trace =
        Trace(job, layers, host.Pool(), RowsFrom(host, rowsBefore, allRows), &host.Stop);
    rowsBefore += plan.Outputs[k].Size.Height;
    const LightNeed need = NeedOf(result.Outputs[k].Trace, plan.Masks);
    result.ShownPixels += need.Shown;
    result.ClippedPixels += need.Clipped;
    peak = std::max(peak, need.Peak);
    if (!fromPicture) finished(k, 1.0);
  }
  if (fromPicture) show.Factor = peak > 0 ? 1.0 / peak : 1.0;
  result.Compensated = light.Compensate != Compensation::None || show.Given;
  result.Compensation = show.Factor;
  if (result.Compensated) {
    const auto [samples, unlit] = ViewerUnlit(rig, host.Pool(), &host.Stop);
    result.ViewerSamples = samples;
    result.ViewerUnlit = unlit;
  }
  if (fromPicture) {
    result.ClippedPixels = 0;
    for (std::size_t k = 0; k < count; ++k) finished(k, result.Compensation);
  } else if (light.Compensate == Compensation::Uniform) {
    // White needs no more than full output at any pixel's centre: a
    // picture's samples around it may ask a hair more, which is no clip.
    result.ClippedPixels = 0;
  } else if (result.ClippedPixels > 0) {
    result.Warned.push_back(
        Percent(result.ClippedPixels, result.ShownPixels) +
        " of the projectors' pixels that show something need more than full output and are "
        "clipped (light.compensate = \"uniform\" scales the target by the one factor for the show at which "
        "none is)");
  }
}

}  // namespace

TracePlan PlanTrace(const DesignScene& scene, const TraceRequest& request, const Inputs& inputs) {
  TracePlan plan;
  plan.Mode = request.Mode;
  plan.Masks = request.Masks && request.Mode == TraceMode::Prewarp;
  AssignRoles(scene, plan);
  PlanPictures(scene, inputs, request, plan);
  plan.Rig.MeshFile = ResolveName(scene, scene.SurfaceFile);
  if (request.Files) PlanFiles(scene, request, plan);
  // Each picture's header is read before anything else is, so that one
  // that cannot be read or is too large is refused at once.
  for (const PictureToRead& picture : plan.Rig.Pictures) {
    if (!picture.File.empty()) CheckScenePicture(scene, picture);
  }
  for (PlannedOutput& output : plan.Outputs) {
    SizeOutput(scene, inputs, output);
    RefuseOversizedOutput(scene, output.Size.Width, output.Size.Height);
  }
  PlanFrames(scene, request, inputs, plan);
  return plan;
}

int64_t TotalRows(const TracePlan& plan) {
  int64_t rows = 0;
  for (const PlannedOutput& output : plan.Outputs) rows += output.Size.Height;
  return rows;
}

TraceResult TraceScene(const DesignScene& scene, const Inputs& inputs, const TraceRequest& request,
                       Host& host) {
  TraceResult result;
  result.Plan = PlanTrace(scene, request, inputs);
  result.Depth = scene.Output.Depth;
  result.Rig = std::make_shared<const Rig>(BuildRig(scene, result.Plan.Rig, inputs, host));
  const Rig& rig = *result.Rig;
  Warn(host, CameraWarnings(scene, result.Plan, rig));
  if (result.Plan.Mode == TraceMode::Render) {
    TraceRender(rig, request, host, result);
  } else {
    TracePrewarp(scene, rig, request, host, result);
  }
  const std::vector<PlannedOutput>& outputs = result.Plan.Outputs;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    for (const std::string& warning : LitWarnings(result.Outputs[k].Trace)) {
      result.Warned.push_back(outputs.size() > 1 ? scene.Centres[outputs[k].Centre].Phrase + ": " + warning
                                                 : warning);
    }
  }
  return result;
}

Warnings CameraWarnings(const DesignScene& scene, const TracePlan& plan, const Rig& rig) {
  Warnings warned;
  for (const PlannedOutput& output : plan.Outputs) {
    std::vector<std::size_t> centres;
    if (!output.OnContent) centres.push_back(output.Centre);
    centres.insert(centres.end(), plan.Sources.begin(), plan.Sources.end());
    for (const std::size_t k : centres) {
      if (!SurfaceBehind(ViewOf(rig, k), *rig.Surface.Rays)) continue;
      const std::string& name = PhraseOf(rig, k);
      std::string warning = "the " + name;
      warning += "'s rectangle is behind the " + name;
      warning += ": the whole surface lies behind it, no ray through it meets the surface";
      if (std::find(warned.begin(), warned.end(), warning) == warned.end()) warned.push_back(warning);
    }
  }
  const Warnings stretched = StretchWarnings(scene, rig, plan.Sources);
  warned.insert(warned.end(), stretched.begin(), stretched.end());
  return warned;
}

std::string UnlitWarning(const FateCounts& samples) {
  if (samples[static_cast<int>(Fate::Lit)] != 0) return "";
  return "nothing of the picture is lit: every sample missed the surface, was hidden or fell outside the "
         "image";
}

Warnings LitWarnings(const Film& film) {
  const FateCounts& n = film.Samples;
  const uint64_t total = n[0] + n[1] + n[2] + n[3];
  const uint64_t lit = n[static_cast<int>(Fate::Lit)];
  std::string unlit = UnlitWarning(n);
  if (!unlit.empty()) return {unlit};
  if (2 * lit < total) return {"less than half of the picture is lit (" + Percent(lit, total) + ")"};
  return {};
}

Picture EncodedPicture(const TraceResult& result, std::size_t output, WorkerPool* pool) {
  const FloatPicture& finished = result.Outputs.at(output).Finished;
  // A prewarp's picture is in its projector's levels.
  const std::size_t centre = result.Plan.Outputs.at(output).Centre;
  if (result.Plan.Mode == TraceMode::Prewarp && result.Rig != nullptr &&
      centre < result.Rig->Projectors.size()) {
    const ProjectorResponse& response = result.Rig->Projectors[centre].Light.Response;
    if (!IsSrgb(response)) return EncodeSrgb(ThroughResponse(finished, response), result.Depth, pool);
  }
  return EncodeSrgb(finished, result.Depth, pool);
}

void WriteTrace(const TraceResult& result, WorkerPool& pool) {
  const TracePlan& plan = result.Plan;
  std::vector<StagedFile> staged;
  staged.reserve(3 * plan.Outputs.size());
  for (std::size_t k = 0; k < plan.Outputs.size(); ++k) {
    const PlannedOutput& output = plan.Outputs[k];
    const TracedOutput& traced = result.Outputs[k];
    if (PictureFormatOf(output.File, true) == PictureFormat::Exr) {
      staged.push_back(StageExr(output.File, traced.Finished, ExrSample::Float));
    } else {
      staged.push_back(StagePicture(output.File, EncodedPicture(result, k, &pool), &pool));
    }
    if (!output.Coverage.empty())
      staged.push_back(StagePicture(output.Coverage, CoverageMap(traced.Trace), &pool));
    if (!output.Mask.empty()) staged.push_back(StagePicture(output.Mask, traced.Mask, &pool));
  }
  std::vector<StagedFile*> all;
  all.reserve(staged.size());
  for (StagedFile& file : staged) all.push_back(&file);
  if (all.size() == 1) {
    CommitStaged(*all.front());
  } else {
    CommitTogether(all);
  }
}

}  // namespace surfproj
