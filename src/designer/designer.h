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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/image.h"
#include "media/mesh.h"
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

// What is asked beyond the scene. Without files, nothing is named or
// checked for writing: the result stays in memory.
struct TraceRequest {
  TraceMode Mode = TraceMode::Render;
  bool Files = true;
  std::string Output;    // empty: the scene's output.file
  std::string Coverage;  // the coverage map's file; empty: none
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

struct TracePlan {
  TraceMode Mode = TraceMode::Render;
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
  Warnings Warned;                    // vertices dropped from the mesh
};

// Reads the mesh and builds the ray queries' scene on up to `threads`
// threads; a failure names the scene's item.
SceneAssets LoadSurface(const DesignScene& scene, const std::string& meshFile, int threads = 1);

// Reads the pictures into the assets, in the order given.
void LoadPictures(const DesignScene& scene, const std::vector<PictureToRead>& pictures, SceneAssets& assets);

// The job of a plan on its loaded assets (which it points into), with the
// warnings about its rectangles.
TraceJob BuildTraceJob(const DesignScene& scene, const TracePlan& plan, const SceneAssets& assets,
                       Warnings& warned);

// The warnings about what a finished trace lit.
Warnings LitWarnings(const TraceResult& result);

// The output picture and, when the plan has one, the coverage map, each
// written whole before either replaces a file; encoded on `threads` threads.
void WriteTraceOutputs(const TracePlan& plan, const TraceResult& result, int threads);

// The share as "12.3%".
std::string Percent(uint64_t part, uint64_t total);

// What a preview is asked for.
struct PreviewRequest {
  std::string Output;  // empty: SCENE-preview.png beside the scene file
  int32_t Width = 1200;
  bool HasFrom = false;  // the camera at From, aimed at the scene's middle
  Point3 From;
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

// "x,y,z" with three significant digits each, as the messages write points.
std::string PointText(Point3 p);

// The largest number of faces that the dialogue reads.
constexpr int64_t DialogueFaces = 50000;

// A mesh as the dialogue's DXF 3DFACE text.
struct MeshConversion {
  std::string Text;
  int64_t Faces = 0;
  Warnings Warned;
};

// The mesh of `in` for the DXF file `out` (its name and folder checked),
// at most `maxFaces` triangles.
MeshConversion ConvertMeshToDxf(const std::string& in, const std::string& out, int64_t maxFaces);

// Warp maps. The map of a prewarp job's projector (`name`), one sample at
// each pixel's centre: the point of the target picture that the pixel
// shows and weight 1 where a sample is lit, NaN and weight 0 elsewhere. On
// `threads` threads; `progress` is called on the calling thread with the
// rows done.
ProjectorMap WarpMapOf(const TraceJob& job, const std::string& name, int threads,
                       const std::function<void(int32_t)>& progress = {});

}  // namespace surfproj
