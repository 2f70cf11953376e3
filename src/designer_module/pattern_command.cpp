// pattern: a picture of numbered crosshairs to throw while measuring, and
// with --list their pixels as the points file's first columns.
#include <cstdio>

#include "calibration/lens_board.h"
#include "designer/cross_pattern.h"
#include "designer/scene_files.h"
#include "designer_module/design.h"
#include "designer_module/design_support.h"
#include "media/design_error.h"
#include "media/picture_file.h"

namespace surfproj {

namespace {

// A board's picture without --resolution.
constexpr int32_t BoardWidth = 1400;
constexpr int32_t BoardHeight = 1000;

}  // namespace

int RunPattern(const DesignOptions& options) {
  if (PictureFormatOf(options.Output) != PictureFormat::Png) {
    throw DesignError(ShownName(options.Output) + ": the pattern's name must end in .png");
  }
  CheckedOutputName("-o", options.Output);
  if (!options.Board.empty()) {
    if (options.Board != "charuco")
      throw DesignError(
          "--board: the board is charuco, not "
          " + options.Board + "
          "");
    const PixelSize size = options.PatternWidth > 0 ? PixelSize{options.PatternWidth, options.PatternHeight}
                                                    : PixelSize{BoardWidth, BoardHeight};
    const Picture board = BoardPicture(BoardLayout{options.GridColumns, options.GridRows}, size);
    WorkerPool pool(ThreadCount(options.Threads));
    WritePicture(options.Output, board, &pool);
    std::fprintf(stderr, "%s: %d x %d pixels, a ChArUco board of %d x %d squares (5 x 5 markers of 100)\n",
                 ShownName(options.Output).c_str(), board.Width, board.Height, options.GridColumns,
                 options.GridRows);
    return 0;
  }
  const CrossPattern pattern =
      MakeCrossPattern(options.PatternWidth, options.PatternHeight, options.GridColumns, options.GridRows);
  WorkerPool pool(ThreadCount(options.Threads));
  WritePicture(options.Output, pattern.Image, &pool);
  std::fprintf(stderr, "%s: %d x %d pixels, %zu crosshairs\n", ShownName(options.Output).c_str(),
               pattern.Image.Width, pattern.Image.Height, pattern.Crosses.size());
  if (options.List) {
    std::printf("name,u,v,x,y,z\n");
    for (std::size_t k = 0; k < pattern.Crosses.size(); ++k) {
      std::printf("%zu,%.1f,%.1f,,,\n", k + 1, pattern.Crosses[k][0], pattern.Crosses[k][1]);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace surfproj
