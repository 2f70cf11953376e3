// The reference forms of the run's two fast stages, for surfproj_literal:
// the same program with the face search scanning the whole table in order
// and every footprint painted pixel by pixel. The tests compare its output
// with surfproj's, byte for byte.
#include "projection/face_index.h"
#include "projection/face_search.h"
#include "projection/rasteriser.h"

void BuildFaceIndex(FaceIndex& index, const FaceTable& table) {
  index.Table = &table;
  index.FaceCount = table.FaceCount;
  index.Built = false;
}

FaceHit FindFirstFace(const RunState& state, Vec3 Centre, Real dx, Real dy, Real dz) {
  return FindFirstFaceLinear(state.Surface, Centre, dx, dy, dz);
}

void PaintFootprint(RunState& state, const FootprintOutline& O, uint8_t R, uint8_t G, uint8_t B) {
  PaintFootprintLiteral(state, O, R, G, B);
}
