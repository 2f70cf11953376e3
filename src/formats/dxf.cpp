#include "formats/dxf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "base/stop_locations.h"
#include "formats/files.h"
#include "formats/format_error.h"
#include "formats/text_input.h"
#include "geometry/vector.h"

namespace surfproj {

namespace {

bool IsEntityStart(const std::string& head) { return head == "3DFACE"; }

// After an entity start, lines alternate group code and value. Only the
// group-code lines are tested; the value between two of them is skipped
// unread, so a value that reads "10" (a colour, a layer or handle name) is
// never taken for the code. False when the file ends first.
bool FindFirstCoordinate(InputFile& in) {
  while (!AtEndOfText(in)) {
    int32_t code;
    if (ParseInteger(ReadLineHead(in), code) && code == 10) return true;
    SkipLine(in);
  }
  return false;
}

// The value after the code-10 line, then eleven times a code line skipped
// and the next value. Values missing at the end of the file are 0.
FaceCorners ReadCorners(InputFile& in) {
  Real v[12];
  v[0] = ReadValue(in);
  for (int k = 1; k < 12; ++k) {
    SkipLine(in);
    v[k] = ReadValue(in);
  }
  return FaceCorners{Vec3{v[0], v[1], v[2]}, Vec3{v[3], v[4], v[5]}, Vec3{v[6], v[7], v[8]},
                     Vec3{v[9], v[10], v[11]}};
}

// The entities of the open file from where it stands to its end, as
// VisitFaceCorners takes them.
void VisitEntities(InputFile& in, const std::function<bool(const FaceCorners&)>& visit) {
  bool reading = true;
  while (!AtEndOfText(in)) {
    if (!IsEntityStart(ReadLineHead(in)) || !reading) continue;
    if (!FindFirstCoordinate(in)) break;
    reading = visit(ReadCorners(in));
  }
}

// The triangles of one entity into the table, as LoadSurfaceFaces adds them;
// false once the table has overflowed.
bool AddEntityFaces(FaceTable& table, const FaceCorners& c) {
  if (!IsDegenerateTriangle(c.C1, c.C2, c.C3)) AddFace(table, c.C1, c.C2, c.C3);
  // Made even when the first one overflowed the table: it is refused too.
  if (!IsDegenerateTriangle(c.C3, c.C4, c.C1)) AddFace(table, c.C3, c.C4, c.C1);
  return !table.TooManyFaces;
}

// The reader on a pool
// ====================
//
// The file is read on the run's thread into a window, with the reads of the
// serial reader (InputBufferSize bytes at a time). Byte 0 of the window is
// where the serial scan stands, between entities (the loop of VisitEntities,
// about to read a line head). The window is cut into chunks at line starts,
// and each chunk is scanned on the pool as if the serial scan stood at its
// start: it counts and keeps the triangles of its entities and notes the
// line start of its first entity head.
//
// From a line start between entities, the scan reads one line head after
// the other until the next entity head, so it passes every line start up to
// that head; a line start between entities is always such a line start (an
// entity's last value ends with its line). So when the serial scan, coming
// from the chunk before, stands at a point from the chunk's start up to its
// first entity head, both scans are the same from there on, and the chunk's
// counts hold. Otherwise the chunk is scanned again from that point. The
// chunks are taken so in file order, which fixes where each one's faces go
// in the table; then the taken chunks store their faces there on the pool
// (scanning again one that had more entities than room to keep them), while
// this thread carries the rest of the window into the other one and reads
// on. A chunk whose scan runs into the window's end (not the file's) is
// scanned again in the next window.
//
// The stops are the serial reader's: a malformed value stops the load when
// the chunk that holds it is taken with room left in the table (behind an
// overflow no value is read); a read that fails is held until the scan has
// passed the bytes read before it, so that a malformed value among them
// still stops first. The pool's threads never touch the file.

constexpr std::size_t NoEntity = SIZE_MAX;

enum class ChunkEnd {
  Bound,      // at a line start between entities, at or past the chunk's bound
  TextEnd,    // at the end of the file's text (or an entity cut off before its code 10)
  WindowEnd,  // the scan needs bytes beyond the window
  Malformed,  // at a malformed value (error 106)
  Full,       // storing: the table is full
};

struct Chunk {
  std::size_t Start;  // a line start, taken to lie between entities
  std::size_t Bound;
  std::size_t FirstEntity;  // the line start of its first entity head; End when none
  std::size_t End;
  ScannedEntity* Kept;  // room for the first EntitiesPerChunk entities, or none
  int32_t Faces;        // the triangles that are not degenerate (up to a malformed value)
  int32_t TableAt;      // where its faces go in the table; -1 when it is not taken
  int32_t Entities;     // entities scanned (up to a malformed value)
  ChunkEnd How;
};

// The bytes of a window from where the serial scan stands; Final when they
// reach the end of the file.
struct WindowBytes {
  unsigned char* Bytes;
  std::size_t Size;
  bool Final;
};

// The first line start at or after `from` of bytes [0, size): after a line
// feed, or after a carriage return that no line feed follows; size when none.
std::size_t LineStartFrom(const unsigned char* bytes, std::size_t size, std::size_t from) {
  for (std::size_t i = from == 0 ? 0 : from - 1; i < size; ++i) {
    if (bytes[i] == '\n') return i + 1;
    if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] != '\n') return i + 1;
  }
  return size;
}

