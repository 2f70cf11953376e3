// The imaging stage on every thread of the pool (see PaintSourceRowsInParallel
// in parallel_imaging.h). It paints with the span painter's two steps, called
// here directly: the run comes here only when ImagingThreads
// (projection/forms.h) gives more than one thread, which surfproj alone does.
//
// The work is a pipeline of small tasks under one lock. This thread reads
// the groups into ImagingSlots slots, in order, whenever a slot is free. A
// group's pixels are traced in tasks of a few pixels each, on any thread.
// Once a group is traced, every band of output rows whose next group it is
// may paint it; a band paints its groups one after the other, so the bands
// need not keep step with one another. When every band has painted a group,
// its misses are added (groups end in order, as a band takes them in order)
// and its slot is free for the next one. Every thread, this one included
// when it has nothing to read, takes the oldest band that can paint, then a
// trace task of the oldest group.
#include "run/parallel_imaging.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <new>

#include "base/console.h"
#include "formats/ppm.h"
#include "run/stages.h"

namespace surfproj {

namespace {

// Trace tasks per thread and group.
constexpr int32_t TraceTasksPerThread = 8;
// A source of few pixels is cut into at least this many groups per slot, so
// that reading, tracing and painting overlap on it too.
constexpr int64_t GroupsPerSlot = 2;

// Where the reading stands: the next pixel, and whether its row's progress
// step was taken.
struct SourceCursor {
  int64_t Row = 1;
  int64_t Column = 1;
  int32_t Progress = 1;
  bool RowBegun = false;
};

// Reads the next pixels into `pixels`, at most `capacity`, with the progress
// lines of PaintSourceRows: a row's line comes when its first sample is about
// to be read (or, for a source without columns, as the row is passed). Gives
// how many; 0 only once every row is passed.
int32_t ReadGroup(RunState& state, SourceCursor& at, SourcePixel* pixels, int32_t capacity) {
  const SourceImage& source = state.Source;
  int32_t count = 0;
  while (at.Row <= source.SourceHeight) {
    if (count == capacity) return count;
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
    SourcePixel& pixel = pixels[count];
    pixel.Colour.R = ReadSample(state.InputText, source.MaxSampleValue);
    pixel.Colour.G = ReadSample(state.InputText, source.MaxSampleValue);
    pixel.Colour.B = ReadSample(state.InputText, source.MaxSampleValue);
    pixel.Column = static_cast<int32_t>(at.Column);
    pixel.Row = static_cast<int32_t>(at.Row);
    ++count;
    ++at.Column;
  }
  return count;
}

// A group in its slot.
struct GroupSlot {
  SourcePixel* Pixels;
  TracedFootprint* Footprints;
  int32_t Count;
  int32_t TraceChunk;  // pixels per trace task
  int32_t TraceTasks;
  int32_t TraceNext;  // the next trace task to hand out
  int32_t TraceDone;
  int32_t BandsDone;
};

enum class TaskKind { None, Trace, Paint };

struct Task {
  TaskKind Kind;
  int64_t Group;
  int32_t Index;  // the trace task, or the band
};

// The pipeline's state; every field is read and written under Lock.
struct Pipeline {
  RunState* State = nullptr;
  ImagingStorage* Storage = nullptr;
  int32_t Bands = 0;
  std::mutex Lock;
  SpinningWait Wake;
  GroupSlot Slots[ImagingSlots] = {};
  int64_t Read = 0;        // groups read so far
  int64_t Completed = 0;   // groups painted by every band, their misses added
  int64_t TraceGroup = 0;  // the oldest group that may have trace tasks left
  int32_t ReadyFirst = 0;  // the queue of bands that can paint, in Storage.ReadyBands
  int32_t ReadyCount = 0;
  bool Stopping = false;  // the end, or a failure: the pool's threads leave
  std::exception_ptr Failure;
};

GroupSlot& SlotOf(Pipeline& p, int64_t group) { return p.Slots[group % ImagingSlots]; }

bool Traced(const GroupSlot& slot) { return slot.TraceDone == slot.TraceTasks; }

void PushReady(Pipeline& p, int32_t band) {
  p.Storage->ReadyBands[(p.ReadyFirst + p.ReadyCount) % p.Bands] = band;
  ++p.ReadyCount;
}

// The next task: the band that has waited longest, else a trace task of the
// oldest group that has one left.
Task TakeTask(Pipeline& p) {
  if (p.ReadyCount > 0) {
    const int32_t band = p.Storage->ReadyBands[p.ReadyFirst];
    p.ReadyFirst = (p.ReadyFirst + 1) % p.Bands;
    --p.ReadyCount;
    ImagingBand& state = p.Storage->Bands[band];
    state.Busy = true;
    return Task{TaskKind::Paint, state.NextGroup, band};
  }
  // A group that has ended has its slot taken by a later one: it is passed
  // over for good.
  p.TraceGroup = std::max(p.TraceGroup, p.Completed);
  for (; p.TraceGroup < p.Read; ++p.TraceGroup) {
    GroupSlot& slot = SlotOf(p, p.TraceGroup);
    if (slot.TraceNext < slot.TraceTasks) return Task{TaskKind::Trace, p.TraceGroup, slot.TraceNext++};
  }
  return Task{TaskKind::None, 0, 0};
}

void TracePixels(const RunState& state, GroupSlot& slot, int32_t task) {
  const int32_t end = std::min(slot.Count, (task + 1) * slot.TraceChunk);
  for (int32_t i = task * slot.TraceChunk; i < end; ++i) {
    const SourcePixel& p = slot.Pixels[i];
    TracedFootprint& f = slot.Footprints[i];
    f.Misses = MissTally{false, 0};
    TraceFootprint(state.Geometry, state.Sampling, f.Misses, p.Column, p.Row, f.Outline);
    PlanFootprintSpans(state.Grid, f.Outline, f.Plan);
  }
}

void PaintBand(RunState& state, const GroupSlot& slot, const ImagingBand& band) {
  for (int32_t i = 0; i < slot.Count; ++i) {
    const TracedFootprint& f = slot.Footprints[i];
    const PixelBox& box = f.Plan.Box;
    if (box.MinCol > box.MaxCol || box.MaxRow < band.FirstRow || box.MinRow > band.LastRow) continue;
    PaintFootprintSpanRows(state.Grid, state.Raster, f.Outline, f.Plan, slot.Pixels[i].Colour, band.FirstRow,
                           band.LastRow);
  }
}

// The group's misses added to the run's tally in source order, as MarkMiss
// would have added them one by one.
void AddMisses(MissTally& misses, const GroupSlot& slot) {
  for (int32_t i = 0; i < slot.Count; ++i) {
    const MissTally& own = slot.Footprints[i].Misses;
    if (!own.MissFlag) continue;
    misses.MissFlag = true;
    const int64_t sum = static_cast<int64_t>(misses.MissCount) + own.MissCount;
    misses.MissCount = static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
  }
}

// A task done: the bands that its group makes ready, the band's next group,
// the group's end.
void FinishTask(Pipeline& p, const Task& task) {
  GroupSlot& slot = SlotOf(p, task.Group);
  if (task.Kind == TaskKind::Trace) {
    if (++slot.TraceDone < slot.TraceTasks) return;
    for (int32_t b = 0; b < p.Bands; ++b) {
      const ImagingBand& band = p.Storage->Bands[b];
      if (!band.Busy && band.NextGroup == task.Group) PushReady(p, b);
    }
    Notify(p.Wake);
    return;
  }
  ImagingBand& band = p.Storage->Bands[task.Index];
  band.Busy = false;
  band.NextGroup = task.Group + 1;
  if (band.NextGroup < p.Read && Traced(SlotOf(p, band.NextGroup))) {
    PushReady(p, task.Index);
    NotifyOne(p.Wake);
  }
  if (++slot.BandsDone < p.Bands) return;
  AddMisses(p.State->Misses, slot);
  ++p.Completed;
  Notify(p.Wake);
}

// Runs the task with the lock released; a failure stops the pipeline.
void RunTask(Pipeline& p, const Task& task, std::unique_lock<std::mutex>& held) {
  held.unlock();
  std::exception_ptr failure;
  try {
    GroupSlot& slot = SlotOf(p, task.Group);
    if (task.Kind == TaskKind::Trace) {
      TracePixels(*p.State, slot, task.Index);
    } else {
      PaintBand(*p.State, slot, p.Storage->Bands[task.Index]);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  held.lock();
  if (failure) {
    if (!p.Failure) p.Failure = failure;
    p.Stopping = true;
    Notify(p.Wake);
    return;
  }
  FinishTask(p, task);
}

// The loop of a pool thread: tasks until the pipeline stops.
void WorkOnTasks(Pipeline& p) {
  std::unique_lock<std::mutex> held(p.Lock);
  while (!p.Stopping) {
    const Task task = TakeTask(p);
    if (task.Kind == TaskKind::None) {
      WaitForChange(p.Wake, held);
    } else {
      RunTask(p, task, held);
    }
  }
}

// A group just read into its slot handed to the pool.
void PublishGroup(Pipeline& p, int32_t count, int32_t threads) {
  GroupSlot& slot = SlotOf(p, p.Read);
  slot.Count = count;
  const int32_t tasks = std::min(count, threads * TraceTasksPerThread);
  slot.TraceChunk = (count + tasks - 1) / tasks;
  slot.TraceTasks = (count + slot.TraceChunk - 1) / slot.TraceChunk;
  slot.TraceNext = 0;
  slot.TraceDone = 0;
  slot.BandsDone = 0;
  ++p.Read;
  Notify(p.Wake);
}

// This thread's part: every group read, in order, as soon as a slot is free,
// and tasks while none is; returns once every group has ended.
void ReadAndWork(Pipeline& p, int32_t capacity, int32_t threads) {
  SourceCursor at;
  bool read = false;
  std::unique_lock<std::mutex> held(p.Lock);
  while (!p.Stopping) {
    if (!read && p.Read - p.Completed < ImagingSlots) {
      SourcePixel* const pixels = SlotOf(p, p.Read).Pixels;
      held.unlock();
      const int32_t count = ReadGroup(*p.State, at, pixels, capacity);
      held.lock();
      if (count == 0) {
        read = true;
      } else {
        PublishGroup(p, count, threads);
      }
      continue;
    }
    if (read && p.Completed == p.Read) return;
    const Task task = TakeTask(p);
    if (task.Kind == TaskKind::None) {
      WaitForChange(p.Wake, held);
    } else {
      RunTask(p, task, held);
    }
  }
}

void StopPipeline(Pipeline& p) {
  const std::lock_guard<std::mutex> held(p.Lock);
  p.Stopping = true;
  Notify(p.Wake);
}

// Bands of about the same number of rows over the output's rows; the last
// reaches the raster's side.
int32_t PlanBands(const OutputGrid& grid, ImagingStorage& storage) {
  const int32_t height = std::max(1, std::min(grid.OutputHeight, RasterSide));
  const int32_t bands = std::min(storage.BandCapacity, height);
  for (int32_t b = 0; b < bands; ++b) {
    ImagingBand& band = storage.Bands[b];
    band.FirstRow = 1 + static_cast<int32_t>(static_cast<int64_t>(height) * b / bands);
    band.LastRow =
        b == bands - 1 ? RasterSide : static_cast<int32_t>(static_cast<int64_t>(height) * (b + 1) / bands);
    band.NextGroup = 0;
    band.Busy = false;
  }
  return bands;
}

}  // namespace

bool AllocateImagingStorage(ImagingStorage& storage, int32_t threads) {
  storage.Threads = threads;
  storage.GroupPixels = GroupPixelsPerThread * threads;
  storage.BandCapacity = BandsPerThread * threads;
  const std::size_t pixels = static_cast<std::size_t>(ImagingSlots) * storage.GroupPixels;
  storage.Pixels.reset(new (std::nothrow) SourcePixel[pixels]);
  storage.Footprints.reset(new (std::nothrow) TracedFootprint[pixels]);
  storage.Bands.reset(new (std::nothrow) ImagingBand[storage.BandCapacity]);
  storage.ReadyBands.reset(new (std::nothrow) int32_t[storage.BandCapacity]);
  if (storage.Pixels != nullptr && storage.Footprints != nullptr && storage.Bands != nullptr &&
      storage.ReadyBands != nullptr)
    return true;
  storage = ImagingStorage();
  return false;
}

void PaintSourceRowsInParallel(RunState& state, WorkerPool& pool, ImagingStorage& storage) {
  const SourceImage& source = state.Source;
  const int32_t threads = std::min(pool.Threads, storage.Threads);
  const int64_t pixels =
      source.SourceWidth > 0 && source.SourceHeight > 0
          ? static_cast<int64_t>(source.SourceWidth) * static_cast<int64_t>(source.SourceHeight)
          : 0;
  const int64_t spread = (pixels + GroupsPerSlot * ImagingSlots - 1) / (GroupsPerSlot * ImagingSlots);
  const int32_t capacity = static_cast<int32_t>(
      std::max<int64_t>(1, std::min<int64_t>(spread, GroupPixelsPerThread * static_cast<int64_t>(threads))));

  Pipeline p;
  p.State = &state;
  p.Storage = &storage;
  p.Bands = PlanBands(state.Grid, storage);
  for (int32_t s = 0; s < ImagingSlots; ++s) {
    const std::size_t first = static_cast<std::size_t>(s) * storage.GroupPixels;
    p.Slots[s] = GroupSlot{&storage.Pixels[first], &storage.Footprints[first], 0, 1, 0, 0, 0, 0};
  }
  PostJob(pool, pool.Threads - 1, [&p](int32_t) { WorkOnTasks(p); });
  try {
    ReadAndWork(p, capacity, pool.Threads);
  } catch (...) {
    // A read failure: the pool's threads leave the work in flight, and the
    // stop goes on from here once none of them uses the groups.
    StopPipeline(p);
    DrainJobs(pool);
    throw;
  }
  StopPipeline(p);
  FinishJobs(pool);
  if (p.Failure) std::rethrow_exception(p.Failure);
}

}  // namespace surfproj
