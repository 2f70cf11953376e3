#include "program/command_line.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "program/design_loader.h"
#include "program/run_command.h"

namespace surfproj {

namespace {

const char* const Usage =
    "Usage: surfproj                     the interactive dialogue\n"
    "       surfproj run PARAMS.txt [--threads N] [--strict]\n"
    "       surfproj render SCENE.toml [-o FILE] [--coverage FILE.png] [--threads N] [--quiet] [--strict]\n"
    "       surfproj prewarp SCENE.toml [-o FILE] [--coverage FILE.png] [--masks] [--threads N] [--quiet]\n"
    "                [--strict]\n"
    "       surfproj preview SCENE.toml [-o FILE.png] [--width N] [--from X,Y,Z]\n"
    "       surfproj convert-mesh IN OUT.dxf [--max-faces N] [--up z|y] [--scale S]\n"
    "       surfproj calibrate SCENE.toml POINTS.csv [--centre NAME] [--fix LIST] [--no-outliers]\n"
    "                [-o OUT.toml] [--strict]\n"
    "       surfproj pattern --resolution WxH [--grid CxR] -o FILE.png [--list]\n"
    "       surfproj pattern --board charuco [--resolution WxH] [--grid CxR] -o FILE.png\n"
    "       surfproj calibrate-lens PHOTOS... --board charuco [--grid CxR] [-o LENS.toml]\n"
    "       surfproj scan patterns SCENE.toml [--projector NAME]... -o FOLDER [--quiet]\n"
    "       surfproj scan decode SCENE.toml FOLDER [--projector NAME]... [--camera NAME] [--fix LIST]\n"
    "                [-o OUT.toml] [--points OUT.csv] [--coverage OUT.png] [--correction OUT.pfm]\n"
    "                [--threads N] [--strict]\n"
    "       surfproj warpmap SCENE.toml [-o FOLDER] [--format LIST] [--content WxH] [--grid NXxNY]\n"
    "                        [--pfm-rows top-first|bottom-first] [--mpcdi-v from-top|from-bottom]\n"
    "                        [--alpha-depth 8|16] [--weights linear|encoded] [--threads N] [--quiet]\n"
    "                        [--strict]\n"
    "       surfproj apply MAP IN OUT [--projector NAME] [--raw WxH] [--pfm-rows ORDER] [--mpcdi-v V]\n"
    "                [--weights W] [--threads N] [--quiet]\n"
    "       surfproj view SCENE.toml [-o OUT.html] [--width N] [--threads N] [--quiet] [--strict]\n"
    "       surfproj export SCENE.toml -o OUT.glb [--no-light] [--threads N] [--quiet] [--strict]\n"
    "       surfproj apply MAP IN.mp4 'OUT-{name}.mkv' [--projector NAME] [--codec NAME] [--quality Q]\n"
    "                [--frames A:B] [--threads N] [--quiet]\n"
    "       surfproj help [COMMAND]\n"
    "Try 'surfproj --help' for more information.\n";

const char* const Description =
    "surfproj projects a picture onto a surface from one centre and shows it as seen from another.\n"
    "Without arguments it starts the interactive dialogue; with a command it runs that command.";

const char* const Footer =
    "Exit status: 0 done, 1 a failed command (a mistake in the input, a failure to write, or a\n"
    "warning with --strict), 2 a usage error. See surfproj(1) for the scene file.";

// What the designer's commands are given, bound by CLI11; the request of
// the module's boundary points into it. A number left 0 is the module's
// default.
struct DesignArguments {
  std::string SceneFile;
  std::string Output;
  std::string Coverage;
  bool Masks = false;
  int Threads = 0;
  bool Quiet = false;
  bool Strict = false;
  int32_t PreviewWidth = 0;
  std::string From;
  std::string MeshIn;
  std::string MeshOut;
  int64_t MaxFaces = 0;
  std::string MeshUp;
  double MeshScale = 0;
  std::string PointsFile;
  std::string CentreName;
  std::string Fix;
  bool NoOutliers = false;
  int32_t Size[2] = {0, 0};  // pattern's --resolution
  int32_t Grid[2] = {0, 0};  // and --grid
  bool List = false;
  int32_t ViewWidth = 0;  // view's --width
  bool NoLight = false;   // export's --no-light
  std::string Board;
  std::vector<std::string> Projectors;  // scan's --projector, repeated
  std::string ProjectorList;            // joined by commas for the request
  std::string CameraName;
  std::string PhotoFolder;
  std::string PointsOut;
  std::string CorrectionOut;
  std::vector<std::string> Photos;  // calibrate-lens
  std::vector<const char*> PhotoNames;
};

// What warpmap and apply are given.
struct MapArguments {
  std::string Formats;
  std::string PfmRows;
  std::string MpcdiV;
  std::string AlphaDepth;
  std::string Weights;
  std::string SamplesAt;
  std::string Grid;
  std::string Content;
  std::string Map;
  std::string In;
  std::string Out;
  std::string Projector;
  std::string Raw;
  std::string Codec;
  double Quality = -1;  // below 0: not given
  std::string Frames;
};

struct Commands {
  CLI::App App{Description, "surfproj"};
  CLI::App* Run = nullptr;
  CLI::App* Render = nullptr;
  CLI::App* Prewarp = nullptr;
  CLI::App* Preview = nullptr;
  CLI::App* ConvertMesh = nullptr;
  CLI::App* Calibrate = nullptr;
  CLI::App* Pattern = nullptr;
  CLI::App* Help = nullptr;
  CLI::App* CalibrateLens = nullptr;
  CLI::App* Scan = nullptr;
  CLI::App* ScanPatterns = nullptr;
  CLI::App* ScanDecode = nullptr;
  std::string PatternSize;
  std::string PatternGrid;
  CLI::App* Warpmap = nullptr;
  CLI::App* Apply = nullptr;
  CLI::App* View = nullptr;
  CLI::App* Export = nullptr;
  MapArguments Map;
  std::string ParameterFile;
  bool RunStrict = false;
  int RunThreads = 0;
  DesignArguments Design;
  std::string HelpTopic;
};

// A file name given empty names no file: a usage error, not the option left out.
const CLI::Validator NotEmpty(
    [](std::string& text) { return text.empty() ? std::string("an empty file name") : std::string(); }, "");

// A file named on the command line: required, and not empty.
void AddFileArgument(CLI::App& command, const char* name, std::string& into, const char* description) {
  command.add_option(name, into, description)->required()->check(NotEmpty)->type_name("");
}

// --threads N: N threads, at most `most`; 0, as when it is left out, one
// for every core.
void AddThreadsOption(CLI::App& command, int& into, int most,
                      const char* description = "Threads to compute with (0, the default: every core)") {
  command.add_option("--threads", into, description)->check(CLI::Range(0, most))->type_name("N");
}

void AddDesignOptions(CLI::App& command, DesignArguments& options) {
  AddFileArgument(command, "SCENE", options.SceneFile, "The scene file (TOML)");
  command
      .add_option("-o,--output", options.Output,
                  "The output picture (.png, .ppm or .pgm), instead of the scene's output.file")
      ->check(NotEmpty)
      ->type_name("FILE");
  command
      .add_option("--coverage", options.Coverage,
                  "Also write the coverage map: what happened to the samples of every pixel (.png or .ppm)")
      ->check(NotEmpty)
      ->type_name("FILE.png");
  AddThreadsOption(command, options.Threads, 4096);
  command.add_flag("--quiet", options.Quiet, "No progress bar and no statistics line");
  command.add_flag("--strict", options.Strict, "Fail (exit 1, no output) on any warning");
}

// "X,Y,Z": three finite numbers.
bool ParsePoint(const std::string& text, double point[3]) {
  std::size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    const std::size_t end = k < 2 ? text.find(',', at) : text.size();
    if (end == std::string::npos || end == at) return false;
    const std::string item = text.substr(at, end - at);
    char* stop = nullptr;
    point[k] = std::strtod(item.c_str(), &stop);
    if (stop != item.c_str() + item.size() || !std::isfinite(point[k])) return false;
    at = end + 1;
  }
  return true;
}

// "WxH" with both from `least` to `most`.
bool ParseSize(const std::string& text, int32_t least, int32_t most, int32_t size[2]) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 >= text.size() || text.size() > 16) return false;
  for (int k = 0; k < 2; ++k) {
    const std::string item = k == 0 ? text.substr(0, x) : text.substr(x + 1);
    if (item.find_first_not_of("0123456789") != std::string::npos) return false;
    const long value = std::strtol(item.c_str(), nullptr, 10);
    if (value < least || value > most) return false;
    size[k] = static_cast<int32_t>(value);
  }
  return true;
}