template <typename Visit>
ChunkEnd ScanEntities(InputFile& in, Chunk& chunk, bool final, Visit visit) {
  const ChunkEnd textEnd = final ? ChunkEnd::TextEnd : ChunkEnd::WindowEnd;
  try {
    for (;;) {
      // A read that met the window's end may have lacked bytes beyond it.
      if (in.AtEnd) return textEnd;
      const std::size_t at = chunk.Start + InputOffset(in);
      if (at >= chunk.Bound) return ChunkEnd::Bound;
      if (AtEndOfText(in)) return textEnd;
      if (!IsEntityStart(ReadLineHead(in))) continue;
      if (chunk.FirstEntity == NoEntity) chunk.FirstEntity = at;
      if (!FindFirstCoordinate(in)) return textEnd;
      const FaceCorners corners = ReadCorners(in);
      if (in.AtEnd && !final) return ChunkEnd::WindowEnd;
      if (!visit(corners)) return ChunkEnd::Full;
    }
  } catch (const FormatError&) {
    // A value cut by the window's end may be whole in the file.
    return in.AtEnd && !final ? ChunkEnd::WindowEnd : ChunkEnd::Malformed;
  }
}

// Scans the chunk from its start over the window's bytes.
template <typename Visit>
void ScanChunk(const WindowBytes& window, Chunk& chunk, Visit visit) {
  InputFile in;
  OpenInputMemory(in, window.Bytes + chunk.Start, window.Size - chunk.Start);
  chunk.FirstEntity = NoEntity;
  chunk.How = ScanEntities(in, chunk, window.Final, visit);
  chunk.End = chunk.Start + InputOffset(in);
  if (chunk.FirstEntity == NoEntity) chunk.FirstEntity = chunk.End;
}

void CountChunk(const WindowBytes& window, Chunk& chunk) {
  chunk.Faces = 0;
  chunk.TableAt = -1;
  chunk.Entities = 0;
  ScanChunk(window, chunk, [&chunk](const FaceCorners& c) {
    const bool first = !IsDegenerateTriangle(c.C1, c.C2, c.C3);
    const bool second = !IsDegenerateTriangle(c.C3, c.C4, c.C1);
    chunk.Faces += (first ? 1 : 0) + (second ? 1 : 0);
    if (chunk.Kept != nullptr && chunk.Entities < EntitiesPerChunk) {
      chunk.Kept[chunk.Entities] = ScannedEntity{c, first, second};
    }
    ++chunk.Entities;
    return true;
  });
}

// Stores face A, B, C at `at` unless the table is full; false when it is.
bool StoreFace(FaceTable& table, int32_t& at, const Vec3& A, const Vec3& B, const Vec3& C) {
  if (at == MaxFaces) return false;
  SetFace(table.Faces[at++], A, B, C);
  return true;
}

