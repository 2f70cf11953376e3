#include "run/run_workers.h"

#include <cstdlib>
#include <new>

namespace surfproj {

namespace {

bool AllocateStorage(RunWorkers& workers, int32_t threads) {
  return AllocateSurfaceWindow(workers.Surface, threads) &&
         AllocateImagingStorage(workers.Imaging, threads) &&
         AllocateRasterWriterBlocks(workers.Writer, threads);
}

// True when RunHeadroomBytes more can be had now (they are given back at once).
bool HeadroomLeft() {
  void* const probe = std::malloc(RunHeadroomBytes);
  std::free(probe);
  return probe != nullptr;
}

}  // namespace

void AcquireRunWorkers(int32_t threads, RunWorkers& workers) {
  while (threads > 1) {
    try {
      workers.Pool = std::make_unique<WorkerPool>(threads);
    } catch (const std::bad_alloc&) {
      workers.Pool.reset();
    }
    if (workers.Pool != nullptr) {
      threads = workers.Pool->Threads;
      if (threads > 1 && AllocateStorage(workers, threads) && HeadroomLeft()) return;
    }
    workers = RunWorkers();
    threads = threads - 1;
  }
  workers = RunWorkers();
}

}  // namespace surfproj
