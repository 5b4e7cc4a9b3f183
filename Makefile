# make test: installs what is missing, builds, runs every test.
JOBS ?= $(shell nproc)
CMAKE_FLAGS = -G Ninja -DCMAKE_CUDA_COMPILER=/usr/local/cuda/bin/nvcc
# CUDA's run time needs the shadow gap under AddressSanitizer.
export ASAN_OPTIONS ?= protect_shadow_gap=0:detect_leaks=0
export UBSAN_OPTIONS ?= print_stacktrace=1
export TSAN_OPTIONS ?= second_deadlock_stack=1
# Whole-video runs with the trained networks: too slow unoptimised under the sanitizers; `make test` runs them.
END_TO_END = ^HostWithLprPlugin\.|^HostVideoEnd\.|^HostGpu1Vehicles\.|^HostHeldOutVideo\.|^Backends/(TrackingCpuVideo|SingleFastStills)\.|^DatasetsSavingTest\.|^TracingBench\.|^TrackingGpuVideo\.
CTEST = ctest --output-on-failure -j $(JOBS) --timeout 600

.PHONY: all deps build test test-sanitize test-tsan demo clean format format-check tidy tidy-all fuzz

all: build

deps:
	@bash scripts/install-deps.sh

build/build.ninja: | deps
	cmake -S . -B build $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

test: build
	cd build && $(CTEST)

build-asan/build.ninja: | deps
	cmake -S . -B build-asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DZORVAN_SANITIZE=ON

test-sanitize: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
	cd build-asan && $(CTEST) -E '$(END_TO_END)'

build-tsan/build.ninja: | deps
	cmake -S . -B build-tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DZORVAN_TSAN=ON

test-tsan: deps build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS) --target thread_tests
	cd build-tsan && $(CTEST) -L threads

# libFuzzer with clang, AddressSanitizer and UBSan: every target of tests/fuzz for FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
build-fuzz/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_FLAGS) -DCMAKE_CUDA_HOST_COMPILER=g++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVAN_FUZZ=ON

fuzz: deps build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	bash tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The host program reads the sample video through the plug-in with the project's networks.
demo: build
	bash scripts/demo.sh build

clean:
	rm -rf build build-asan build-tsan build-fuzz

# The house style (.clang-format) over every C++ and CUDA file of the repository.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' '*.cu')
format: deps
	clang-format -i $(FORMAT_FILES)

# Fails on any file that make format would change.
format-check: deps
	clang-format --dry-run -Werror $(FORMAT_FILES)

# clang-tidy (.clang-tidy) over the sources changed against TIDY_BASE, with the build's compile commands.
TIDY_BASE ?= main
tidy: build
	bash scripts/tidy.sh build $(TIDY_BASE)

# clang-tidy over every C++ source the build compiles in the project's own folders, on every core.
tidy-all: build
	bash scripts/tidy.sh build all

# make models: trains every network of models/networks from its recipe (seeded), packages the result into
# models/work/networks and checks it against the shipped networks (models/README.md). It refuses when the
# networks asked for take longer than MODELS_HOURS (default 2; all of them take about 19 h), and says how to go on.
# MODELS_NETWORKS: a comma-separated part of them; MODELS_FLAGS: --resume, --install. Not run by CI.
MODELS_HOURS ?= 2
MODELS_NETWORKS ?=
MODELS_FLAGS ?=
.PHONY: models
models:
	/usr/bin/python3 models/make_models.py --plan-only --hours $(MODELS_HOURS) $(if $(MODELS_NETWORKS),--network $(MODELS_NETWORKS)) $(MODELS_FLAGS)
	bash models/install-deps.sh
	test -f build/build.ninja || $(MAKE) build/build.ninja
	cmake --build build --target zorvan_encipher models_library_readings
	/usr/bin/python3 models/make_models.py --hours $(MODELS_HOURS) $(if $(MODELS_NETWORKS),--network $(MODELS_NETWORKS)) $(MODELS_FLAGS)