// --frames "A:B", "A:" or ":B": the frames from A (0 when left out) up to
// B, not included (the video's end when left out); A < B.
bool ParseFrames(const std::string& text, int64_t range[2]) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || text.size() > 40) return false;
  for (int k = 0; k < 2; ++k) {
    const std::string item = k == 0 ? text.substr(0, colon) : text.substr(colon + 1);
    if (item.find_first_not_of("0123456789") != std::string::npos || item.size() > 15) return false;
    range[k] = item.empty() ? (k == 0 ? 0 : -1) : std::strtoll(item.c_str(), nullptr, 10);
  }
  return range[1] < 0 || range[0] < range[1];
}

CLI::Validator SizeCheck(int32_t least, int32_t most, int32_t* size = nullptr) {
  return CLI::Validator(
      [least, most, size](std::string& text) {
        int32_t parsed[2] = {0, 0};
        if (!ParseSize(text, least, most, parsed)) {
          return "not WxH with each from " + std::to_string(least) + " to " + std::to_string(most) + ": " +
                 text;
        }
        if (size != nullptr) std::copy(parsed, parsed + 2, size);
        return std::string();
      },
      "");
}

// calibrate and pattern.
void DefineRoomCommands(Commands& c) {
  c.Calibrate =
      c.App.add_subcommand("calibrate", "A centre's position, aim and lens solved from measured points");
  AddFileArgument(*c.Calibrate, "SCENE", c.Design.SceneFile, "The scene file (TOML)");
  AddFileArgument(*c.Calibrate, "POINTS", c.Design.PointsFile, "The measured points: u,v,x,y,z a line (CSV)");
  c.Calibrate
      ->add_option("--centre", c.Design.CentreName, "The centre to solve: a projector's name or viewer")
      ->check(NotEmpty)
      ->type_name("NAME");
  c.Calibrate
      ->add_option("--fix", c.Design.Fix, "Keep these as the scene gives them: lens, shift, distortion")
      ->check(NotEmpty)
      ->type_name("LIST");
  c.Calibrate->add_flag("--no-outliers", c.Design.NoOutliers,
                        "Solve from every point: set none aside as an outlier");
  c.Calibrate
      ->add_option("-o,--output", c.Design.Output,
                   "Write the calibrated scene here (default: the table to standard output)")
      ->check(NotEmpty)
      ->type_name("OUT.toml");
  c.Calibrate->add_flag("--strict", c.Design.Strict, "Fail (exit 1, nothing written) on any warning");
  c.Pattern =
      c.App.add_subcommand("pattern", "A picture of numbered crosshairs to throw while measuring points");
  c.Pattern
      ->add_option("--resolution", c.PatternSize,
                   "The picture's size in pixels (needed for crosshairs; a board's default: 1400x1000)")
      ->check(SizeCheck(1, 65535, c.Design.Size))
      ->type_name("WxH");
  c.Pattern
      ->add_option("--grid", c.PatternGrid,
                   "Columns and rows of crosshairs (default: 8x5), or of a board's squares (default: 7x5)")
      ->check(SizeCheck(1, 100, c.Design.Grid))
      ->type_name("CxR");
  c.Pattern->add_option("--board", c.Design.Board, "A ChArUco board to photograph instead of crosshairs")
      ->check(CLI::IsMember({"charuco"}))
      ->type_name("charuco");
  c.Pattern->add_option("-o,--output", c.Design.Output, "The picture to write (.png)")
      ->required()
      ->check(NotEmpty)
      ->type_name("FILE.png");
  c.Pattern->add_flag("--list", c.Design.List, "Also print each crosshair's number and pixel as CSV");
}

