// The imaging stage on every thread of the pool, and the storage it needs,
// got with the run's other storage before the banner (run/run_workers.h).
#pragma once

#include <cstdint>
#include <memory>

#include "base/workers.h"
#include "formats/raster.h"
#include "projection/rasteriser.h"
#include "projection/records.h"
#include "run/run_state.h"

namespace surfproj {

// One source pixel of a group, as the run's thread reads it.
struct SourcePixel {
  int32_t Column;
  int32_t Row;
  Pixel Colour;
};

// Its footprint, traced on the pool. Apart from the pixels, so that the run's
// thread, reading, touches a few pages of them, and the pool's threads the
// pages of the footprints (the plan's lists and the outline's first points
// lie together at the front of each, where a low Accuracy uses no more).
struct TracedFootprint {
  MissTally Misses;  // the misses of this footprint alone
  FootprintRows Plan;
  FootprintOutline Outline;
};

// A band of output rows, painted group after group in source order.
struct ImagingBand {
  int32_t FirstRow;
  int32_t LastRow;
  int64_t NextGroup;  // the group it paints next
  bool Busy;
};

// The groups in flight at once: one being read, the others traced and
// painted.
constexpr int32_t ImagingSlots = 4;
// A group holds at most this many source pixels per thread; there are this
// many bands of rows per thread.
constexpr int32_t GroupPixelsPerThread = 64;
constexpr int32_t BandsPerThread = 4;

// The storage of the imaging stage on `Threads` threads: ImagingSlots groups
// of GroupPixels pixels and their footprints (about 12 KB each: the outline
// of the largest Accuracy), and the bands.
struct ImagingStorage {
  int32_t Threads = 0;
  int32_t GroupPixels = 0;
  std::unique_ptr<SourcePixel[]> Pixels;
  std::unique_ptr<TracedFootprint[]> Footprints;
  int32_t BandCapacity = 0;
  std::unique_ptr<ImagingBand[]> Bands;
  std::unique_ptr<int32_t[]> ReadyBands;  // a queue of the bands that can paint
};

// The storage for a pool of `threads` threads; false, and no storage, when it
// cannot be had. Nothing of it is touched until it is used.
bool AllocateImagingStorage(ImagingStorage& storage, int32_t threads);

// The same raster, misses and console as PaintSourceRows on every thread of
// the pool: the samples are read in order on this thread, group by group,
// with their progress lines where PaintSourceRows writes them. The
// footprints of a group are traced on all threads; each band of output rows
// paints the footprints of one group after the other, in source order, so
// that each pixel keeps the colour of the last source pixel that covers it,
// and the misses are added group by group in order. No group waits for the
// one before it but for its rows: while this thread reads a group, the pool
// traces the ones before and paints them band by band as they are traced. A
// stop while reading (a read failure) leaves the run where PaintSourceRows
// leaves it: the same console, and the raster is never written. The span
// painter only: the literal build runs one thread.
void PaintSourceRowsInParallel(RunState& state, WorkerPool& pool, ImagingStorage& storage);

}  // namespace surfproj
