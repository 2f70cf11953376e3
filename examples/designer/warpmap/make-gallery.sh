#!/usr/bin/env bash
# The warp-map gallery: the maps of the dome's three projectors in every
# format (into maps/, not kept in the repository), a short generated video
# played through the raw pipe for each projector with a strip of its frames
# (strip.png: the content above, what each projector throws below), its
# frame 20 (content20.png) warped by apply for each projector
# (frame20-NAME.png) and thrown back on the dome by render (seen20.png),
# which gives the frame undistorted to the viewer, and the left projector's
# ST map (left-stmap.png). Then the show on projectors with a black of their
# own: the pattern on a black ground (show20.png, its frame 20), the frames
# through the maps with the black lifted (strip-lift.png), and frame 20
# thrown back on the dome with the lift (seen20-lift.png) and without it
# (seen20-black.png), where the overlaps are brighter in the dark. Needs
# ffmpeg.
#   examples/designer/warpmap/make-gallery.sh [build/surfproj]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
surfproj=$(realpath "${1:-$here/../../../build/surfproj}")
cd "$here"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$surfproj" warpmap dome-maps.toml -o maps --format ffmpeg,pfm,mpcdi,bourke,stmap --quiet
cp maps/left-stmap.png left-stmap.png

# 60 frames of a test pattern, 320 x 240, lossless, through the pipe.
ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 60 -c:v ffv1 "$work/show.mkv"
for name in left middle right; do
  ffmpeg -v error -i "$work/show.mkv" -f rawvideo -pix_fmt rgb24 - |
    "$surfproj" apply maps --projector "$name" --raw 320x240 - - |
    ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 320x240 -r 30 -i - -c:v ffv1 "$work/$name.mkv"
done

# Frames 0, 20, 40 and 59: the content, then what each projector throws.
strip() {
  ffmpeg -v error -y -i "$1" -vf "select='eq(n\,0)+eq(n\,20)+eq(n\,40)+eq(n\,59)',tile=4x1:padding=4" \
    -frames:v 1 -fps_mode passthrough "$2"
}
strip "$work/show.mkv" "$work/content.png"
for name in left middle right; do strip "$work/$name.mkv" "$work/$name.png"; done
ffmpeg -v error -y -i "$work/content.png" -i "$work/left.png" -i "$work/middle.png" -i "$work/right.png" \
  -filter_complex vstack=inputs=4 strip.png

# Frame 20 alone, as the gallery's test remakes it.
ffmpeg -v error -y -i "$work/show.mkv" -vf "select='eq(n\,20)'" -frames:v 1 -fps_mode passthrough content20.png
for name in left middle right; do "$surfproj" apply "maps/$name.pfm" content20.png "frame20-$name.png"; done
"$surfproj" render seen20.toml --quiet

# The show on projectors of black 0.02: the pattern on a black ground, the
# maps with the black lifted and without it.
"$surfproj" warpmap dome-lift.toml -o lift --format pfm --quiet
"$surfproj" warpmap dome-black.toml -o black --format pfm --quiet
ffmpeg -v error -y -f lavfi -i "testsrc2=size=224x168:rate=30,pad=320:240:48:36:black" -frames:v 60 -c:v ffv1 \
  "$work/dark.mkv"
for name in left middle right; do
  ffmpeg -v error -i "$work/dark.mkv" -f rawvideo -pix_fmt rgb24 - |
    "$surfproj" apply lift --projector "$name" --raw 320x240 - - |
    ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 320x240 -r 30 -i - -c:v ffv1 "$work/lift-$name.mkv"
done
strip "$work/dark.mkv" "$work/dark.png"
for name in left middle right; do strip "$work/lift-$name.mkv" "$work/lift-$name.png"; done
ffmpeg -v error -y -i "$work/dark.png" -i "$work/lift-left.png" -i "$work/lift-middle.png" \
  -i "$work/lift-right.png" -filter_complex vstack=inputs=4 strip-lift.png
ffmpeg -v error -y -i "$work/dark.mkv" -vf "select='eq(n\,20)'" -frames:v 1 -fps_mode passthrough show20.png
for name in left middle right; do
  "$surfproj" apply lift --projector "$name" show20.png "lift20-$name.png"
  "$surfproj" apply black --projector "$name" show20.png "black20-$name.png"
done
"$surfproj" render seen20-lift.toml --quiet
"$surfproj" render seen20-black.toml --quiet
