#!/usr/bin/env bash
# Regenerates the meshes and source pictures of the designer's gallery: the
# meshes by Python meshio (a barrel vault as OBJ, a room corner with a
# column as PLY, a dome as binary STL), the pictures by ImageMagick. The
# gallery's scenes read only the committed files; this script is needed only
# to make them anew. Needs imagemagick, python3-meshio and python3-pil.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

/usr/bin/python3 - <<'PY'
import math
import meshio
import numpy as np

from scene_meshes import grid, merge

# A barrel vault: radius 3 over a nave 12 long (y from 0 to 12), springing
# at height 3, with its two side walls down to the floor.
r = 3.0
vault = grid(lambda u, v: (-r * math.cos(math.pi * u), 12 * v, 3 + r * math.sin(math.pi * u)), 64, 16)
left = grid(lambda u, v: (-r, 12 * v, 3 * u), 4, 16)
right = grid(lambda u, v: (r, 12 * v, 3 * u), 4, 16)
meshio.write("vault/vault.obj", merge([vault, left, right]), file_format="obj")

# A room corner: two walls 6 wide and 4 high meeting at the origin, the
# floor, and a square column 0.5 wide standing in front of the corner.
walls = [
    grid(lambda u, v: (6 * u, 0, 4 * v), 12, 8),
    grid(lambda u, v: (0, 6 * u, 4 * v), 12, 8),
    grid(lambda u, v: (6 * u, 6 * v, 0), 12, 12),
]
cx, cy, h = 1.8, 1.6, 0.25
column = [
    grid(lambda u, v: (cx - h + 2 * h * u, cy - h, 4 * v), 2, 8),
    grid(lambda u, v: (cx - h + 2 * h * u, cy + h, 4 * v), 2, 8),
    grid(lambda u, v: (cx - h, cy - h + 2 * h * u, 4 * v), 2, 8),
    grid(lambda u, v: (cx + h, cy - h + 2 * h * u, 4 * v), 2, 8),
]
meshio.write("corner/corner.ply", merge(walls + column), file_format="ply", binary=True)

# A dome: a hemisphere of radius 5 on the floor, seen from inside.
R = 5.0
dome = grid(lambda u, v: (R * math.cos(2 * math.pi * u) * math.cos(math.pi / 2 * v),
                          R * math.sin(2 * math.pi * u) * math.cos(math.pi / 2 * v),
                          R * math.sin(math.pi / 2 * v)), 96, 32)
meshio.write("dome/dome.stl", merge([dome]), file_format="stl", binary=True)
PY

# The source pictures: a title over a grid, so that a turn, a mirror or a
# stretch shows at a glance.
picture() {
  $convert -size "$1" "$2" \
    -stroke 'rgba(255,255,255,0.5)' -strokewidth 3 \
    -draw "path 'M 0,0 L $3'" \
    -fill none -draw "$4" \
    -stroke none -fill white -font "$font" -pointsize "$5" -gravity north -annotate +0+30 "$6" \
    -fill yellow -gravity southwest -pointsize "$((${5} / 2))" -annotate +24+18 "bottom left" \
    -fill '#ff6060' -gravity northwest -annotate +24+18 "1" "$7"
}
picture 800x600 gradient:'#1e3c72-#2a5298' "800,600" "rectangle 40,120 760,560" 90 "Vault" vault/picture.png
picture 800x600 gradient:'#603813-#b29f94' "800,600" "circle 400,330 400,560" 90 "Corner" corner/picture.png
# The dome's target: what the viewer must see, with a grid of circles.
$convert -size 800x600 gradient:'#0f2027-#2c5364' \
  -fill none -stroke '#ffd700' -strokewidth 6 \
  -draw "circle 400,300 400,80" -draw "circle 400,300 400,180" \
  -draw "line 0,300 800,300" -draw "line 400,0 400,600" \
  -stroke none -fill white -font "$font" -pointsize 80 -gravity north -annotate +0+20 "Dome" \
  -fill yellow -gravity southwest -pointsize 40 -annotate +24+18 "bottom left" dome/target.png