// calibrate-lens.
void DefineCalibrateLens(Commands& c) {
  c.CalibrateLens =
      c.App.add_subcommand("calibrate-lens", "A camera's lens from its photos of a ChArUco board");
  c.CalibrateLens
      ->add_option("PHOTOS", c.Design.Photos, "The photos of the board (one camera's, any picture)")
      ->required()
      ->check(NotEmpty)
      ->type_name("");
  c.CalibrateLens->add_option("--board", c.Design.Board, "The board photographed (pattern --board makes it)")
      ->required()
      ->check(CLI::IsMember({"charuco"}))
      ->type_name("charuco");
  c.CalibrateLens->add_option("--grid", c.PatternGrid, "The board's squares across and down (default: 7x5)")
      ->check(SizeCheck(3, 100, c.Design.Grid))
      ->type_name("CxR");
  c.CalibrateLens
      ->add_option("-o,--output", c.Design.Output,
                   "Write the lens's keys for a camera's table here (default: standard output)")
      ->check(NotEmpty)
      ->type_name("LENS.toml");
}

// scan and its scan patterns.
void DefineScanPatterns(Commands& c) {
  c.Scan = c.App.add_subcommand("scan",
                                "Calibration from a camera: structured light's patterns and their decoding");
  c.Scan->require_subcommand(1);
  c.ScanPatterns =
      c.Scan->add_subcommand("patterns", "Each projector's Gray code frames, numbered, with their list");
  AddFileArgument(*c.ScanPatterns, "SCENE", c.Design.SceneFile, "The scene file (TOML)");
  c.ScanPatterns
      ->add_option("--projector", c.Design.Projectors,
                   "A projector to make frames for (repeated; default: all)")
      ->expected(1)
      ->check(NotEmpty)
      ->type_name("NAME");
  c.ScanPatterns
      ->add_option("-o,--output", c.Design.Output, "The folder: FOLDER/NAME/frame-00.png ... a projector")
      ->required()
      ->check(NotEmpty)
      ->type_name("FOLDER");
  c.ScanPatterns->add_flag("--quiet", c.Design.Quiet, "No report of the frames written");
}

