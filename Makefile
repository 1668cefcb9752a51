# Front door: `make` builds the three programs into build/bin, `make test`
# builds and runs every test, `make demo` opens the editor on a fresh sample
# game in build/demo. All of them install missing Debian packages first.

BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure test demo clean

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

# The editor takes the game's files from its current directory. `exec` lets
# make wait for the editor itself, so the terminal is given back before make
# ends, even after the break key.
demo: all
	@rm -rf $(BUILD)/demo
	@$(BUILD)/bin/make-sample-game $(BUILD)/demo
	@cd $(BUILD)/demo && exec $(abspath $(BUILD))/bin/sysedit

clean:
	rm -rf $(BUILD)