# The scenes of several projectors: a dome lit by three, a long vault by
# two. Their meshes by meshio, their pictures by Pillow: each projector's
# own picture is a grid in a hue of its own with its name, so that where the
# pictures overlap the hues add up; the viewer's target is what the viewer
# must see once the projectors blend. Needs python3-pil too.
/usr/bin/python3 - <<'PY'
import math
import meshio
import numpy as np
from PIL import Image, ImageDraw, ImageFont

from scene_meshes import grid, merge

# The dome of radius 5 again, as binary PLY.
R = 5.0
dome = grid(lambda u, v: (R * math.cos(2 * math.pi * u) * math.cos(math.pi / 2 * v),
                          R * math.sin(2 * math.pi * u) * math.cos(math.pi / 2 * v),
                          R * math.sin(math.pi / 2 * v)), 96, 32)
meshio.write("dome3/dome3.ply", merge([dome]), file_format="ply", binary=True)

# A long barrel vault: radius 3 over a nave 24 long, with its side walls.
r = 3.0
vault = grid(lambda u, v: (-r * math.cos(math.pi * u), 24 * v, 3 + r * math.sin(math.pi * u)), 48, 32)
left = grid(lambda u, v: (-r, 24 * v, 3 * u), 3, 32)
right = grid(lambda u, v: (r, 24 * v, 3 * u), 3, 32)
meshio.write("vault2/vault2.obj", merge([vault, left, right]), file_format="obj")

font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

def projector_picture(path, name, hue):
    """A grid on a dark ground in the hue, the name in the middle, "1" at the top left."""
    picture = Image.new("RGB", (800, 600), tuple(c // 5 for c in hue))
    draw = ImageDraw.Draw(picture)
    for x in range(0, 801, 80):
        draw.line([(x, 0), (x, 600)], fill=hue, width=4)
    for y in range(0, 601, 75):
        draw.line([(0, y), (800, y)], fill=hue, width=4)
    draw.text((400, 300), name, font=ImageFont.truetype(font, 130), fill=(255, 255, 255), anchor="mm")
    draw.text((24, 18), "1", font=ImageFont.truetype(font, 60), fill=(255, 96, 96))
    draw.text((24, 582), "bottom left", font=ImageFont.truetype(font, 40), fill=(255, 255, 0), anchor="ld")
    picture.save(path)

def target(path, title):
    """A smooth gradient with circles and a cross: what the viewer must see."""
    picture = Image.new("RGB", (800, 600))
    draw = ImageDraw.Draw(picture)
    for y in range(600):
        t = y / 599
        draw.line([(0, y), (800, y)], fill=(round(15 + 29 * t), round(32 + 51 * t), round(39 + 61 * t)))
    for radius in (220, 120):
        draw.ellipse([400 - radius, 300 - radius, 400 + radius, 300 + radius], outline=(255, 215, 0), width=6)
    draw.line([(0, 300), (800, 300)], fill=(255, 215, 0), width=6)
    draw.line([(400, 0), (400, 600)], fill=(255, 215, 0), width=6)
    draw.text((400, 20), title, font=ImageFont.truetype(font, 80), fill=(255, 255, 255), anchor="mt")
    draw.text((24, 582), "bottom left", font=ImageFont.truetype(font, 40), fill=(255, 255, 0), anchor="ld")
    picture.save(path)

# The hues are the preview's colours of the first three projectors.
orange, magenta, green = (255, 158, 41), (255, 92, 199), (107, 235, 77)
projector_picture("dome3/left.png", "left", orange)
projector_picture("dome3/middle.png", "middle", magenta)
projector_picture("dome3/right.png", "right", green)
target("dome3/target.png", "Dome")
projector_picture("vault2/near.png", "near", orange)
projector_picture("vault2/far.png", "far", magenta)
target("vault2/target.png", "Vault")
PY

# The fulldome scene: the tilted dome and its master frame (Python alone).
(cd fulldome && /usr/bin/python3 make-fulldome.py)