// scan decode.
void DefineScanDecode(Commands& c) {
  c.ScanDecode = c.Scan->add_subcommand(
      "decode", "The camera's photos of the frames decoded, and each projector solved from them");
  AddFileArgument(*c.ScanDecode, "SCENE", c.Design.SceneFile, "The scene file (TOML)");
  AddFileArgument(*c.ScanDecode, "FOLDER", c.Design.PhotoFolder,
                  "The photos: FOLDER/NAME/frame-00.EXT ... a projector, named as its frames");
  c.ScanDecode
      ->add_option("--projector", c.Design.Projectors,
                   "A projector to decode and solve (repeated; default: all)")
      ->expected(1)
      ->check(NotEmpty)
      ->type_name("NAME");
  c.ScanDecode
      ->add_option("--camera", c.Design.CameraName, "The camera that took the photos (default: the only one)")
      ->check(NotEmpty)
      ->type_name("NAME");
  c.ScanDecode
      ->add_option("--fix", c.Design.Fix, "Keep these as the scene gives them: lens, shift, distortion")
      ->check(NotEmpty)
      ->type_name("LIST");
  c.ScanDecode->add_option("-o,--output", c.Design.Output, "Write the scene with the solved projectors here")
      ->check(NotEmpty)
      ->type_name("OUT.toml");
  c.ScanDecode
      ->add_option("--points", c.Design.PointsOut,
                   "Write the decoded points (u,v,x,y,z) for calibrate; {name} or -NAME for several")
      ->check(NotEmpty)
      ->type_name("OUT.csv");
  c.ScanDecode->add_option("--coverage", c.Design.Coverage, "Write the picture of what was decoded (.png)")
      ->check(NotEmpty)
      ->type_name("OUT.png");
  c.ScanDecode
      ->add_option("--correction", c.Design.CorrectionOut,
                   "Write each projector's correction map beyond its lens model (.pfm)")
      ->check(NotEmpty)
      ->type_name("OUT.pfm");
  c.ScanDecode->add_option("--threads", c.Design.Threads, "Threads to compute with (default: every core)")
      ->check(CLI::Range(1, 4096))
      ->type_name("N");
  c.ScanDecode->add_flag("--strict", c.Design.Strict, "Fail (exit 1, nothing written) on any warning");
}

// calibrate-lens and scan.
void DefineScanCommands(Commands& c) {
  DefineCalibrateLens(c);
  DefineScanPatterns(c);
  DefineScanDecode(c);
  c.ScanPatterns->group("Commands");
  c.ScanDecode->group("Commands");
  c.CalibrateLens->group("Commands");
  c.Scan->group("Commands");
}

// The options that warpmap writes by and apply reads by: one for both.
void AddMapReadingOptions(CLI::App& command, MapArguments& map) {
  command
      .add_option("--pfm-rows", map.PfmRows,
                  "The PFM's row order (default: bottom-first, as netpbm stores it)")
      ->check(CLI::IsMember({"top-first", "bottom-first"}))
      ->type_name("ORDER");
  command
      .add_option("--mpcdi-v", map.MpcdiV,
                  "Where the container's v = 0 is: the content's top (default) or its bottom")
      ->check(CLI::IsMember({"from-top", "from-bottom"}))
      ->type_name("V");
  command
      .add_option("--weights", map.Weights,
                  "The weights multiply linear light (default) or the encoded values (players that "
                  "multiply the sRGB pixel)")
      ->check(CLI::IsMember({"linear", "encoded"}))
      ->type_name("W");
}

