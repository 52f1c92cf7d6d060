# Makefile - the project's commands; CMake does the building in build/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_TYPE ?= RelWithDebInfo
XLAT := $(BUILD)/bin/xlat

.PHONY: all setup install test demo test-sanitize test-abi32 fuzz-build fuzz-args fuzz-smoke fuzz windows windows-wine bench clean

all: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

setup:
	@scripts/setup-deps.sh build

# xlat in PREFIX/bin, the filters in PREFIX/lib/xlat where it looks for them, the man page xlat.1.
PREFIX ?= /usr/local
install: all
	@cmake --install $(BUILD) --prefix $(PREFIX)

test: all
	@scripts/setup-deps.sh test
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The demo needs only the filters and xlat: no tests, no GoogleTest, the compiler's output in a log.
demo: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@scripts/build-filters.sh $(BUILD) $(JOBS)
	@scripts/demo.sh $(BUILD)

# The whole test suite under AddressSanitizer, UBSan and LeakSanitizer (native, gcc).
SAN_BUILD ?= build-sanitize
test-sanitize: setup
	@scripts/setup-deps.sh test
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DXLAT_SANITIZE=ON >/dev/null
	@cmake --build $(SAN_BUILD) -j$(JOBS)
	@scripts/test-sanitize.sh $(SAN_BUILD) $(JOBS)

# The whole test suite built for the shipped 32-bit layout (g++ -m32; under qemu-user where the
# kernel cannot run i386 programs).
ABI32_BUILD ?= build-abi32
test-abi32: setup
	@scripts/setup-deps.sh abi32
	@cmake -S . -B $(ABI32_BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DXLAT_M32=ON >/dev/null
	@cmake --build $(ABI32_BUILD) -j$(JOBS)
	@cd $(ABI32_BUILD) && ctest --output-on-failure -j$(JOBS)

# libFuzzer targets (clang): fuzz-smoke runs each for FUZZ_SECONDS, FUZZ_JOBS at once; fuzz T=FILTER
# S=SECONDS runs one.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
FUZZ_JOBS ?= 1
fuzz-build: setup
	@scripts/setup-deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXLAT_FUZZ=ON \
	  -DXLAT_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS)

fuzz-smoke: fuzz-build
	@FUZZ_JOBS=$(FUZZ_JOBS) scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-args:
	@test -n "$(T)" || { echo "usage: make fuzz T=FILTER [S=SECONDS]  (targets: $(FUZZ_BUILD)/fuzz-targets)"; exit 2; }

fuzz: fuzz-args fuzz-build
	@scripts/fuzz.sh $(FUZZ_BUILD) $(or $(S),600) $(T)

# The Windows DLLs and programs (mingw, static runtime). The i686 build is what ships: building it
# compiles every 32-bit layout check, and objdump checks its exports and imports. The x86-64 build of
# the same sources is a test build that runs under a native 64-bit Wine against the native build's
# output. windows-wine also runs the i686 programs under the 32-bit Wine (slow where it is emulated).
WIN_BUILD ?= build-windows
WIN64_BUILD ?= build-windows64
windows: all
	@scripts/setup-deps.sh windows
	@cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DXLAT_BUILD_TESTS=OFF \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(WIN_BUILD) -j$(JOBS)
	@scripts/windows-check.sh $(WIN_BUILD) $(BUILD) --no-wine
	@cmake -S . -B $(WIN64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DXLAT_BUILD_TESTS=OFF \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(WIN64_BUILD) -j$(JOBS)
	@scripts/windows-check.sh $(WIN64_BUILD) $(BUILD)

windows-wine: windows
	@scripts/windows-check.sh $(WIN_BUILD) $(BUILD)

# Throughput and memory against other readers; reports only (bench/results.md), never fails.
BENCH_SIZES ?= 1 10 100
BENCH_RUNS ?= 5
bench: all
	@scripts/setup-deps.sh test
	@python3 bench/run_bench.py --build $(BUILD) --sizes "$(BENCH_SIZES)" --runs $(BENCH_RUNS) --office --matrix || true

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(ABI32_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) $(WIN64_BUILD)
