#!/usr/bin/env bash
# The warp-map gallery: the dome's maps in every format (into
# dome-maps-maps/, not kept in the repository), a short generated video
# played through the raw pipe, a strip of its frames before and after, and
# one warped frame thrown back on the dome by render, which gives the frame
# undistorted to the viewer. Needs ffmpeg.
#   examples/designer/warpmap/make-gallery.sh [build/surfproj]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
surfproj=$(realpath "${1:-$here/../../../build/surfproj}")
cd "$here"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$surfproj" warpmap dome-maps.toml --format ffmpeg,pfm,mpcdi,bourke,stmap --quiet
maps=dome-maps-maps

# 60 frames of a test pattern with a moving ball, 320 x 240, lossless.
ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 60 -c:v ffv1 "$work/show.mkv"
ffmpeg -v error -i "$work/show.mkv" -f rawvideo -pix_fmt rgb24 - |
  "$surfproj" apply "$maps" --raw 320x240 - - |
  ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 320x240 -r 30 -i - -c:v ffv1 "$work/played.mkv"

# Frames 0, 20, 40 and 59: the content above, what the projector throws below.
strip() {
  ffmpeg -v error -y -i "$1" -vf "select='eq(n\,0)+eq(n\,20)+eq(n\,40)+eq(n\,59)',tile=4x1:padding=4" \
    -frames:v 1 -fps_mode passthrough "$2"
}
strip "$work/show.mkv" "$work/content.png"
strip "$work/played.mkv" "$work/played.png"
ffmpeg -v error -y -i "$work/content.png" -i "$work/played.png" -filter_complex vstack=inputs=2 strip.png

# The warped frame 20 in the projector, seen by the viewer.
ffmpeg -v error -y -i "$work/played.mkv" -vf "select='eq(n\,20)'" -frames:v 1 -fps_mode passthrough frame20.png
sed -e 's|^look_at = \[-0.4|image = "frame20.png"\nlook_at = [-0.4|' -e '/^samples/d' dome-maps.toml > "$work/seen.toml"
sed -i -e "s|\"\.\./dome/|\"$here/../dome/|" -e "s|\"frame20.png\"|\"$here/frame20.png\"|" "$work/seen.toml"
printf 'file = "%s/seen20.png"\nsamples = 4\n' "$here" >> "$work/seen.toml"
"$surfproj" render "$work/seen.toml" --quiet

# The ST map, to look at (red u, green v from the bottom, blue the weight).
cp "$maps/p1-stmap.png" stmap.png
