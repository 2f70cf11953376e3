// The DXF 3DFACE subset: the twelve corner coordinates of every 3DFACE entity
// (group codes 10..33). Nothing else of the format is read.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/types.h"
#include "base/workers.h"
#include "formats/face_table.h"

namespace surfproj {

// The corners of the last 3DFACE of the file: Pk = corner k. Left as they
// were when the file holds no 3DFACE.
void ReadImageQuad(const std::string& FileName, Vec3& P1, Vec3& P2, Vec3& P3, Vec3& P4);

// Empties the table and fills it from every 3DFACE of the file, in file
// order: the triangle of corners 1, 2, 3, then the one of corners 3, 4, 1,
// each only when it is not degenerate. Once the table has overflowed the
// remaining entities are passed over.
void LoadSurfaceFaces(const std::string& FileName, FaceTable& table);

// The four corners of one 3DFACE entity, in file order.
struct FaceCorners {
  Vec3 C1;
  Vec3 C2;
  Vec3 C3;
  Vec3 C4;
};

// An entity as a scan on the pool found it: its corners, and which of its
// two triangles are not degenerate.
struct ScannedEntity {
  FaceCorners Corners;
  bool First;
  bool Second;
};

// The working storage of the surface reader on a pool: two windows of the
// file's bytes of Capacity each (one is read while the other is stored),
// and room for EntitiesPerChunk entities of each of Chunks chunks.
constexpr std::size_t SurfaceChunkBytes = 16384;
constexpr int32_t SurfaceChunksPerThread = 4;
constexpr int32_t MaxSurfaceChunks = 512;
constexpr int32_t EntitiesPerChunk = 384;
struct SurfaceWindow {
  std::unique_ptr<unsigned char[]> Bytes;
  std::size_t Capacity = 0;
  std::unique_ptr<ScannedEntity[]> Entities;
  int32_t Chunks = 0;
  std::size_t ChunkBytes = SurfaceChunkBytes;  // a chunk is cut at least this long
};

// The storage for a pool of `threads` threads: SurfaceChunksPerThread chunks
// per thread (at most MaxSurfaceChunks), windows of chunkBytes per chunk and
// at least 2 x InputBufferSize. A test may ask for other sizes (a capacity of
// at least 2 x InputBufferSize). False, and no storage, when it cannot be
// had.
bool AllocateSurfaceWindow(SurfaceWindow& window, int32_t threads, std::size_t capacity = 0,
                           std::size_t chunkBytes = SurfaceChunkBytes);

// LoadSurfaceFaces with the pool's threads: the same table, the same error at
// the same point of the file. This thread reads the file into the windows,
// with the reads of the reader above. In each window the entities are found
// and counted on all threads from guessed line starts, checked in file order
// against where the entity before really ends (a guess that does not hold is
// scanned again from there), then stored at their places in the table on
// all threads while this thread reads the next window. An entity longer than
// a window, and a surface from standard input, are read as LoadSurfaceFaces
// reads them.
void LoadSurfaceFaces(const std::string& FileName, FaceTable& table, WorkerPool& pool, SurfaceWindow& window);

// Calls visit with the corners of every 3DFACE of the file, in file order;
// once it returns false the remaining entities are passed over unread.
void VisitFaceCorners(const std::string& FileName, const std::function<bool(const FaceCorners&)>& visit);

}  // namespace surfproj