// The chunk's faces stored from its place in the table on, up to the last
// place: from the entities it kept, or scanned again when it could not keep
// them all.
void StoreChunk(const WindowBytes& window, Chunk& chunk, FaceTable& table) {
  int32_t at = chunk.TableAt;
  auto store = [&table, &at](const ScannedEntity& e) {
    const FaceCorners& c = e.Corners;
    if (e.First && !StoreFace(table, at, c.C1, c.C2, c.C3)) return false;
    if (e.Second && !StoreFace(table, at, c.C3, c.C4, c.C1)) return false;
    return at < MaxFaces;
  };
  if (chunk.Kept != nullptr && chunk.Entities <= EntitiesPerChunk) {
    for (int32_t e = 0; e < chunk.Entities; ++e) {
      if (!store(chunk.Kept[e])) return;
    }
    return;
  }
  ScanChunk(window, chunk, [&store](const FaceCorners& c) {
    return store(
        ScannedEntity{c, !IsDegenerateTriangle(c.C1, c.C2, c.C3), !IsDegenerateTriangle(c.C3, c.C4, c.C1)});
  });
}

// Chunks of about the storage's ChunkBytes over the window's bytes, each
// from a line start, at most its Chunks of them.
int32_t PlanChunks(const WindowBytes& window, SurfaceWindow& storage, Chunk* chunks) {
  const std::size_t size = window.Size;
  const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(storage.Chunks),
                                                   std::max<std::size_t>(1, size / storage.ChunkBytes));
  int32_t count = 0;
  std::size_t start = 0;
  for (std::size_t k = 1; k <= wanted && start < size; ++k) {
    const std::size_t bound = k == wanted ? size : LineStartFrom(window.Bytes, size, size / wanted * k);
    if (bound <= start) continue;
    ScannedEntity* const kept = &storage.Entities[static_cast<std::size_t>(count) * EntitiesPerChunk];
    chunks[count++] = Chunk{start, bound, NoEntity, start, kept, 0, -1, 0, ChunkEnd::Bound};
    start = bound;
  }
  return count;
}

// The faces found so far, in table order.
struct SurfaceLoad {
  int32_t Count = 0;
  bool Overflowed = false;  // a face was refused: the rest of the file is only read
  bool Ended = false;       // the text has ended (or an entity was cut off before its code 10)
};

// Takes the counted chunks in file order from byte 0 and gives each taken
// one its place in the table. A malformed value that the serial scan would
// reach throws its error. Gives where the serial scan stands after the last
// chunk taken.
std::size_t TakeChunks(const WindowBytes& window, Chunk* chunks, int32_t count, SurfaceLoad& load) {
  std::size_t at = 0;
  for (int32_t k = 0; k < count && !load.Overflowed && !load.Ended; ++k) {
    Chunk& chunk = chunks[k];
    if (at < chunk.Start || at > chunk.FirstEntity) {
      chunk.Start = at;
      CountChunk(window, chunk);
    }
    if (chunk.How == ChunkEnd::WindowEnd) break;
    // A value that the scan reaches with room left in the table stops it;
    // one behind an overflow is never read.
    if (chunk.How == ChunkEnd::Malformed && load.Count + chunk.Faces <= MaxFaces) {
      ThrowMalformedNumber(LocDxfValue);
    }
    chunk.TableAt = load.Count;
    if (load.Count + chunk.Faces > MaxFaces) {
      load.Count = MaxFaces;
      load.Overflowed = true;
    } else {
      load.Count += chunk.Faces;
    }
    load.Ended = chunk.How == ChunkEnd::TextEnd;
    at = chunk.End;
  }
  return at;
}

// Reads blocks into the window while a whole one fits. A read that fails is
// held in `failure`: the serial scan meets it only once it has passed the
// bytes read before it.
void FillWindow(InputFile& in, std::size_t capacity, WindowBytes& window,
                std::optional<FormatError>& failure) {
  while (!window.Final && !failure && capacity - window.Size >= InputBufferSize) {
    try {
      const std::size_t got = ReadInputBlock(in, window.Bytes + window.Size);
      window.Size += got;
      window.Final = got == 0 || in.AtEnd;
    } catch (const FormatError& error) {
      failure = error;
    }
  }
}

// The rest of the file from the window's bytes on, as LoadSurfaceFaces reads
// it: for an entity that the window cannot hold.
void ReadRestSerially(InputFile& in, const WindowBytes& window, FaceTable& table, const SurfaceLoad& load) {
  table.FaceCount = load.Count;
  PrependInputBytes(in, window.Bytes, window.Size);
  VisitEntities(in, [&table](const FaceCorners& c) { return AddEntityFaces(table, c); });
}

