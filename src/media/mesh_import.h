// The general importer (assimp), for the formats that have no reader of
// their own. It runs in a child process, so that whatever it does on a
// malformed file (a crash, a loop without end, memory without bound)
// becomes one line.
//
// The child is forked by a helper process that the library starts when it
// is loaded, before the program runs any thread of its own: forking the
// program later, once the ray library's or the tests' threads run, would
// leave the child with locks that no thread will ever release. The helper
// stays single-threaded, so that each import forks a clean copy of it; the
// program sends it the file's name and a temporary file (memfd) for the
// result, and gets back how the child ended.
#pragma once

#include <cstdint>
#include <string>

#include "media/mesh.h"

namespace surfproj {

struct ImportLimits {
  double Seconds = 0;              // the wall-clock time an import may take
  uint64_t AddressSpaceBytes = 0;  // the address space it may add to the helper's
};

// For a file of `bytes` bytes: 30 s plus 1 s for every 4 MB; 1 GiB plus 64
// times the file.
ImportLimits ImportLimitsFor(uint64_t bytes);

// True when the name's extension is one that the importer reads.
bool ImporterReads(const std::string& path);

// The importer itself (media/mesh_importer.cpp, a part of its own in the
// designer's module: designer_module/parts.h), in this process: the file's
// triangles added to `mesh`, or false with the importer's message.
bool ImportWithImporter(const std::string& path, Mesh& mesh, std::string& error);

// Makes the importer ready to run before a child is forked (where it is a
// part, the part is loaded then, once, in the helper).
void PrepareImporter();

// The importer's reading of the file in a child process, within the
// limits. DesignError "PATH: cannot read the mesh: CAUSE" when the importer
// refuses the file, "PATH: the mesh importer failed: CAUSE" when it
// crashes ("killed by signal 11 (SIGSEGV)"), runs out of time ("took
// longer than 30 s") or memory ("ran out of memory (1024 MB)"), and when
// it cannot be run.
Mesh ImportMeshInChild(const std::string& path, const ImportLimits& limits);

}  // namespace surfproj
