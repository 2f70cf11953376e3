// The coarse stand-in of a large surface that the page draws while its
// view moves (the full mesh once it rests): the surface simplified by edge
// collapses to a set number of triangles, whose corners are vertices of the
// surface, so that they lie on it. The page's frame rate while orbiting is
// bound by the triangles it draws, and a stand-in of tens of thousands
// holds it where a mesh of a million cannot.
#pragma once

#include <cstddef>

#include "media/mesh.h"

namespace surfproj {

struct StandInOptions {
  std::size_t Above = 65536;      // a surface of more triangles than this gets a stand-in
  std::size_t Triangles = 24576;  // about as many as this, at most
};

// Whether the surface gets a stand-in.
bool WantsStandIn(const Mesh& surface, const StandInOptions& options);

// The surface simplified to at most `triangles` triangles (all of them
// when it has no more), with the vertices they use in the order the
// surface first uses them; vertices at the same point count as one.
// Edge collapses, which keep the surface's shape, where they reach the
// count; a clustering of the vertices, which may merge what the collapses
// keep apart, takes it the rest of the way.
Mesh StandInMesh(const Mesh& surface, std::size_t triangles);

}  // namespace surfproj
