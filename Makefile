# Thin wrapper around CMake: `make`, `make play`, `make test`.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all play test clean configure measure lint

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

# Static checks with the checked-in configurations (.clang-tidy, .cppcheck-suppressions);
# any finding fails.
SOURCES_REGEX = $(CURDIR)/(core|rules|display|platform|bench|tests)/
lint: configure
	cmake --build $(BUILD) -j $(JOBS)
	run-clang-tidy -p $(BUILD) -quiet -j $(JOBS) '$(SOURCES_REGEX)' > $(BUILD)/clang-tidy.log 2>&1 \
	  || { grep -E 'warning:|error:' $(BUILD)/clang-tidy.log; exit 1; }
	cppcheck --project=$(BUILD)/compile_commands.json --library=googletest --library=posix \
	  --enable=warning,performance,portability,style --inline-suppr --quiet \
	  --suppressions-list=.cppcheck-suppressions --error-exitcode=1 -i $(BUILD)
