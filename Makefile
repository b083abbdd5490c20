# SPDX-License-Identifier: MIT
# Thin wrapper around CMake: `make`, `make play`, `make check`, `make test`.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all play check test clean configure measure lint fuzz soak install package screenshots windows web serve \
  dist distcheck

all: configure
	cmake --build $(BUILD) -j $(JOBS) --target tovalin tools

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

# play, check and test first install the Debian packages they miss (scripts/deps.sh;
# TOVALIN_NO_INSTALL=1 only checks for the tools).
play:
	@sh scripts/deps.sh build
	@$(MAKE) --no-print-directory all
	./$(BUILD)/tovalin

# The unit tests alone, on the fake terminal, for the edit-build-test loop: a few seconds, where
# make test takes a minute and more. They run in JOBS shards at once (GoogleTest's sharding,
# each test in one shard); only failures are shown, and any fails the check.
check:
	@sh scripts/deps.sh build
	@$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS) --target tovalin_tests
	@pids=""; i=0; while [ $$i -lt $(JOBS) ]; do \
	  GTEST_TOTAL_SHARDS=$(JOBS) GTEST_SHARD_INDEX=$$i ./$(BUILD)/tests/tovalin_tests --gtest_brief=1 \
	    > $(BUILD)/tests/check-$$i.log 2>&1 & pids="$$pids $$!"; i=$$((i + 1)); \
	done; \
	status=0; for pid in $$pids; do wait $$pid || status=1; done; \
	grep -h -v -e '^Running main()' -e '^\[==========\]' -e '^\[  PASSED  \]' $(BUILD)/tests/check-*.log; \
	grep -h -o '^\[==========\] [0-9]* tests\?' $(BUILD)/tests/check-*.log | \
	  awk '{n += $$2} END {print n " tests in $(JOBS) shards"}'; \
	exit $$status

test:
	@sh scripts/deps.sh test
	@$(MAKE) --no-print-directory configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(DEB_BUILD) build-asan build-fuzz build-win build-web

# The figures of docs/performance.md: a 20 s game in a pseudo-terminal in each mode, each beside
# its wake floor, then the frame costs.
MEASURE_MODES ?= play idle late late-idle
measure: all
	for mode in $(MEASURE_MODES); do ./$(BUILD)/bench/measure --mode $$mode --seconds 20 || exit 1; done
	./$(BUILD)/bench/frame_bench

# Static checks with the checked-in configurations (.clang-format, .clang-tidy,
# .cppcheck-suppressions), the licence tag on every tracked file, and the shape of the sources
# (architecture/whiteboard.json: folders that include one way, headers that declare only what
# their own source defines); any finding fails.
SOURCES_REGEX = $(CURDIR)/(state|core|rules|display|platform|bench|tests)/
lint: configure
	sh scripts/check-spdx.sh
	python3 scripts/check-layers.py
	@# Every C++ file as .clang-format writes it; the diff of any other is shown.
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')
	cmake --build $(BUILD) -j $(JOBS)
	run-clang-tidy -p $(BUILD) -quiet -j $(JOBS) '$(SOURCES_REGEX)' > $(BUILD)/clang-tidy.log 2>&1 \
	  || { grep -E 'warning:|error:' $(BUILD)/clang-tidy.log; exit 1; }
	cppcheck --project=$(BUILD)/compile_commands.json --library=googletest --library=posix \
	  --enable=warning,performance,portability,style --inline-suppr --quiet \
	  --suppressions-list=.cppcheck-suppressions --error-exitcode=1 -i $(BUILD)

