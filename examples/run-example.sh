#!/usr/bin/env bash
# Runs surfproj on one scene of examples/ (vault unless named):
#   examples/run-example.sh [EXE [SCENE]]
# The scene is copied into the build folder, as example-SCENE/, so that the
# example's own files stay untouched; the parameter file names its files
# relative to the folder it is run in.
set -euo pipefail
exe=${1:-build/surfproj}
scene=${2:-vault}
here=$(cd "$(dirname "$0")" && pwd)
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
work=$(dirname "$exe")/example-$scene
rm -rf "$work"
mkdir -p "$work"
cp "$here/$scene"/*.dxf "$here/$scene"/source.ppm "$here/$scene"/params.txt "$work"/
cd "$work"
# The answer to the prompt, then an Enter for every pause.
printf 'params.txt\n\n\n\n\n\n\n' | "$exe"
echo
echo "Output image: $work/output.ppm"
