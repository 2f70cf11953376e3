# One-command entry points. `make run` builds and runs the bundled example;
# `make test` builds and runs every test; `make bench` builds the benchmark
# (its own CMake project in bench/) and prints its tables (a few minutes;
# BENCH_ARGS=--quick for a short check).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	examples/run-example.sh $(BUILD)/surfproj vault

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench:
	cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/bench -j $(JOBS)
	cd $(BUILD)/bench && ./surfproj_bench --work scenes $(BENCH_ARGS)

clean:
	rm -rf $(BUILD)