// apply.
void DefineApply(Commands& c) {
  c.Apply = c.App.add_subcommand(
      "apply", "A warp map applied to a picture, a numbered sequence, raw rgb24 video or a video file");
  AddFileArgument(*c.Apply, "MAP", c.Map.Map, "A folder written by warpmap, a .pfm or a .mpcdi");
  c.Apply
      ->add_option(
          "IN", c.Map.In,
          "A picture, a pattern such as in/%05d.png, a video, or with --raw a stream (- standard input)")
      ->required()
      ->check(NotEmpty)
      ->type_name("");
  AddFileArgument(*c.Apply, "OUT", c.Map.Out,
                  "A picture, a pattern, a video (.mkv, .mp4 ...; {name} the projector's), or with --raw a "
                  "stream (- standard output)");
  c.Apply
      ->add_option("--projector", c.Map.Projector,
                   "The projector's map in the folder, or its region in the .mpcdi (default: the only one; "
                   "a video: every one)")
      ->check(NotEmpty)
      ->type_name("NAME");
  c.Apply->add_option("--raw", c.Map.Raw, "IN and OUT are rgb24 frames; IN's are WxH (the content's size)")
      ->check(SizeCheck(1, 30000))
      ->type_name("WxH");
  AddMapReadingOptions(*c.Apply, c.Map);
  c.Apply
      ->add_option("--codec", c.Map.Codec,
                   "A video's encoder, as FFmpeg names it (default: the output container's own)")
      ->check(NotEmpty)
      ->type_name("NAME");
  c.Apply
      ->add_option("--quality", c.Map.Quality,
                   "A video's constant quality: the encoder's crf, or its qscale (default: the encoder's)")
      ->check(CLI::Validator(
          [](std::string& text) {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            return !text.empty() && *end == '\0' && value >= 0 && std::isfinite(value)
                       ? std::string()
                       : "not a number from 0: " + text;
          },
          ""))
      ->type_name("Q");
  c.Apply
      ->add_option("--frames", c.Map.Frames,
                   "A video's frames A up to B, not included, from 0 (A: to the end, :B from the start)")
      ->check(CLI::Validator(
          [](std::string& text) {
            int64_t range[2] = {0, 0};
            return ParseFrames(text, range) ? std::string() : "not A:B, A: or :B with A < B, from 0: " + text;
          },
          ""))
      ->type_name("A:B");
  AddThreadsOption(*c.Apply, c.Design.Threads, 4096);
  c.Apply->add_flag("--quiet", c.Design.Quiet, "No progress bar");
}

// warpmap and apply.
void DefineMapCommands(Commands& c) {
  c.Warpmap = c.App.add_subcommand(
      "warpmap",
      "Each projector's warp map (what content each pixel shows, and its gain), as players read it");
  AddFileArgument(*c.Warpmap, "SCENE", c.Design.SceneFile, "The scene file (TOML)");
  c.Warpmap
      ->add_option("-o,--output", c.Design.Output, "The maps' folder (default: SCENE-maps beside the scene)")
      ->check(NotEmpty)
      ->type_name("FOLDER");
  // The formats as warpmap/map_registry.h lists them, which the program
  // may not include: tests/docs/map_formats_doc_test.cpp keeps the two alike.
  c.Warpmap
      ->add_option("--format", c.Map.Formats,
                   "Comma-separated: ffmpeg, pfm, bourke, stmap, mpcdi (default: all but mpcdi)")
      ->type_name("LIST");
  c.Warpmap
      ->add_option("--samples-at", c.Map.SamplesAt,
                   "Where each pixel's value is taken: centres (the only one)")
      ->check(CLI::IsMember({"centres"}))
      ->type_name("centres");
  AddMapReadingOptions(*c.Warpmap, c.Map);
  c.Warpmap
      ->add_option("--alpha-depth", c.Map.AlphaDepth,
                   "The bits of the container's alpha and beta maps (default: 8, which every reader takes)")
      ->check(CLI::IsMember({"8", "16"}))
      ->type_name("8|16");
  c.Warpmap
      ->add_option("--grid", c.Map.Grid,
                   "The mesh's nodes across and down (default: 64 across, the aspect's down)")
      ->check(SizeCheck(2, 1024))
      ->type_name("NXxNY");
  c.Warpmap
      ->add_option("--content", c.Map.Content,
                   "The content's size for the ffmpeg maps (default: the target's)")
      ->check(SizeCheck(1, 65534))
      ->type_name("WxH");
  AddThreadsOption(*c.Warpmap, c.Design.Threads, 4096);
  c.Warpmap->add_flag("--quiet", c.Design.Quiet, "No progress bar and no statistics line");
  c.Warpmap->add_flag("--strict", c.Design.Strict, "Fail (exit 1, nothing written) on any warning");

  DefineApply(c);
  c.Warpmap->group("Commands");
  c.Apply->group("Commands");
}

