// The general importer in its child process: its crash, hang or hunger for
// memory becomes one line, its refusal is told in its own words, and it
// works as well from a process whose other threads run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/design_error.h"
#include "media/mesh.h"
#include "media/mesh_import.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif

const std::string Corpus = std::string(SURFPROJ_FIXTURES) + "/designer/meshes/";

std::string ImportError(const std::string& path, const ImportLimits& limits) {
  try {
    ImportMeshInChild(path, limits);
  } catch (const DesignError& error) {
    return error.what();
  }
  return "(read)";
}

std::string ReadError(const std::string& path) {
  try {
    ReadMesh(path);
  } catch (const DesignError& error) {
    return error.what();
  }
  return "(read)";
}

const ImportLimits Generous{30, 1ULL << 30};

TEST(ImporterInAChild, ACrashIsOneLine) {
  const ScratchFolder scratch;
  // A binary PLY cut short: the importer reads past its end.
  std::ifstream in(Corpus + "meshio_triangles_binary.ply", std::ios::binary);
  std::string bytes(1000, '\0');
  in.read(bytes.data(), 1000);
  const std::string cut = scratch.Write("cut.ply", bytes);
  const std::string error = ImportError(cut, Generous);
  if (AddressSanitizer) {
    // The sanitizer build's child reports the fault itself, then aborts or
    // exits, as its options say.
    EXPECT_EQ(error.substr(0, cut.size() + 28), cut + ": the mesh importer failed: ");
  } else {
    EXPECT_EQ(error, cut + ": the mesh importer failed: killed by signal 11 (SIGSEGV)");
  }
  // A 3MF of garbage relations: the importer's assertion aborts.
  const std::string rels = Corpus + "garbage_rels.3mf";
  EXPECT_EQ(ReadError(rels), rels + ": the mesh importer failed: killed by signal 6 (SIGABRT)");
}

TEST(ImporterInAChild, AHangIsEndedAtTheTimeLimit) {
  const ScratchFolder scratch;
  // Opening a FIFO that no one writes waits for ever.
  const std::string fifo = scratch / "endless.dae";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ImportError(fifo, ImportLimits{0.2, 1ULL << 30}),
            fifo + ": the mesh importer failed: took longer than 1 s");
}

TEST(ImporterInAChild, RunningOutOfMemoryIsOneLine) {
  const ScratchFolder scratch;
  // A PLY header of 300 million vertices: the importer allocates for them
  // before it finds that the file holds none.
  const std::string ply = scratch.Write(
      "huge.ply",
      "ply\nformat binary_little_endian 1.0\nelement vertex 300000000\nproperty float x\nproperty float y\n"
      "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n");
  const std::string error = ImportError(ply, ImportLimits{30, 64ULL << 20});
  if (AddressSanitizer) {
    // The sanitizer's allocator reports the failure itself and ends the child.
    EXPECT_EQ(error.substr(0, ply.size() + 28), ply + ": the mesh importer failed: ");
  } else {
    EXPECT_EQ(error, ply + ": the mesh importer failed: ran out of memory (64 MB)");
  }
  // Within the limits a mesh reads.
  EXPECT_GT(TriangleCount(ImportMeshInChild(Corpus + "assimp.dae", Generous)), 0u);
}

TEST(ImporterInAChild, ARefusalIsTheImportersMessage) {
  const ScratchFolder scratch;
  const std::string dae = scratch.Write("broken.dae", "<?xml version=\"1.0\"?><COLLADA><libra");
  const std::string error = ImportError(dae, Generous);
  EXPECT_EQ(error.substr(0, dae.size() + 24), dae + ": cannot read the mesh: ");
  EXPECT_GT(error.size(), dae.size() + 24);
}

TEST(ImporterInAChild, WorksWhileOtherThreadsRun) {
  const std::string dae = Corpus + "placed.dae";
  const Mesh expected = ImportMeshInProcess(dae);
  std::atomic<bool> stop{false};
  std::atomic<long> sink{0};
  std::vector<std::thread> busy;
  for (int t = 0; t < 4; ++t) {
    busy.emplace_back([&stop, &sink] {
      // Allocations on every thread, as the ray library's would be.
      while (!stop) {
        std::vector<char> block(4096, 1);
        sink += block[4095];
      }
    });
  }
  std::vector<std::thread> readers;
  std::vector<Mesh> meshes(4);
  for (int t = 0; t < 4; ++t) readers.emplace_back([&, t] { meshes[t] = ReadMesh(dae); });
  for (std::thread& t : readers) t.join();
  stop = true;
  for (std::thread& t : busy) t.join();
  for (const Mesh& mesh : meshes) {
    EXPECT_EQ(mesh.Vertices, expected.Vertices);
    EXPECT_EQ(mesh.Triangles, expected.Triangles);
  }
}

}  // namespace

}  // namespace surfproj
