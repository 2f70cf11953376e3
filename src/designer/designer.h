// The designer's core as a library: a scene in, pictures and what became of
// every sample out. Nothing here prints, exits, changes folder or touches
// process-wide state; a mistake is one DesignError whose message is the
// whole line (file, line and column, item, cause), and warnings come back as
// data. Its callers (the commands of the designer's module, the tests, a
// binding) report and decide.
//
// The calls, in their order:
//   load   ReadSceneFile or ParseScene (scene/scene.h): the scene's records;
//   plan   PlanTrace or PlanPreview: roles, sizes and every file checked;
//   load   LoadSurface (ready for ray queries) and LoadPictures;
//   build  BuildTraceJob or BuildPreview: the job on the loaded surface;
//   trace  Trace (trace/kernel.h) or DrawPreview (preview/preview.h);
//   write  WriteTraceOutputs or WritePicture (media/picture_file.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/calibration.h"
#include "calibration/measured_points.h"
#include "media/image.h"
#include "media/mesh.h"
#include "media/mesh_placement.h"
#include "media/picture_file.h"
#include "preview/camera.h"
#include "preview/preview.h"
#include "scene/scene.h"
#include "trace/kernel.h"
#include "trace/ray_scene.h"
#include "warpmap/projector_map.h"

namespace surfproj {

// What a warning says, without the "warning:" its reader puts in front.
using Warnings = std::vector<std::string>;

// The output of a trace is made on one centre's rectangle from the others'
// pictures: render makes what the viewer sees of the projectors' pictures,
// prewarp what the projector must throw for the viewer to see its picture.
enum class TraceMode { Render, Prewarp };

// Inputs held in memory (memory_inputs.cpp), for a caller that has the
// surface or some pictures as arrays rather than files. `given[c]` is the
// size of centre c's picture when the caller holds it (Width 0: the
// scene's file); `given` has one entry per centre or none.
using GivenPictures = std::vector<ImageHeader>;

// What is asked beyond the scene. Without files, nothing is named or
// checked for writing: the result stays in memory.
struct TraceRequest {
  TraceMode Mode = TraceMode::Render;
  bool Files = true;
  std::string Output;    // empty: the scene's output.file
  std::string Coverage;  // the coverage map's file; empty: none
  bool Masks = false;    // prewarp: each projector's blend weights in a mask of its own
  // Pictures the caller holds in memory: a source whose picture is given
  // is neither named nor read (its PictureToRead has an empty File).
  const GivenPictures* Given = nullptr;
  // How the messages name the two files when they are given here.
  std::string OutputItem = "-o";
  std::string CoverageItem = "--coverage";
};

// A picture to read for a centre, and the item that names it.
struct PictureToRead {
  std::size_t Centre = 0;  // in DesignScene::Centres
  std::string File;
  ItemPlace Where;
};

// One picture that a trace makes: render's one, or one for each projector
// of a prewarp, with its files.
struct TraceOutput {
  std::size_t Centre = 0;  // the centre it is made on, in DesignScene::Centres
  int32_t Width = 0;
  int32_t Height = 0;
  std::string File;      // with files: its name
  std::string Coverage;  // with files and a coverage map: its name
  std::string Mask;      // with files and masks: the blend mask's name
};

struct TracePlan {
  TraceMode Mode = TraceMode::Render;
  // Every output, in the order of the projectors for a prewarp; the fields
  // below hold the first's centre, size and files.
  std::vector<TraceOutput> Outputs;
  bool Masks = false;
  std::size_t OutputCentre = 0;         // the centre the output is made on, in DesignScene::Centres
  std::vector<std::size_t> Sources;     // the centres whose pictures are sampled
  std::string MeshFile;                 // resolved from the scene's folder
  std::vector<PictureToRead> Pictures;  // one for each source, in order
  int32_t Width = 0;                    // the output's size
  int32_t Height = 0;
  std::string Output;    // with files: the output's name
  std::string Coverage;  // with files and a coverage map: its name
};

// The scene checked for a trace: the roles, the files (present, of a known
// kind, not too large, no output that is an input) and the output's size.
TracePlan PlanTrace(const DesignScene& scene, const TraceRequest& request);

// The surface and the pictures of a scene, read and ready.
struct SceneAssets {
  std::unique_ptr<RayScene> Surface;
  std::vector<Point3> SurfaceSample;  // some of the mesh's vertices, evenly spread
  std::vector<LinearImage> Pictures;  // in the order asked for
  Warnings Warned;                    // vertices dropped from the mesh, a scale that looks wrong
  Warnings Notes;                     // how the mesh was turned, when its format decided it
};

// Reads the mesh, places it by the scene's up, scale and transform, and
// builds the ray queries' scene on up to `threads` threads; a failure names
// the scene's item. Warns when the centres and the surface do not look to
// be in the same units (ScaleWarnings).
SceneAssets LoadSurface(const DesignScene& scene, const std::string& meshFile, int threads = 1);

// Reads the pictures into the assets, in the order given.
void LoadPictures(const DesignScene& scene, const std::vector<PictureToRead>& pictures, SceneAssets& assets);

// The job of a plan on its loaded assets (which it points into), with the
// warnings about its rectangles.
TraceJob BuildTraceJob(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets,
                       Warnings& warned);

// The job of the plan's output `output` (an index of TracePlan::Outputs),
// with a prewarp's light and, with several projectors, its blend.
TraceJob BuildTraceJobFor(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets,
                          std::size_t output, const BlendContext* blend, Warnings& warned);

// The warnings about what a finished trace lit.
Warnings LitWarnings(const TraceResult& result);

// Every output of a plan traced: render's picture, or every projector's
// prewarp with its blend, compensation and bleed applied.
struct SceneTrace {
  std::vector<TraceResult> Results;  // one for each of TracePlan::Outputs
  // Prewarp: the masks (16-bit linear blend weights), one for each output
  // when asked for.
  std::vector<Picture> Masks;
  // Prewarp with uniform compensation: the factor the target is seen at,
  // and the viewer's samples that no projector lights.
  bool Compensated = false;
  double Compensation = 1;
  uint64_t ViewerSamples = 0;
  uint64_t ViewerUnlit = 0;
  // Prewarp: the pixels that show something, and those that need more than
  // full output (clipped).
  uint64_t ShownPixels = 0;
  uint64_t ClippedPixels = 0;
};

// The light of a prewarp's projectors, as TraceScene takes it: each one's
// light factor and, with several, what each reaches for the blend. The
// job of output k takes &Blend with BlendSelf k and OutputLight &Lights[k].
struct PrewarpLight {
  BlendContext Blend;
  std::vector<ProjectorLight> Lights;
};
PrewarpLight PrewarpLightOf(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets,
                            int threads);

// The warnings about the rectangles of every output's job: one behind its
// centre, as far as the surface goes.
Warnings RectangleWarnings(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets);

// Traces every output; the progress counts rows over all of them
// (TotalRows). Warnings about the clipping go to `warned`.
SceneTrace TraceScene(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets,
                      const TraceOptions& options, Warnings& warned);
int64_t TotalRows(const TracePlan& plan);

// The output picture and, when the plan has one, the coverage map, each
// written whole before either replaces a file; encoded on `threads` threads.
void WriteTraceOutputs(const TracePlan& plan, const TraceResult& result, int threads);

// Every output of a traced plan (pictures, coverage maps, masks), all
// written whole before any replaces a file.
void WriteSceneOutputs(const TracePlan& plan, const SceneTrace& trace, int threads);

// The share as "12.3%".
std::string Percent(uint64_t part, uint64_t total);

// What a preview is asked for.
struct PreviewRequest {
  std::string Output;  // empty: SCENE-preview.png beside the scene file
  int32_t Width = 1200;
  bool HasFrom = false;  // the camera at From, aimed at the scene's middle
  Point3 From;
  std::string FromItem = "--from";  // how the messages name From
};

struct PreviewPlan {
  std::string Output;
  std::string MeshFile;
  std::vector<PictureToRead> Pictures;  // the projectors' pictures that are given
  std::vector<double> Aspects;          // the rectangles' aspects, centre by centre
  int32_t Width = 0;                    // the picture of the scene, without the legend
  int32_t Height = 0;
};

PreviewPlan PlanPreview(const DesignScene& scene, const PreviewRequest& request);

// The preview's scene on the loaded assets (which it points into), with the
// warnings about the set-up: a rectangle behind its centre, a centre inside
// the surface, nothing that the viewer sees lit.
PreviewScene BuildPreview(const DesignScene& scene, const PreviewPlan& plan, const SceneAssets& assets,
                          Warnings& warned);

// The preview's camera: at the asked point, aimed at the scene's middle
// (with a warning for each centre behind it), or placed to see it all.
PreviewCamera ChoosePreviewCamera(const DesignScene& scene, const PreviewRequest& request,
                                  const PreviewPlan& plan, const PreviewScene& preview, Warnings& warned);

// PlanTrace without files: a source whose picture is given is neither
// named nor read (its PictureToRead has an empty File).
TracePlan PlanTraceInMemory(const DesignScene& scene, TraceMode mode, const GivenPictures& given);

// PlanPreview without an output file, its aspects from the given pictures
// where there are some.
PreviewPlan PlanPreviewInMemory(const DesignScene& scene, int32_t width, const GivenPictures& given);

// LoadSurface for a mesh in memory, checked as a file's mesh is (unusable
// vertices dropped with a warning, a mesh of degenerate triangles alone
// refused, a triangle's vertex number out of range refused); `shown` names
// the mesh in the messages.
SceneAssets SurfaceFromMesh(const DesignScene& scene, Mesh mesh, const std::string& shown, int threads = 1);

// LoadPictures with the given pictures in their places: `pictures` in the
// plan's order, `given` by centre (read from the file where it is null).
void LoadPicturesWith(const DesignScene& scene, const std::vector<PictureToRead>& pictures,
                      const std::vector<const LinearImage*>& given, SceneAssets& assets);

// "x,y,z" with three significant digits each, as the messages write points.
std::string PointText(Point3 p);

// The warnings of a scale that looks wrong: a centre farther from the
// surface's box than 100 times the box's size, or a box smaller than 1/1000
// of the distance between the centres.
Warnings ScaleWarnings(const DesignScene& scene, const MeshBox& box);

// A centre solved from measured points (calibrate).
struct SceneCalibration {
  std::size_t Centre = 0;  // in DesignScene::Centres
  Calibration Solved;      // the centre, its residuals
  std::vector<MeasuredPoint> Points;
  std::vector<double> SurfaceDistances;  // each point's distance from the surface
  double SurfaceSize = 0;                // the diagonal of the surface's box
  Warnings Warned;                       // a point off the surface, a mismatched point
  Warnings Notes;                        // what was kept of the lens
  std::string Table;                     // the centre's table
  std::string SceneText;                 // the scene file with that table in place
};

// What calibrate is asked.
struct CalibrationRequest {
  std::string PointsFile;
  std::string CentreName;  // empty: the only projector
  std::string Fix;         // "lens,shift,distortion" or part of it
};

// Solves the centre: its name (a centre's Id), the points and the surface
// read, the solution checked. DesignError for an unknown name, a centre
// without a resolution, and the points file's faults.
SceneCalibration CalibrateScene(const DesignScene& scene, const CalibrationRequest& request);

// A picture of numbered crosshairs on a grid of columns x rows, white on
// black, to throw from a projector while measuring where its pixels land.
struct CrossPattern {
  Picture Image;
  std::vector<std::array<double, 2>>
      Crosses;  // each crosshair's centre in pixels, numbered from 1 in this order
};
CrossPattern MakeCrossPattern(int32_t width, int32_t height, int32_t columns, int32_t rows);

// The largest number of faces that the dialogue reads.
constexpr int64_t DialogueFaces = 50000;

// A mesh as the dialogue's DXF 3DFACE text.
struct MeshConversion {
  std::string Text;
  int64_t Faces = 0;
  Warnings Warned;
  Warnings Notes;
};

// How convert-mesh places the mesh: `up` "z", "y" or empty (Y for glTF
// and GLB, which declare it, else Z), and a scale.
struct ConversionPlacement {
  std::string Up;
  double Scale = 1;
};

// The mesh of `in` for the DXF file `out` (its name and folder checked),
// at most `maxFaces` triangles, placed as asked (a note when the format
// chose the up axis).
MeshConversion ConvertMeshToDxf(const std::string& in, const std::string& out, int64_t maxFaces,
                                const ConversionPlacement& placement = {});

// Warp maps. The map of a prewarp job's projector (`name`), one sample at
// each pixel's centre: the point of the target picture that the pixel
// shows and its blend weight (1 with one projector) where the sample is
// lit, NaN and weight 0 elsewhere. On `threads` threads; `progress` is
// called on the calling thread with the rows done.
ProjectorMap WarpMapOf(const TraceJob& job, const std::string& name, int threads,
                       const std::function<void(int32_t)>& progress = {});

// The map of every projector of a prewarp plan, in its order, with the
// blend of them all; `progress` counts the rows of every map (TotalRows).
std::vector<ProjectorMap> WarpMapsOf(const DesignScene& scene, const TracePlan& plan,
                                     const SceneAssets& assets, int threads,
                                     const std::function<void(int32_t)>& progress = {});

}  // namespace surfproj
