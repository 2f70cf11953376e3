/* The boundary between the program (surfproj) and the designer's module
   (surfproj-designer.so), and the one header of designer_module/ that the
   program includes. Plain C: fixed-width integers, doubles and C strings,
   so that the two sides agree on the layout whatever each was compiled
   with. The program loads the module, asks SurfprojModuleVersion() and
   passes a request to SurfprojModuleRun() only when the answer is
   SurfprojModuleBoundaryVersion; any change to the request, the command
   numbers or the two functions raises that number. */
#ifndef SURFPROJ_DESIGNER_MODULE_MODULE_BOUNDARY_H
#define SURFPROJ_DESIGNER_MODULE_MODULE_BOUNDARY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum SurfprojModuleBoundary {
  /* The version of this boundary: the program runs only a module that
     reports the same number. */
  SurfprojModuleBoundaryVersion = 7
};

/* SurfprojDesignRequest.Command */
enum SurfprojModuleCommand {
  SurfprojCommandRender = 0,      /* the picture the viewer sees of the projector's picture */
  SurfprojCommandPrewarp = 1,     /* the picture the projector must show for the viewer to see the target */
  SurfprojCommandPreview = 2,     /* the scene's set-up seen from a camera of its own */
  SurfprojCommandConvertMesh = 3, /* a mesh written as DXF 3DFACE entities for the dialogue */
  SurfprojCommandCalibrate = 10,  /* a centre's pose and lens solved from measured points */
  SurfprojCommandPattern = 11,    /* a picture of numbered crosshairs to throw while measuring */
  SurfprojCommandWarpmap = 4,     /* each projector's warp map, in the formats players read */
  SurfprojCommandApply = 5,       /* a warp map applied to a picture, a sequence, raw video or a video file */
  SurfprojCommandView = 12,       /* the set-up in 3D: a page that a browser opens from disk */
  SurfprojCommandExport = 13,     /* the rig as a glTF binary file */
  SurfprojCommandScanPatterns = 14, /* each projector's Gray code frames, numbered, with their list */
  SurfprojCommandScanDecode = 15,   /* the camera's photos decoded, the projectors solved from them */
  SurfprojCommandCalibrateLens = 16 /* a camera's lens from its photos of a ChArUco board */
};

/* One command with its options. The strings are the program's, valid for
   the call; a null or empty string is an option not given. A number left 0
   is the module's default. */
struct SurfprojDesignRequest {
  int32_t Command; /* a SurfprojModuleCommand */

  /* render, prewarp, preview */
  const char* SceneFile;
  const char* Output;   /* -o, relative to the current folder; none: the scene's output.file */
  const char* Coverage; /* render, prewarp: the coverage map's file; none: no map */
  int32_t Threads;      /* 0: every core */
  int32_t Quiet;        /* 0 or 1 */
  int32_t Strict;       /* 0 or 1 */

  /* preview */
  int32_t PreviewWidth; /* 0: the module's default */
  int32_t HasFrom;      /* 1: the camera stands at From */
  double From[3];

  /* convert-mesh */
  const char* MeshIn;
  const char* MeshOut;
  int64_t MaxFaces;   /* 0: the module's default (as many as the dialogue reads) */
  const char* MeshUp; /* "z", "y"; none: by the mesh's format */
  double MeshScale;   /* 0: 1 */

  /* prewarp */
  int32_t Masks; /* 1: the blend weights in masks of their own, not in the pictures */

  /* calibrate (with SceneFile, Output, Strict) */
  const char* PointsFile;
  const char* CentreName; /* none: the only projector */
  const char* Fix;        /* a comma-separated list of lens, shift, distortion; none: nothing fixed */
  int32_t NoOutliers;     /* 0 or 1: every point solves, none is set aside */

  /* pattern (with Output) */
  int32_t PatternWidth;
  int32_t PatternHeight;
  int32_t GridColumns; /* 0: the module's default */
  int32_t GridRows;
  int32_t List; /* 0 or 1: print the crosshairs' pixels as CSV */

  /* warpmap (SceneFile, Output: the folder, Threads, Quiet, Strict) */
  const char* Formats; /* comma-separated; none: every format but mpcdi */
  const char* PfmRows; /* warpmap, apply: "top-first" or "bottom-first"; none: bottom-first */
  const char* MpcdiV;  /* warpmap, apply: the container's v, "from-top" or "from-bottom"; none: from-top */
  int32_t AlphaDepth;  /* warpmap: the container's alpha and beta bits, 8 or 16; 0: 8 */
  const char* Weights; /* warpmap, apply: "linear" or "encoded"; none: linear */
  int32_t GridX;       /* the mesh's nodes across and down; 0: the default */
  int32_t GridY;
  int32_t ContentWidth; /* the ffmpeg maps' content; 0: the target picture's size */
  int32_t ContentHeight;

  /* apply (Threads, Quiet) */
  const char* MapIn;     /* a folder of maps or a .pfm */
  const char* ApplyIn;   /* a picture, a numbered pattern, or with Raw a stream ("-": standard input) */
  const char* ApplyOut;  /* the same kind ("-": standard output) */
  const char* Projector; /* the map's projector in a folder; none: its only one */
  int32_t RawWidth;      /* rgb24 frames of this size; 0: not raw */
  int32_t RawHeight;

  /* view (SceneFile, Output, Threads, Quiet, Strict) and export (the same
     but ViewWidth) */
  int32_t ViewWidth; /* the page's view in pixels across; 0: the module's default */
  int32_t NoLight;   /* export: 1: the bare surface, no light baked */

  /* scan patterns (SceneFile, Output: the folder), scan decode (SceneFile,
     Output, Coverage, Fix, Threads, Quiet, Strict) */
  const char* Projectors;    /* comma-separated projector names; none: every projector */
  const char* CameraName;    /* scan decode: none: the only camera */
  const char* PhotoFolder;   /* scan decode */
  const char* PointsOut;     /* scan decode --points; none: not written */
  const char* CorrectionOut; /* scan decode --correction; none: not written */

  /* pattern --board (with Output, PatternWidth, GridColumns), calibrate-lens
     (Output, GridColumns, GridRows) */
  const char* Board;         /* "charuco"; none: pattern's crosshairs */
  const char* const* Photos; /* calibrate-lens: PhotoCount names */
  int32_t PhotoCount;

  /* apply to a video file (ApplyOut a video's name, {name} for each projector's) */
  const char* Codec;  /* the encoder; none: the container's default */
  int32_t HasQuality; /* 1: Quality given */
  double Quality;     /* the encoder's crf or qscale */
  int32_t HasFrames;  /* 1: --frames given */
  int64_t FirstFrame; /* the first frame read, from 0 */
  int64_t EndFrame;   /* the first frame not read; 0: to the end */
};

/* The module's two exported symbols, looked up by these names. */

/* The version of the boundary that the module was built with. */
int32_t SurfprojModuleVersion(void);

/* Runs the command; messages go to standard error. The exit status: 0 done,
   1 a mistake in the input, a failure to write, or (with Strict) a warning. */
int32_t SurfprojModuleRun(const struct SurfprojDesignRequest* request);

#ifdef __cplusplus
}
#endif

#endif /* SURFPROJ_DESIGNER_MODULE_MODULE_BOUNDARY_H */
