# One-command entry points. `make run` builds the program (not the tests)
# and runs the bundled example; `make test` builds and runs every test; `make bench` builds the benchmark
# (its own CMake project in bench/) and prints its tables (a few minutes;
# BENCH_ARGS=--quick for a short check). Each first installs the Debian
# packages it needs that are missing (tools/install-deps.sh, which names
# them); `make deps` installs every package of the project.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

ASAN_BUILD ?= build-asan
# The tsan preset of CMakePresets.json names its folder, its tests and their
# environment.
TSAN_BUILD = build-tsan
FUZZ_SECONDS ?= 60
# Sanitizer runs abort at the first report; leaks are reported at exit.
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

DEPS = tools/install-deps.sh

.PHONY: all deps configure build run test bench bench-designer bench-python bench-warpmap bench-speed bench-view clean asan-test tsan-test fuzz lint

all: build

deps:
	@$(DEPS)

# The configure step needs GoogleTest too, as the tests are part of the build.
configure:
	@$(DEPS) build designer web tests python
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program and the designer's module it loads, in the build that `make
# test` completes: the example needs nothing else.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target surfproj
	examples/run-example.sh $(BUILD)/surfproj vault

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench:
	@$(DEPS) build designer web bench
	cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/bench -j $(JOBS)
	cd $(BUILD)/bench && ./surfproj_bench --work scenes $(BENCH_ARGS)

# The designer's render against its bare ray queries, its speed-up and its
# peak memory, on meshes of millions of triangles that it writes itself; and
# the PNG encoder against the one before it.
bench-designer:
	@$(DEPS) build designer web bench
	cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/bench -j $(JOBS)
	cd $(BUILD)/bench && ./designer_bench --work designer-scenes

# The Python module's render against the command's trace on the dome at
# 1600 x 1200, side by side (bench/python_bench.py; its figure must stay at
# most 1.05).
bench-python:
	@$(DEPS) build designer web python tests
	cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/bench -j $(JOBS) --target trace_steps surfproj surfproj_python
	PYTHONPATH=$(BUILD)/bench/surfproj/python /usr/bin/python3 bench/python_bench.py \
		--reference $(BUILD)/bench/trace_steps --exe $(BUILD)/bench/surfproj/surfproj $(BENCH_ARGS)

# apply's frames per second at 1920 x 1080, against a copy of the bytes it
# touches and against ffmpeg's remap on the same frames; the map container's
# writing against the PFM's.
bench-warpmap:
	@$(DEPS) build designer web bench tests
	cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/bench -j $(JOBS)
	cd $(BUILD)/bench && ./warpmap_bench --work warpmap-scenes

# The last serial parts and the scale: the dialogue's threads, the render's
# serial prefix and peak memory, the start-up of a tiny render and of
# Python's render(), a mesh of 20M triangles (bench/speed_bench.cpp;
# BENCH_ARGS="--only scale" and the like for one part).
bench-speed:
	@$(DEPS) build designer web bench python
	cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/bench -j $(JOBS) --target speed_bench
	cd $(BUILD)/bench && ./speed_bench --work speed-scenes $(BENCH_ARGS)

# The page of `surfproj view` for a million triangles in headless Chromium:
# its time to the first frame and its frame rate while orbiting, beside the
# gallery's dome (bench/view_page_bench.mjs).
bench-view:
	@$(DEPS) build designer web
	cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/bench -j $(JOBS) --target view_page_bench

# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# with line tables only for debug information (the reports' file and line;
# a third less to compile). The browser's, the glTF validator's and Blender's
# tests (view.*) run in the release build alone: their subject is what those
# programs make of the files, and the sanitized commands that write the
# files are the C++ tests' here.
asan-test:
	@$(DEPS) build designer web tests
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSURFPROJ_SANITIZE=ON \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(ASAN_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -E '^view\.'

# The threaded tests again, built with ThreadSanitizer: the pool, the
# parallel writer, the surface reader and the index on a pool, whole runs at
# several thread counts and the dialogue's gallery, as the tsan test preset lists them (the one list). The designer's
# commands are left out: their ray library and its thread pool are not
# instrumented, so the checker cannot see their synchronisation. Only the
# dialogue's test program and what it runs are built.
tsan-test:
	@$(DEPS) build designer web tests
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target surfproj_tests
	ctest --preset tsan -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS seconds, all at once (clang).
fuzz:
	@$(DEPS) build fuzz web
	fuzz/run.sh $(FUZZ_SECONDS)

# The whole tree formatted as .clang-format says, and clang-tidy clean on the
# program's and the tools' sources (it reads the build's compile commands).
LINT_SOURCES = $(shell git ls-files '*.cpp' '*.h')
TIDY_SOURCES = $(shell git ls-files 'src/*.cpp' 'tools/*.cpp')
lint: build
	@$(DEPS) lint
	@echo "clang-format: $(words $(LINT_SOURCES)) files"
	@clang-format --dry-run --Werror $(LINT_SOURCES)
	@echo "clang-tidy: $(words $(TIDY_SOURCES)) files"
	@printf '%s\n' $(TIDY_SOURCES) | xargs -P $(JOBS) -n 4 clang-tidy -p $(BUILD) --quiet 2>/dev/null

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz
