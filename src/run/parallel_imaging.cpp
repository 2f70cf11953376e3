// The imaging stage on every thread of the pool (see PaintSourceRowsInParallel
// in stages.h). It paints with the span painter's two steps, called here
// directly: the run comes here only when ImagingThreads (projection/forms.h)
// gives more than one thread, which surfproj alone does.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "base/console.h"
#include "formats/ppm.h"
#include "projection/rasteriser.h"
#include "run/stages.h"

namespace surfproj {

namespace {

// A group holds at most this many source pixels per thread (about 12 KB
// each), and there are at least GroupsPerThread groups per thread, so that
// reading overlaps the work on small images too; but at least
// MinGroupPixelsPerThread, so that the waits between the jobs of a group do
// not outweigh its work.
constexpr int64_t MaxGroupPixelsPerThread = 256;
constexpr int64_t MinGroupPixelsPerThread = 32;
constexpr int64_t GroupsPerThread = 4;
// Trace tasks per thread and group, and paint bands per thread.
constexpr int32_t TraceTasksPerThread = 8;
constexpr int32_t BandsPerThread = 4;

struct TracedPixel {
  int32_t Column;
  int32_t Row;
  Pixel Colour;
  MissTally Misses;  // the misses of this footprint alone
  FootprintOutline Outline;
  FootprintRows Plan;
};

struct Band {
  int32_t FirstRow;
  int32_t LastRow;  // empty when FirstRow > LastRow
};

struct PixelGroup {
  std::unique_ptr<TracedPixel[]> Pixels;
  int32_t Count = 0;
  std::vector<Band> Bands;
  std::vector<int64_t> Cover;  // per output row, for planning the bands
};

// Where the reading stands: the next pixel, and whether its row's progress
// step was taken.
struct SourceCursor {
  int64_t Row = 1;
  int64_t Column = 1;
  int32_t Progress = 1;
  bool RowBegun = false;
};

// Reads the next pixels into the group, at most `capacity`, with the progress
// lines of PaintSourceRows: a row's line comes when its first sample is about
// to be read (or, for a source without columns, as the row is passed). Count
// 0 only once every row is passed.
void ReadGroup(RunState& state, SourceCursor& at, PixelGroup& group, int32_t capacity) {
  const SourceImage& source = state.Source;
  group.Count = 0;
  while (at.Row <= source.SourceHeight) {
    if (group.Count == capacity) return;
    if (!at.RowBegun) {
      if (at.Progress == 1) WriteConsoleLine(RowsLine(at.Row));
      at.Progress = at.Progress + 1;
      if (at.Progress == ProgressSpan + 1) at.Progress = 1;
      at.RowBegun = true;
    }
    if (at.Column > source.SourceWidth) {
      ++at.Row;
      at.Column = 1;
      at.RowBegun = false;
      continue;
    }
    TracedPixel& pixel = group.Pixels[group.Count];
    pixel.Colour.R = ReadSample(state.InputText, source.MaxSampleValue);
    pixel.Colour.G = ReadSample(state.InputText, source.MaxSampleValue);
    pixel.Colour.B = ReadSample(state.InputText, source.MaxSampleValue);
    pixel.Column = static_cast<int32_t>(at.Column);
    pixel.Row = static_cast<int32_t>(at.Row);
    ++group.Count;
    ++at.Column;
  }
}

bool HasBox(const PixelBox& box) { return box.MinCol <= box.MaxCol && box.MinRow <= box.MaxRow; }

// Bands of output rows over the group's pixel boxes, of about the same
// number of footprint rows each.
void PlanBands(PixelGroup& group, int32_t bands) {
  group.Bands.assign(static_cast<std::size_t>(bands), Band{1, 0});
  int32_t low = std::numeric_limits<int32_t>::max();
  int32_t high = 0;
  for (int32_t i = 0; i < group.Count; ++i) {
    const PixelBox& box = group.Pixels[i].Plan.Box;
    if (!HasBox(box)) continue;
    low = std::min(low, box.MinRow);
    high = std::max(high, box.MaxRow);
  }
  if (low > high) return;
  std::vector<int64_t>& cover = group.Cover;
  const int32_t span = high - low + 2;
  cover.assign(static_cast<std::size_t>(span), 0);
  for (int32_t i = 0; i < group.Count; ++i) {
    const PixelBox& box = group.Pixels[i].Plan.Box;
    if (!HasBox(box)) continue;
    ++cover[static_cast<std::size_t>(box.MinRow - low)];
    const int32_t after = box.MaxRow - low + 1;
    --cover[static_cast<std::size_t>(after)];
  }
  // Each row weighs the footprints that cover it, plus one.
  int64_t total = 0;
  int64_t running = 0;
  for (int32_t y = low; y <= high; ++y) {
    running += cover[static_cast<std::size_t>(y - low)];
    cover[static_cast<std::size_t>(y - low)] = running + 1;
    total += running + 1;
  }
  int32_t band = 0;
  int32_t first = low;
  int64_t sum = 0;
  for (int32_t y = low; y <= high; ++y) {
    sum += cover[static_cast<std::size_t>(y - low)];
    if (y == high || sum * bands >= total * (band + 1)) {
      if (band < bands - 1 || y == high) {
        group.Bands[static_cast<std::size_t>(band)] = Band{first, y};
        first = y + 1;
        band = std::min(band + 1, bands - 1);
      }
    }
  }
}

// The jobs of one group: trace every footprint, plan the bands, paint them.
void PostGroup(RunState& state, WorkerPool& pool, PixelGroup& group) {
  const int32_t count = group.Count;
  const int32_t tasks = std::min(count, pool.Threads * TraceTasksPerThread);
  const int32_t chunk = (count + tasks - 1) / tasks;
  const RunGeometry& scene = state.Geometry;
  const SourceSampling& sampling = state.Sampling;
  const OutputGrid& grid = state.Grid;
  PostJob(pool, (count + chunk - 1) / chunk, [&scene, &sampling, &grid, &group, chunk, count](int32_t task) {
    const int32_t end = std::min(count, (task + 1) * chunk);
    for (int32_t i = task * chunk; i < end; ++i) {
      TracedPixel& p = group.Pixels[i];
      p.Misses = MissTally{false, 0};
      TraceFootprint(scene, sampling, p.Misses, p.Column, p.Row, p.Outline);
      PlanFootprintSpans(grid, p.Outline, p.Plan);
    }
  });
  const int32_t bands = pool.Threads * BandsPerThread;
  PostJob(pool, 1, [&group, bands](int32_t) { PlanBands(group, bands); });
  Raster& raster = state.Raster;
  PostJob(pool, bands, [&grid, &raster, &group](int32_t task) {
    const Band band = group.Bands[static_cast<std::size_t>(task)];
    if (band.FirstRow > band.LastRow) return;
    for (int32_t i = 0; i < group.Count; ++i) {
      const TracedPixel& p = group.Pixels[i];
      const PixelBox& box = p.Plan.Box;
      if (box.MaxRow < band.FirstRow || box.MinRow > band.LastRow) continue;
      PaintFootprintSpanRows(grid, raster, p.Outline, p.Plan, p.Colour, band.FirstRow, band.LastRow);
    }
  });
}

// The group's misses added to the run's tally in source order, as MarkMiss
// would have added them one by one.
void AddMisses(MissTally& misses, const PixelGroup& group) {
  for (int32_t i = 0; i < group.Count; ++i) {
    const MissTally& own = group.Pixels[i].Misses;
    if (!own.MissFlag) continue;
    misses.MissFlag = true;
    const int64_t sum = static_cast<int64_t>(misses.MissCount) + own.MissCount;
    misses.MissCount = static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
  }
}

}  // namespace

void PaintSourceRowsInParallel(RunState& state, WorkerPool& pool) {
  const SourceImage& source = state.Source;
  const int64_t threads = pool.Threads;
  const int64_t pixels =
      source.SourceWidth > 0 && source.SourceHeight > 0
          ? static_cast<int64_t>(source.SourceWidth) * static_cast<int64_t>(source.SourceHeight)
          : 0;
  const int64_t spread = (pixels + GroupsPerThread * threads - 1) / (GroupsPerThread * threads);
  const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(
      std::max<int64_t>(spread, MinGroupPixelsPerThread * threads), MaxGroupPixelsPerThread * threads));

  PixelGroup groups[2];
  for (PixelGroup& group : groups) group.Pixels.reset(new TracedPixel[static_cast<std::size_t>(capacity)]);
  // Declared after the groups: a stop while reading waits for the jobs
  // before the groups go.
  const JobsDrain drain(pool);
  SourceCursor at;
  int current = 0;
  ReadGroup(state, at, groups[current], capacity);
  while (groups[current].Count > 0) {
    PostGroup(state, pool, groups[current]);
    ReadGroup(state, at, groups[1 - current], capacity);
    FinishJobs(pool);
    AddMisses(state.Misses, groups[current]);
    current = 1 - current;
  }
}

}  // namespace surfproj
