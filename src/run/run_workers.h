// The threads of a run and the storage that only a run on more than one
// thread needs, got once before the banner, right after the run state: so
// that a run on many threads never meets a lack of memory that the run on
// one thread would not meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/workers.h"
#include "formats/dxf.h"
#include "formats/ppm.h"
#include "run/parallel_imaging.h"

namespace surfproj {

struct RunWorkers {
  std::unique_ptr<WorkerPool> Pool;  // none: the run takes the serial path
  SurfaceWindow Surface;             // the surface reader's window
  ImagingStorage Imaging;            // the groups and bands of the imaging stage
  RasterWriterBlocks Writer;         // the writer's text blocks
};

// Memory that must be left once the storage is had: more than the serial
// path allocates on its own later (the serial writer's buffer and tile,
// about 5 MB), which a run on the pool does not allocate at all.
constexpr std::size_t RunHeadroomBytes = std::size_t{16} << 20;

// A pool of `threads` threads and its storage. When the system starts fewer
// threads, or the storage for them cannot be had with RunHeadroomBytes to
// spare, fewer threads, down to one: no pool and no storage. Never fails.
void AcquireRunWorkers(int32_t threads, RunWorkers& workers);

}  // namespace surfproj
