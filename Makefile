# Makefile - the project's commands; CMake does the building in build/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= RelWithDebInfo
XLAT := $(BUILD)/bin/xlat

.PHONY: all setup test demo test-sanitize fuzz-smoke fuzz windows bench clean

all: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

setup:
	@scripts/setup-deps.sh build

test: all
	@scripts/setup-deps.sh test
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

demo: all
	@scripts/demo.sh $(BUILD)

test-sanitize: setup
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DXLAT_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j$(JOBS)
	@scripts/setup-deps.sh test
	@# 32-bit programs run under qemu-user on this kind of machine, where LeakSanitizer's tracer
	@# hangs; leaks of filter memory are caught by the engine's own allocation tracking instead.
	@cd build-sanitize && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz build-windows