// The windows of the file, one after the other, into the table. Gives false
// when the rest of the file was read serially (the table is then complete).
bool ScanWindows(InputFile& in, FaceTable& table, WorkerPool& pool, SurfaceWindow& storage,
                 SurfaceLoad& load) {
  Chunk chunks[MaxSurfaceChunks];
  std::optional<FormatError> failure;
  WindowBytes window{storage.Bytes.get(), 0, false};
  FillWindow(in, storage.Capacity, window, failure);
  for (;;) {
    int32_t count = 0;
    std::size_t passed = window.Size;
    if (!load.Overflowed && !load.Ended) {
      count = PlanChunks(window, storage, chunks);
      ParallelFor(pool, count, [&window, &chunks](int32_t k) { CountChunk(window, chunks[k]); });
      passed = TakeChunks(window, chunks, count, load);
    }
    if (failure) throw *failure;
    const auto store = [&window, &chunks, &table](int32_t k) {
      if (chunks[k].TableAt >= 0) StoreChunk(window, chunks[k], table);
    };
    if (window.Final) {
      ParallelFor(pool, count, store);
      return true;
    }
    if (passed == 0 && storage.Capacity - window.Size < InputBufferSize) {
      ReadRestSerially(in, window, table, load);
      return false;
    }
    unsigned char* const other =
        window.Bytes == storage.Bytes.get() ? window.Bytes + storage.Capacity : storage.Bytes.get();
    WindowBytes next{other, window.Size - passed, false};
    std::memcpy(next.Bytes, window.Bytes + passed, next.Size);
    {
      const JobsDrain drain(pool);
      PostJob(pool, count, store);
      FillWindow(in, storage.Capacity, next, failure);
      FinishJobs(pool);
    }
    window = next;
  }
}

}  // namespace

void ReadImageQuad(const std::string& FileName, Vec3& P1, Vec3& P2, Vec3& P3, Vec3& P4) {
  InputFile in;
  OpenInputFile(in, FileName);
  while (!AtEndOfText(in)) {
    if (!IsEntityStart(ReadLineHead(in))) continue;
    // An entity cut off before its code-10 line has no corners: it is ignored.
    if (!FindFirstCoordinate(in)) break;
    const FaceCorners c = ReadCorners(in);
    P1 = c.C1;
    P2 = c.C2;
    P3 = c.C3;
    P4 = c.C4;
  }
  CloseInputFile(in);
}

void VisitFaceCorners(const std::string& FileName, const std::function<bool(const FaceCorners&)>& visit) {
  InputFile in;
  OpenInputFile(in, FileName);
  VisitEntities(in, visit);
  CloseInputFile(in);
}

void LoadSurfaceFaces(const std::string& FileName, FaceTable& table) {
  table.TooManyFaces = false;
  table.FaceCount = 0;
  VisitFaceCorners(FileName, [&table](const FaceCorners& c) { return AddEntityFaces(table, c); });
}

bool AllocateSurfaceWindow(SurfaceWindow& window, int32_t threads, std::size_t capacity,
                           std::size_t chunkBytes) {
  window.Chunks = std::min(MaxSurfaceChunks, std::max(1, threads) * SurfaceChunksPerThread);
  window.ChunkBytes = std::max<std::size_t>(1, chunkBytes);
  window.Capacity = capacity > 0
                        ? capacity
                        : std::max<std::size_t>(2 * InputBufferSize,
                                                window.ChunkBytes * static_cast<std::size_t>(window.Chunks));
  const std::size_t entities = static_cast<std::size_t>(window.Chunks) * EntitiesPerChunk;
  window.Bytes.reset(new (std::nothrow) unsigned char[2 * window.Capacity]);
  window.Entities.reset(new (std::nothrow) ScannedEntity[entities]);
  if (window.Bytes != nullptr && window.Entities != nullptr) return true;
  window = SurfaceWindow();
  return false;
}

void LoadSurfaceFaces(const std::string& FileName, FaceTable& table, WorkerPool& pool,
                      SurfaceWindow& window) {
  if (FileName.empty() || pool.Threads <= 1 || window.Capacity < 2 * InputBufferSize) {
    LoadSurfaceFaces(FileName, table);
    return;
  }
  table.TooManyFaces = false;
  table.FaceCount = 0;
  InputFile in;
  OpenInputFile(in, FileName);
  SurfaceLoad load;
  if (ScanWindows(in, table, pool, window, load)) {
    table.FaceCount = load.Count;
    table.TooManyFaces = load.Overflowed;
  }
  CloseInputFile(in);
}

}  // namespace surfproj
