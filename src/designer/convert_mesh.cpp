// A mesh in any format that is read, as the DXF 3DFACE entities that the
// dialogue reads.
#include <cmath>
#include <string>

#include "designer/build_rig.h"
#include "designer/convert_mesh.h"
#include "media/design_error.h"
#include "media/dxf_mesh.h"
#include "media/file_name.h"
#include "media/picture_file.h"

namespace surfproj {

MeshConversion ConvertMeshToDxf(const std::string& in, const std::string& out, int64_t maxFaces,
                                const ConversionPlacement& placement) {
  if (!placement.Up.empty() && placement.Up != "z" && placement.Up != "y") {
    throw DesignError("--up: must be z or y, not \"" + ShownName(placement.Up) + "\"");
  }
  if (!(placement.Scale > 0) || !std::isfinite(placement.Scale)) {
    throw DesignError("--scale: must be a finite number more than 0 (0.001 for a mesh in millimetres)");
  }
  if (BaseName(out).size() <= 4 || LowerExtension(out) != ".dxf") {
    throw DesignError(ShownName(out) + ": the output's name must end in .dxf");
  }
  CheckOutputFolder(out);
  if (SameFile(in, out)) throw DesignError(ShownName(out) + ": the output is the input: it is not replaced");

  MeshConversion conversion;
  Mesh mesh = ReadMeshNotingDrops(in, conversion.Warned);
  MeshPlacement placed;
  placed.Scale = placement.Scale;
  placed.Up = placement.Up == "y" ? MeshUp::Y : MeshUp::Z;
  if (placement.Up.empty() && DeclaresYUp(in)) {
    placed.Up = MeshUp::Y;
    conversion.Notes.push_back(YUpNote(in, "--up z"));
  }
  PlaceMesh(mesh, placed);
  if (TriangleCount(mesh) == 0) {
    throw DesignError(ShownName(in) + ": the scaled mesh has no triangle left within 1e18");
  }
  const auto triangles = static_cast<int64_t>(TriangleCount(mesh));
  if (triangles > maxFaces) {
    throw DesignError(ShownName(in) + ": the mesh has " + std::to_string(triangles) +
                      " triangles, more than " + std::to_string(maxFaces) +
                      (maxFaces == DialogueFaces ? " (the dialogue reads at most 50000 faces)" : "") +
                      "; --max-faces " + std::to_string(triangles) + " writes them all");
  }
  DxfFaces dxf = DxfOfMesh(mesh);
  if (dxf.Faces == 0) {
    throw DesignError(
        ShownName(in) +
        ": every triangle of the mesh is degenerate as the dialogue reads it: nothing to write");
  }
  if (dxf.Degenerate > 0) {
    conversion.Warned.push_back(ShownName(in) + ": " + std::to_string(dxf.Degenerate) +
                                " triangles left out, degenerate as the dialogue reads them (no area)");
  }
  if (dxf.Faces > DialogueFaces) {
    conversion.Warned.push_back(ShownName(out) + ": " + std::to_string(dxf.Faces) +
                                " faces; the dialogue reads only the first " + std::to_string(DialogueFaces) +
                                " of them");
  }
  conversion.Text = std::move(dxf.Text);
  conversion.Faces = dxf.Faces;
  return conversion;
}

}  // namespace surfproj