// view and export.
void DefineViewCommands(Commands& c) {
  c.View = c.App.add_subcommand(
      "view", "The set-up in 3D: a page that a browser opens from disk, with every projector's light on it");
  AddFileArgument(*c.View, "SCENE", c.Design.SceneFile, "The scene file (TOML)");
  c.View
      ->add_option("-o,--output", c.Design.Output,
                   "The page (.html); default: SCENE.html beside the scene file")
      ->check(NotEmpty)
      ->type_name("OUT.html");
  c.View
      ->add_option("--width", c.Design.ViewWidth,
                   "The page's view in pixels across (default: 1200; the viewer's aspect sets its height)")
      ->check(CLI::Range(64, 8000))
      ->type_name("N");
  c.Export =
      c.App.add_subcommand("export", "The rig as a glTF binary file: surface and light, cameras, frusta");
  AddFileArgument(*c.Export, "SCENE", c.Design.SceneFile, "The scene file (TOML)");
  c.Export->add_option("-o,--output", c.Design.Output, "The glTF binary file (.glb)")
      ->required()
      ->check(NotEmpty)
      ->type_name("OUT.glb");
  c.Export->add_flag("--no-light", c.Design.NoLight, "The bare surface: no light baked onto it");
  for (CLI::App* command : {c.View, c.Export}) {
    command->add_option("--threads", c.Design.Threads, "Threads to compute with (default: every core)")
        ->check(CLI::Range(1, 4096))
        ->type_name("N");
    command->add_flag("--quiet", c.Design.Quiet, "No statistics line");
    command->add_flag("--strict", c.Design.Strict, "Fail (exit 1, nothing written) on any warning");
    command->group("Commands");
  }
}

// preview and convert-mesh.
void DefinePreviewAndConvertMesh(Commands& c) {
  c.Preview = c.App.add_subcommand(
      "preview", "A picture of the scene's set-up: surface, centres, rectangles and corner rays");
  AddFileArgument(*c.Preview, "SCENE", c.Design.SceneFile, "The scene file (TOML)");
  c.Preview
      ->add_option(
          "-o,--output", c.Design.Output,
          "The preview picture (.png, .ppm or .pgm); default: SCENE-preview.png beside the scene file")
      ->check(NotEmpty)
      ->type_name("FILE.png");
  c.Preview->add_option("--width", c.Design.PreviewWidth, "The picture's width in pixels (default: 1200)")
      ->check(CLI::Range(64, 8000))
      ->type_name("N");
  c.Preview
      ->add_option("--from", c.Design.From,
                   "The camera's position, aimed at the scene's middle (default: placed to see it all)")
      ->check(CLI::Validator(
          [](std::string& text) {
            double point[3];
            return ParsePoint(text, point) ? std::string() : std::string("not three numbers X,Y,Z: " + text);
          },
          ""))
      ->type_name("X,Y,Z");
  c.ConvertMesh =
      c.App.add_subcommand("convert-mesh", "A mesh written as the DXF 3DFACE file that the dialogue reads");
  AddFileArgument(*c.ConvertMesh, "IN", c.Design.MeshIn, "The mesh (any format that render reads)");
  AddFileArgument(*c.ConvertMesh, "OUT", c.Design.MeshOut, "The DXF file to write");
  c.ConvertMesh
      ->add_option("--max-faces", c.Design.MaxFaces,
                   "Write up to N faces (default: 50000, as many as the dialogue reads)")
      ->check(CLI::Range(int64_t{1}, int64_t{1000000000}))
      ->type_name("N");
  c.ConvertMesh
      ->add_option("--up", c.Design.MeshUp, "The mesh's up axis (default: y for glTF and GLB, else z)")
      ->check(CLI::IsMember({"z", "y"}))
      ->type_name("z|y");
  c.ConvertMesh
      ->add_option("--scale", c.Design.MeshScale, "Multiply the mesh's coordinates (0.001 for millimetres)")
      ->check(CLI::PositiveNumber)
      ->type_name("S");
}

