// convert-mesh: a mesh in any format that is read, written as the DXF
// 3DFACE entities that the dialogue reads.
#include <cstdio>
#include <string>
#include <vector>

#include "designer/convert_mesh.h"
#include "designer_module/design.h"
#include "designer_module/design_support.h"
#include "media/design_error.h"
#include "media/picture_file.h"

namespace surfproj {

int RunConvertMesh(const DesignOptions& options) {
  const MeshConversion dxf =
      ConvertMeshToDxf(options.MeshIn, options.MeshOut, options.MaxFaces, options.Placement);
  for (const std::string& note : dxf.Notes) std::fprintf(stderr, "surfproj: note: %s\n", note.c_str());
  Warnings warned;
  Warn(dxf.Warned, warned);
  WriteFileSafely(options.MeshOut, std::vector<uint8_t>(dxf.Text.begin(), dxf.Text.end()));
  std::fprintf(stderr, "%s: %lld faces from %s\n", ShownName(options.MeshOut).c_str(),
               static_cast<long long>(dxf.Faces), ShownName(options.MeshIn).c_str());
  return 0;
}

}  // namespace surfproj
