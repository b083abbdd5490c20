# Thin wrapper around CMake: `make`, `make play`, `make test`.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all play test clean configure measure

all: configure
	cmake --build $(BUILD) -j $(JOBS) --target tovalin tools

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

play: all
	./$(BUILD)/tovalin

test: configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan

# The figures of docs/performance.md: a 20 s game in a pseudo-terminal, then the frame costs.
measure: all
	./$(BUILD)/bench/measure --seconds 20
	./$(BUILD)/bench/frame_bench