void Define(Commands& c) {
  c.App.set_version_flag("--version", std::string("surfproj ") + SURFPROJ_VERSION);
  c.App.footer(Footer);
  c.App.require_subcommand(1);
  c.App.get_formatter()->label("SUBCOMMAND", "COMMAND");
  c.App.get_formatter()->label("Positionals", "Arguments");
  c.Run = c.App.add_subcommand("run", "The dialogue's run on a parameter file, without prompt and pauses");
  c.Run->add_option("PARAMS", c.ParameterFile, "The parameter file")->required()->type_name("");
  AddThreadsOption(*c.Run, c.RunThreads, 256,
                   "Threads to compute with (0, the default: every core; the output is the same)");
  c.Run->add_flag("--strict", c.RunStrict, "Exit 1 when the run writes an error report");
  c.Render = c.App.add_subcommand("render", "The picture the viewer sees of what the projector throws");
  AddDesignOptions(*c.Render, c.Design);
  c.Prewarp = c.App.add_subcommand("prewarp",
                                   "The pictures the projectors must throw for the viewer to see the target");
  AddDesignOptions(*c.Prewarp, c.Design);
  c.Prewarp->add_flag("--masks", c.Design.Masks,
                      "Write each projector's blend weights as NAME-blend.png (16-bit, linear) beside its "
                      "picture, and the pictures without them");
  DefinePreviewAndConvertMesh(c);
  DefineRoomCommands(c);
  c.Help = c.App.add_subcommand("help", "Help on a command");
  c.Help
      ->add_option("COMMAND", c.HelpTopic,
                   "run, render, prewarp, preview, convert-mesh, calibrate, pattern, calibrate-lens, scan, "
                   "warpmap, apply, view or export")
      ->type_name("");
  for (CLI::App* command :
       {c.Run, c.Render, c.Prewarp, c.Preview, c.ConvertMesh, c.Calibrate, c.Pattern, c.Help}) {
    command->group("Commands");
  }
  DefineMapCommands(c);
  DefineViewCommands(c);
  DefineScanCommands(c);
}

// The request for the module: its strings stay the arguments'.
SurfprojDesignRequest Request(SurfprojModuleCommand command, const DesignArguments& arguments) {
  SurfprojDesignRequest request{};
  request.Command = command;
  request.SceneFile = arguments.SceneFile.c_str();
  request.Output = arguments.Output.c_str();
  request.Coverage = arguments.Coverage.c_str();
  request.Threads = arguments.Threads;
  request.Quiet = arguments.Quiet ? 1 : 0;
  request.Strict = arguments.Strict ? 1 : 0;
  request.PreviewWidth = arguments.PreviewWidth;
  request.HasFrom = !arguments.From.empty() && ParsePoint(arguments.From, request.From) ? 1 : 0;
  request.MeshIn = arguments.MeshIn.c_str();
  request.MeshOut = arguments.MeshOut.c_str();
  request.MaxFaces = arguments.MaxFaces;
  request.Masks = arguments.Masks ? 1 : 0;
  request.MeshUp = arguments.MeshUp.c_str();
  request.MeshScale = arguments.MeshScale;
  request.PointsFile = arguments.PointsFile.c_str();
  request.CentreName = arguments.CentreName.c_str();
  request.Fix = arguments.Fix.c_str();
  request.NoOutliers = arguments.NoOutliers ? 1 : 0;
  request.PatternWidth = arguments.Size[0];
  request.PatternHeight = arguments.Size[1];
  request.GridColumns = arguments.Grid[0];
  request.GridRows = arguments.Grid[1];
  request.List = arguments.List ? 1 : 0;
  request.ViewWidth = arguments.ViewWidth;
  request.NoLight = arguments.NoLight ? 1 : 0;
  request.Board = arguments.Board.c_str();
  request.Projectors = arguments.ProjectorList.c_str();
  request.CameraName = arguments.CameraName.c_str();
  request.PhotoFolder = arguments.PhotoFolder.c_str();
  request.PointsOut = arguments.PointsOut.c_str();
  request.CorrectionOut = arguments.CorrectionOut.c_str();
  request.Photos = arguments.PhotoNames.data();
  request.PhotoCount = static_cast<int32_t>(arguments.PhotoNames.size());
  return request;
}

// warpmap's and apply's request: the design arguments and the map's.
SurfprojDesignRequest MapRequest(SurfprojModuleCommand command, const DesignArguments& design,
                                 const MapArguments& map) {
  SurfprojDesignRequest request = Request(command, design);
  request.Formats = map.Formats.c_str();
  request.PfmRows = map.PfmRows.c_str();
  request.MpcdiV = map.MpcdiV.c_str();
  request.AlphaDepth = map.AlphaDepth.empty() ? 0 : std::atoi(map.AlphaDepth.c_str());
  request.Weights = map.Weights.c_str();
  int32_t size[2] = {0, 0};
  if (!map.Grid.empty() && ParseSize(map.Grid, 2, 1024, size)) {
    request.GridX = size[0];
    request.GridY = size[1];
  }
  if (!map.Content.empty() && ParseSize(map.Content, 1, 65534, size)) {
    request.ContentWidth = size[0];
    request.ContentHeight = size[1];
  }
  request.MapIn = map.Map.c_str();
  request.ApplyIn = map.In.c_str();
  request.ApplyOut = map.Out.c_str();
  request.Projector = map.Projector.c_str();
  if (!map.Raw.empty() && ParseSize(map.Raw, 1, 30000, size)) {
    request.RawWidth = size[0];
    request.RawHeight = size[1];
  }
  request.Codec = map.Codec.c_str();
  request.HasQuality = map.Quality >= 0 ? 1 : 0;
  request.Quality = map.Quality;
  int64_t range[2] = {0, -1};
  if (!map.Frames.empty() && ParseFrames(map.Frames, range)) {
    request.HasFrames = 1;
    request.FirstFrame = range[0];
    request.EndFrame = range[1] < 0 ? 0 : range[1];
  }
  return request;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "surfproj: %s\n%s", message.c_str(), Usage);
  return 2;
}

