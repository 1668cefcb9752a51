# Front door: `make` builds the three programs into build/bin, `make test`
# builds and runs every test, `make demo` opens the editor on a fresh sample
# game in build/demo, `make install` installs the programs and their manual
# pages under PREFIX (and DESTDIR), `make package` builds the Debian package
# in build/, `make bench` measures the programs on the largest game (in
# build/bench-data). All of them install missing Debian packages first.

BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
SMOKE_SECONDS ?= 3
BENCH_RUNS ?= 5
KILL_TRIALS ?= 300
KILL_SEED ?= 20240305

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure test clean demo install package bench fuzz fuzz-build fuzz-smoke kill-trials

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@tools/ensure-deps

configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ] || [ -n "$(CMAKE_FLAGS)" ]; then \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS); \
	fi

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) fuzz-smoke

# CMake's install rules, with the prefix chosen at install time, so that one
# build serves any PREFIX.
install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: all
	cd $(BUILD) && cpack --config CPackConfig.cmake

# Coverage-guided fuzzing with clang's libFuzzer: `make fuzz` runs each target
# for FUZZ_SECONDS; `make test` runs each for a few seconds.
fuzz-build: deps
	@if [ ! -f $(FUZZ_BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVN_FUZZ=ON \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++; \
	fi
	cmake --build $(FUZZ_BUILD) --target fuzz_all -j $(JOBS)

fuzz: fuzz-build
	tools/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	tools/run-fuzzers $(FUZZ_BUILD) $(SMOKE_SECONDS)

# dailymaint killed at KILL_TRIALS random moments on a large game, with the
# tally of what each stopped run left; `make test` runs a handful.
kill-trials: all
	tools/kill-trials $(BUILD) $(KILL_TRIALS) $(KILL_SEED)

# The editor takes the game's files from its current directory. `exec` lets
# make wait for the editor itself, so the terminal is given back before make
# ends, even after the break key.
demo: all
	@rm -rf $(BUILD)/demo
	@$(BUILD)/bin/make-sample-game $(BUILD)/demo
	@cd $(BUILD)/demo && exec $(abspath $(BUILD))/bin/sysedit

# Benchmarks: one table, every row measured side by side in this run
# (BENCH_RUNS runs each). The games are generated once into $(BUILD)/bench-data.
bench: all
	$(BUILD)/bin/kvn-bench $(BUILD)/bin $(BUILD)/bench-data $(BENCH_RUNS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
