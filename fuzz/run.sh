#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds, all at once, and
# prints a summary: executions, coverage, features, corpus size and result.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# Environment:
#   FUZZ_BUILD    build folder of the fuzz targets (default build-fuzz; it is
#                 configured and built here with clang when missing)
#   FUZZ_WORK     folder of the growing corpora, crash files and logs
#                 (default $FUZZ_BUILD/fuzz-work; kept between runs)
#   FUZZ_WORKERS  processes per target (default 1; above 1 libFuzzer's fork
#                 mode shares one corpus between them)
#
# The committed seeds in fuzz/corpus/<target>/ are read, never written. Any
# crash, leak, timeout (10 s per input) or sanitizer report fails the run;
# its input is kept as $FUZZ_WORK/<target>/crash-* (or leak-*, timeout-*).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_parameters fuzz_dxf fuzz_ppm fuzz_run fuzz_stl_mesh fuzz_ply_mesh fuzz_off_mesh
  fuzz_obj_mesh fuzz_gltf_mesh fuzz_points fuzz_warp_map fuzz_photo)
build=${FUZZ_BUILD:-$root/build-fuzz}
work=${FUZZ_WORK:-$build/fuzz-work}
workers=${FUZZ_WORKERS:-1}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DSURFPROJ_FUZZ=ON -DSURFPROJ_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_targets -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

dictionary() {
  case "$1" in
    fuzz_parameters) echo "$here/dict/parameters.dict" ;;
    fuzz_dxf) echo "$here/dict/dxf.dict" ;;
    fuzz_ppm) echo "$here/dict/ppm.dict" ;;
    fuzz_stl_mesh) echo "$here/dict/stl.dict" ;;
    fuzz_ply_mesh) echo "$here/dict/ply.dict" ;;
    fuzz_off_mesh) echo "$here/dict/off.dict" ;;
    fuzz_obj_mesh) echo "$here/dict/obj.dict" ;;
    fuzz_gltf_mesh) echo "$here/dict/gltf.dict" ;;
    fuzz_warp_map) echo "$here/dict/warp_map.dict" ;;
    fuzz_photo) echo "$here/dict/photo.dict" ;;
    *) echo "" ;;
  esac
}

pids=()
for target in "${targets[@]}"; do
  dir=$work/$target
  mkdir -p "$dir/corpus"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -detect_leaks=1 -print_final_stats=1
        -artifact_prefix="$dir/")
  dict=$(dictionary "$target")
  [ -n "$dict" ] && args+=(-dict="$dict")
  [ "$workers" -gt 1 ] && args+=(-fork="$workers" -ignore_crashes=0)
  (cd "$dir" && exec "$build/fuzz/$target" "${args[@]}" "$dir/corpus" "$here/corpus/$target" \
      >"$dir/log.txt" 2>&1) &
  pids+=($!)
done

status=0
failed=()
printf '%-16s %12s %8s %8s %8s  %s\n' target executions cov ft corpus result
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  dir=$work/$target
  result=ok
  if ! wait "${pids[$i]}"; then
    result="FAILED (see $dir/log.txt)"
    status=1
    failed+=("$dir/log.txt")
  fi
  # Fork mode prints no final statistics: its last status line counts.
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/log.txt" | tail -1 | awk '{print $2}' || true)
  last=$(grep -E '^#[0-9]+' "$dir/log.txt" | tail -1 || true)
  [ -n "$runs" ] || runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$last")
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | awk '{print $2}' || true)
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | awk '{print $2}' || true)
  corpus=$(find "$dir/corpus" -type f | wc -l)
  printf '%-16s %12s %8s %8s %8s  %s\n' "$target" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$corpus" "$result"
done
for log in "${failed[@]}"; do
  echo
  echo "=== $log (last lines)"
  tail -n 60 "$log"
done
exit $status