int ShowHelp(Commands& c) {
  if (c.HelpTopic.empty()) {
    std::cout << c.App.help();
    return 0;
  }
  for (CLI::App* command : {c.Run, c.Render, c.Prewarp, c.Preview, c.ConvertMesh, c.Calibrate, c.Pattern,
                            c.CalibrateLens, c.Scan, c.Warpmap, c.Apply, c.View, c.Export, c.Help}) {
    if (command->get_name() == c.HelpTopic) {
      std::cout << command->help("surfproj");
      return 0;
    }
  }
  return UsageError("unknown command '" + c.HelpTopic + "'");
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  Commands c;
  Define(c);
  const std::string first = argc > 1 ? argv[1] : "";
  const bool known = first == "run" || first == "render" || first == "prewarp" || first == "preview" ||
                     first == "convert-mesh" || first == "calibrate" || first == "pattern" ||
                     first == "warpmap" || first == "apply" || first == "view" || first == "export" ||
                     first == "help" || first == "calibrate-lens" || first == "scan";
  if (!first.empty() && first[0] != '-' && !known) {
    return UsageError("unknown command '" + first + "'");
  }
  try {
    c.App.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << c.App.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << "surfproj " << SURFPROJ_VERSION << "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  if (c.Help->parsed()) return ShowHelp(c);
  if (c.Run->parsed()) return RunParameterFile(c.ParameterFile, c.RunStrict, c.RunThreads);
  if (c.Preview->parsed()) return LoadAndRunDesignCommand(Request(SurfprojCommandPreview, c.Design));
  if (c.ConvertMesh->parsed()) return LoadAndRunDesignCommand(Request(SurfprojCommandConvertMesh, c.Design));
  if (c.Calibrate->parsed()) return LoadAndRunDesignCommand(Request(SurfprojCommandCalibrate, c.Design));
  if (c.Pattern->parsed()) {
    if (c.Design.Board.empty() && c.PatternSize.empty()) {
      return UsageError("pattern: --resolution is required for crosshairs (or give --board charuco)");
    }
    return LoadAndRunDesignCommand(Request(SurfprojCommandPattern, c.Design));
  }
  for (const std::string& name : c.Design.Projectors) {
    if (name.find(',') != std::string::npos) return UsageError("--projector: a name holds no comma: " + name);
    c.Design.ProjectorList += (c.Design.ProjectorList.empty() ? "" : ",") + name;
  }
  for (const std::string& photo : c.Design.Photos) c.Design.PhotoNames.push_back(photo.c_str());
  if (c.CalibrateLens->parsed())
    return LoadAndRunDesignCommand(Request(SurfprojCommandCalibrateLens, c.Design));
  if (c.ScanPatterns->parsed())
    return LoadAndRunDesignCommand(Request(SurfprojCommandScanPatterns, c.Design));
  if (c.ScanDecode->parsed()) return LoadAndRunDesignCommand(Request(SurfprojCommandScanDecode, c.Design));
  if (c.Warpmap->parsed())
    return LoadAndRunDesignCommand(MapRequest(SurfprojCommandWarpmap, c.Design, c.Map));
  if (c.Apply->parsed()) return LoadAndRunDesignCommand(MapRequest(SurfprojCommandApply, c.Design, c.Map));
  if (c.View->parsed()) return LoadAndRunDesignCommand(Request(SurfprojCommandView, c.Design));
  if (c.Export->parsed()) return LoadAndRunDesignCommand(Request(SurfprojCommandExport, c.Design));
  return LoadAndRunDesignCommand(
      Request(c.Render->parsed() ? SurfprojCommandRender : SurfprojCommandPrewarp, c.Design));
}

}  // namespace surfproj
