#!/usr/bin/env bash
# Regenerates the files under tests/fixtures/designer/ that real tools write:
# pictures by ImageMagick and netpbm (PNG 8 and 16 bit, grey, grey with
# alpha, colour with alpha, JPEG, BMP, TGA, PGM raw 16 bit, PPM plain) and
# meshes by Python meshio (STL text and binary, OBJ, PLY text and binary,
# OFF). The tests read only the committed files; this script is needed only
# to make them anew.
#
# Needs the Debian packages imagemagick, netpbm and python3-meshio:
#   apt-get install imagemagick netpbm python3-meshio
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/fixtures/designer
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert

# The test picture: 4 x 3 pixels, no two alike, so that a turn or a mirror
# shows. Row by row from the top: red, green, blue, white / black, grey 128,
# yellow, cyan / magenta, (10, 20, 30), (200, 100, 50), (255, 128, 0).
cat > "$work/picture.ppm" <<'PPM'
P3
4 3
255
255 0 0  0 255 0  0 0 255  255 255 255
0 0 0  128 128 128  255 255 0  0 255 255
255 0 255  10 20 30  200 100 50  255 128 0
PPM
$convert "$work/picture.ppm" -depth 8 "PNG24:$out/picture8.png"
$convert "$work/picture.ppm" -depth 16 "PNG48:$out/picture16.png"
$convert "$work/picture.ppm" -quality 100 -sampling-factor 1x1 "$out/picture.jpg"
$convert "$work/picture.ppm" "BMP3:$out/picture.bmp"
# netpbm writes the TGA: rows from the bottom, as its header says.
ppmtotga -rgb -norle "$work/picture.ppm" > "$out/picture.tga"
pnmtoplainpnm "$work/picture.ppm" > "$out/picture_plain.ppm"
$convert "$work/picture.ppm" -colorspace Gray -depth 8 -define png:color-type=0 "$out/grey8.png"
$convert "$work/picture.ppm" -colorspace Gray -depth 16 "$out/grey16.pgm"
# Alpha: the left half opaque, the right half fully transparent.
$convert "$work/picture.ppm" -alpha set -channel A -fx "i < 2 ? 1 : 0" +channel "PNG32:$out/alpha.png"
$convert "$work/picture.ppm" -colorspace Gray -alpha set -channel A -fx "i < 2 ? 1 : 0" +channel \
  -define png:color-type=4 "$out/grey_alpha.png"

# Meshes: a 2 x 1 rectangle at z = 0 made of two triangles, and a unit
# tetrahedron, each in every format meshio writes that the importer reads.
/usr/bin/python3 - "$out" <<'PY'
import sys
import meshio
import numpy as np

out = sys.argv[1]
points = np.array([[0.0, 0.0, 0.0], [2.0, 0.0, 0.0], [2.0, 1.0, 0.0], [0.0, 1.0, 0.0],
                   [0.0, 0.0, 1.0]])
cells = [("triangle", np.array([[0, 1, 2], [0, 2, 3], [0, 1, 4], [1, 2, 4]]))]
mesh = meshio.Mesh(points, cells)
meshio.write(f"{out}/shape_text.stl", mesh, file_format="stl", binary=False)
meshio.write(f"{out}/shape_binary.stl", mesh, file_format="stl", binary=True)
meshio.write(f"{out}/shape.obj", mesh, file_format="obj")
meshio.write(f"{out}/shape_text.ply", mesh, file_format="ply", binary=False)
meshio.write(f"{out}/shape_binary.ply", mesh, file_format="ply", binary=True)
meshio.write(f"{out}/shape.off", mesh, file_format="off")
PY
ls "$out"
