#!/usr/bin/env bash
# Regenerates the gallery: runs surfproj on every scene of examples/ and
# writes the two PNG previews beside the scene's files: source.png (the
# source image, each pixel drawn 4 x 4) and output.png (the output at its own
# size). With --inputs it first rewrites each scene's input files from its
# preset of surfproj-scenegen, which writes them byte for byte the same on
# every machine.
#
# usage: examples/make-previews.sh [--inputs] [--build DIR] [SCENE ...]
#
# DIR is the build folder holding surfproj and tools/surfproj-scenegen
# (default: build); SCENE is vault, corner, wavy or dome (default: all). Needs
# netpbm (pamenlarge, pnmtopng) or ImageMagick (convert); a run that stops,
# reports an error or misses the surface fails the script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build"
inputs=no
wanted=()
while [ $# -gt 0 ]; do
  case "$1" in
    --inputs) inputs=yes ;;
    --build) build=$2; shift ;;
    -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "make-previews.sh: unknown option $1" >&2; exit 2 ;;
    *) wanted+=("$1") ;;
  esac
  shift
done
build=$(cd "$build" && pwd)

# Folder, scene preset and surface size of every scene of the gallery.
scenes=(
  "vault  vault-view  400"
  "corner corner-view 400"
  "wavy   wavy-view   400"
  "dome   dome-view   700"
)

if command -v pnmtopng >/dev/null && command -v pamenlarge >/dev/null; then
  to_png() { pnmtopng -compression 9 <"$1" >"$2"; }
  enlarged_png() { pamenlarge 4 "$1" | pnmtopng -compression 9 >"$2"; }
elif command -v convert >/dev/null; then
  # -strip leaves out the time stamps, so that the same image gives the same file.
  to_png() { convert "$1" -strip "$2"; }
  enlarged_png() { convert "$1" -scale 400% -strip "$2"; }
else
  echo "make-previews.sh: needs netpbm or ImageMagick (apt-get install netpbm)" >&2
  exit 2
fi

known=" "
for entry in "${scenes[@]}"; do
  read -r name _ _ <<<"$entry"
  known+="$name "
done
for name in "${wanted[@]}"; do
  case "$known" in
    *" $name "*) ;;
    *) echo "make-previews.sh: no scene $name (scenes:$known)" >&2; exit 2 ;;
  esac
done

for entry in "${scenes[@]}"; do
  read -r name preset faces <<<"$entry"
  if [ ${#wanted[@]} -gt 0 ] && [[ " ${wanted[*]} " != *" $name "* ]]; then continue; fi
  dir="$here/$name"
  if [ "$inputs" = yes ]; then
    mkdir -p "$dir"
    "$build/tools/surfproj-scenegen" scene --name "$preset" --dir "$dir" --faces "$faces" >/dev/null
  fi
  log=$(mktemp)
  status=0
  "$here/run-example.sh" "$build/surfproj" "$name" >"$log" || status=$?
  if [ "$status" -ne 0 ] || grep -q "ERRORE" "$log"; then
    cat "$log" >&2
    rm -f "$log"
    echo "make-previews.sh: the run of $name failed (exit code $status)" >&2
    exit 1
  fi
  rm -f "$log"
  output="$build/example-$name/output.ppm"
  to_png "$output" "$dir/output.png"
  enlarged_png "$dir/source.ppm" "$dir/source.png"
  size=$(grep -av '^#' "$output" | sed -n '2p' | tr ' ' x)
  echo "$name: output $size pixels, previews in examples/$name/"
done