# Each fuzzer for FUZZ_SECONDS, from the seeds in fuzz/corpus; what it learns stays in
# build-fuzz. A finding stops it with the input that caused it, and fails.
FUZZ_SECONDS ?= 60
fuzz:
	@test -f build-fuzz/CMakeCache.txt || cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DTOVALIN_FUZZ=ON -DTOVALIN_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS) --target keys_fuzz screen_fuzz replay_fuzz
	@# All at once, one a core; each one's log in build-fuzz/FUZZER.log.
	pids=""; for f in keys screen replay; do \
	  mkdir -p build-fuzz/corpus/$$f && \
	  ./build-fuzz/fuzz/$${f}_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/$$f- build-fuzz/corpus/$$f fuzz/corpus/$$f \
	    > build-fuzz/$$f.log 2>&1 & pids="$$pids $$!"; \
	done; \
	status=0; for pid in $$pids; do wait $$pid || status=1; done; \
	for f in keys screen replay; do \
	  grep -E '^Done|ERROR|SUMMARY' build-fuzz/$$f.log | sed "s/^/$$f: /"; \
	done; \
	if [ $$status -ne 0 ]; then tail -n 40 build-fuzz/*.log; fi; \
	exit $$status

# The game under random keys in tmux for SOAK_SECONDS, built with the sanitizers.
SOAK_SECONDS ?= 60
soak:
	@test -f build-asan/CMakeCache.txt || cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DTOVALIN_SANITIZE=ON
	cmake --build build-asan -j $(JOBS) --target tovalin
	bash tests/soak/soak.sh build-asan/tovalin $(SOAK_SECONDS)

# make install PREFIX=/some/where: the game in bin/, its manual page, the README, the desktop
# entry, the AppStream metadata and the icon.
PREFIX ?= /usr/local
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, build/tovalin_VERSION_ARCH.deb, from a build folder of its own: the install
# folders are fixed when CMake configures, and a Debian game lives in /usr/games. Debian's
# hardening flags come from dpkg-buildflags.
DEB_BUILD ?= build-deb
package:
	@test -f $(DEB_BUILD)/CMakeCache.txt || { \
	  export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	  CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVALIN_TESTS=OFF \
	    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games $(CMAKE_FLAGS); }
	cmake --build $(DEB_BUILD) -j $(JOBS) --target tovalin
	cd $(DEB_BUILD) && cpack -G DEB
	@mkdir -p $(BUILD)
	cp $(DEB_BUILD)/tovalin_*.deb $(BUILD)/

# The README's pictures of the game, docs/screenshots/*.png, made from the real binary in tmux.
screenshots: all
	bash docs/screenshots/make.sh ./$(BUILD)/tovalin docs/screenshots

# Cross-builds build-win/tovalin.exe and the unit tests with MinGW-w64; `ctest` in build-win
# runs them under Wine.
windows:
	@test -f build-win/CMakeCache.txt || cmake -S . -B build-win -G Ninja \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)
	cmake --build build-win -j $(JOBS)

# The game in a web page: build-web/ holds the page, the module and xterm.js (from npm, pinned
# by web/package-lock.json), each also precompressed. Built as Release, as it is shipped;
# make web WEB_BUILD_TYPE=Debug keeps the debug information and the runtime's assertions.
# Emscripten's link step needs Debian's Node.js modules; npm installs no browser of its own.
EMSDK_ENV = NODE_PATH=/usr/share/nodejs
WEB_BUILD_TYPE ?= Release
web:
	cd web && { test node_modules/.package-lock.json -nt package-lock.json || \
	  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund; }
	@grep -qx 'CMAKE_BUILD_TYPE:STRING=$(WEB_BUILD_TYPE)' build-web/CMakeCache.txt 2>/dev/null || \
	  $(EMSDK_ENV) emcmake cmake -S . -B build-web -G Ninja -DTOVALIN_TESTS=OFF \
	    -DCMAKE_BUILD_TYPE=$(WEB_BUILD_TYPE) $(CMAKE_FLAGS)
	$(EMSDK_ENV) cmake --build build-web -j $(JOBS)

# A local look at the page, served as a web server should: http://127.0.0.1:8000/
serve: web
	node web/serve.mjs build-web 8000

# The release files from the committed HEAD: build/tovalin-VERSION.tar.gz, the Windows and web
# zips, the .deb and SHA256SUMS; first the distcheck. make distcheck: the source archive alone,
# unpacked in build/distcheck, built and its unit tests run.
dist:
	bash scripts/dist.sh
distcheck:
	bash scripts/dist.sh --check
