// convert-mesh: a mesh in any format that is read, written as the DXF
// 3DFACE entities that the dialogue reads.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "designer_module/design.h"
#include "designer_module/design_support.h"
#include "media/dxf_mesh.h"
#include "media/design_error.h"
#include "media/mesh.h"
#include "media/picture_file.h"

namespace surfproj {

namespace {

bool EndsInDxf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() < 5) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dxf";
}

}  // namespace

int RunConvertMesh(const DesignOptions& options) {
  const std::string& in = options.MeshIn;
  const std::string& out = options.MeshOut;
  if (!EndsInDxf(out)) throw DesignError(out + ": the output's name must end in .dxf");
  CheckOutputFolder(out);
  if (SameFile(in, out)) throw DesignError(out + ": the output is the input: it is not replaced");

  std::vector<std::string> warnings;
  const Mesh mesh = ReadMeshWarningOfDrops(in, warnings);
  const auto triangles = static_cast<int64_t>(TriangleCount(mesh));
  if (triangles > options.MaxFaces) {
    throw DesignError(in + ": the mesh has " + std::to_string(triangles) + " triangles, more than " +
                     std::to_string(options.MaxFaces) +
                     (options.MaxFaces == DialogueFaces ? " (the dialogue reads at most 50000 faces)" : "") +
                     "; --max-faces " + std::to_string(triangles) + " writes them all");
  }
  const DxfFaces dxf = DxfOfMesh(mesh);
  if (dxf.Faces == 0) {
    throw DesignError(in +
                     ": every triangle of the mesh is degenerate as the dialogue reads it: nothing to write");
  }
  if (dxf.Degenerate > 0) {
    Warn(in + ": " + std::to_string(dxf.Degenerate) +
             " triangles left out, degenerate as the dialogue reads them (no area)",
         warnings);
  }
  if (dxf.Faces > DialogueFaces) {
    Warn(out + ": " + std::to_string(dxf.Faces) + " faces; the dialogue reads only the first " +
             std::to_string(DialogueFaces) + " of them",
         warnings);
  }
  WriteFileSafely(out, std::vector<uint8_t>(dxf.Text.begin(), dxf.Text.end()));
  std::fprintf(stderr, "%s: %lld faces from %s\n", out.c_str(), static_cast<long long>(dxf.Faces),
               in.c_str());
  return 0;
}

}  // namespace surfproj
