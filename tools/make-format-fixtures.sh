#!/usr/bin/env bash
# Regenerates the files under tests/fixtures/formats/ that real tools write:
# DXF 3DFACE files by ezdxf (R12 and R2000, with a colour and a layer on the
# faces) and plain PPM images by ImageMagick and netpbm. The tests read only
# the committed files; this script is needed only to make them anew.
#
# Needs the Debian packages python3-ezdxf, imagemagick and netpbm:
#   apt-get install python3-ezdxf imagemagick netpbm
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/fixtures/formats
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# DXF: a 4 x 3 rectangle at z = 0 and a triangle (fourth corner equal to the
# third), both on layer "10" with colour 10, so that a value line reading 10
# stands between the entity start and the real group code 10.
/usr/bin/python3 - "$out" <<'PY'
import sys
import ezdxf

out = sys.argv[1]
for version in ("R12", "R2000"):
    doc = ezdxf.new(version)
    doc.layers.add("10")
    msp = doc.modelspace()
    attribs = {"layer": "10", "color": 10}
    msp.add_3dface([(0, 0, 0), (4, 0, 0), (4, 3, 0), (0, 3, 0)], dxfattribs=attribs)
    msp.add_3dface([(0, 0, 1.5), (1, 0, 1.5), (1, 1, 2.25), (1, 1, 2.25)], dxfattribs=attribs)
    doc.saveas(f"{out}/ezdxf_{version.lower()}.dxf")
PY

# PPM sources, written by hand; the tools read them and write the fixtures.
printf 'P3\n3 2\n255\n255 0 0 0 255 0 0 0 255\n7 77 177 200 100 50 1 2 3\n' >"$work/rgb8.ppm"
printf 'P3\n# made by hand\n3 2\n255\n255 0 0 0 255 0 0 0 255\n7 77 177 200 100 50 1 2 3\n' >"$work/rgb8c.ppm"
printf 'P3\n2 2\n65535\n128 129 32767 32768 65535 0\n1 257 65534 100 200 300\n' >"$work/rgb16.ppm"

convert "$work/rgb8.ppm" -compress none "$out/imagemagick_8bit.ppm"
convert "$work/rgb8c.ppm" -compress none "$out/imagemagick_comment.ppm"
convert "$work/rgb16.ppm" -depth 16 -compress none "$out/imagemagick_16bit.ppm"
pnmtoplainpnm "$work/rgb8.ppm" >"$out/netpbm_plain.ppm"
pnmtoplainpnm "$work/rgb16.ppm" >"$out/netpbm_16bit.ppm"
# Binary images that the reader must refuse: a raw PPM (P6) and a plain PGM.
pnmtopnm "$work/rgb8.ppm" >"$out/netpbm_raw.ppm"
ppmtopgm "$work/rgb8.ppm" | pnmtoplainpnm >"$out/netpbm_plain.pgm"
