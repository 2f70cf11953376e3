#!/usr/bin/env bash
# The warp-map gallery: the dome's maps in every format (into maps/, not
# kept in the repository), a short generated video played through the raw
# pipe with a strip of its frames before and after (strip.png), its frame 20
# (content20.png) warped by apply (frame20.png) and thrown back on the dome
# by render (seen20.png), which gives the frame undistorted to the viewer,
# and the ST map (p1-stmap.png). Needs ffmpeg.
#   examples/designer/warpmap/make-gallery.sh [build/surfproj]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
surfproj=$(realpath "${1:-$here/../../../build/surfproj}")
cd "$here"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$surfproj" warpmap dome-maps.toml -o maps --format ffmpeg,pfm,mpcdi,bourke,stmap --quiet
cp maps/p1-stmap.png p1-stmap.png

# 60 frames of a test pattern, 320 x 240, lossless, through the pipe.
ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 60 -c:v ffv1 "$work/show.mkv"
ffmpeg -v error -i "$work/show.mkv" -f rawvideo -pix_fmt rgb24 - |
  "$surfproj" apply maps --raw 320x240 - - |
  ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 320x240 -r 30 -i - -c:v ffv1 "$work/played.mkv"

# Frames 0, 20, 40 and 59: the content above, what the projector throws below.
strip() {
  ffmpeg -v error -y -i "$1" -vf "select='eq(n\,0)+eq(n\,20)+eq(n\,40)+eq(n\,59)',tile=4x1:padding=4" \
    -frames:v 1 -fps_mode passthrough "$2"
}
strip "$work/show.mkv" "$work/content.png"
strip "$work/played.mkv" "$work/played.png"
ffmpeg -v error -y -i "$work/content.png" -i "$work/played.png" -filter_complex vstack=inputs=2 strip.png

# Frame 20 alone, as the gallery's test remakes it.
ffmpeg -v error -y -i "$work/show.mkv" -vf "select='eq(n\,20)'" -frames:v 1 -fps_mode passthrough content20.png
"$surfproj" apply maps/p1.pfm content20.png frame20.png
"$surfproj" render seen20.toml --quiet
