#!/bin/bash
# What the Makefile's entry points build, from make's own plan of them (make
# -n: nothing is run): `make run` builds the program alone (with the module
# it loads), not the test suite, then runs the example; `make build` and
# `make test` build every target.
#
#   makefile_test.sh PATH/TO/SOURCE
set -uo pipefail
source_dir=$1
failures=0

plan() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -n -C "$source_dir" BUILD=/nonexistent-build JOBS=3 "$1" 2>&1; }

fail() {
  echo "FAIL: $1"
  echo "$2" | sed 's/^/  | /'
  failures=$((failures + 1))
}

# The `cmake --build` lines of a plan.
builds() { grep -E '^cmake --build ' <<<"$1"; }

run=$(plan run)
if [ "$(builds "$run")" != "cmake --build /nonexistent-build -j 3 --target surfproj" ]; then
  fail "make run builds more than the program" "$run"
fi
# Here-strings, not pipes: grep -q stops reading at its match, and under
# pipefail the writer's broken pipe would fail the test now and then.
if ! grep -qx 'examples/run-example.sh /nonexistent-build/surfproj vault' <<<"$run"; then
  fail "make run does not run the example" "$run"
fi
if ! grep -qx 'cmake -S . -B /nonexistent-build -DCMAKE_BUILD_TYPE=Release' <<<"$run"; then
  fail "make run does not configure the build that make test uses" "$run"
fi

for target in build test; do
  out=$(plan $target)
  if [ "$(builds "$out")" != "cmake --build /nonexistent-build -j 3" ]; then
    fail "make $target does not build every target" "$out"
  fi
done
# The plan is read whole first: grep -q leaves at the first match, and make,
# still writing into the pipe, would end by SIGPIPE (a failure under pipefail).
test_plan=$(plan test)
if ! grep -qx 'ctest --test-dir /nonexistent-build --output-on-failure -j 3' <<<"$test_plan"; then
  fail "make test does not run the tests" "$test_plan"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "make run builds the program alone; make build and make test build everything"
