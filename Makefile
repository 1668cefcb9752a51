# Front door: `make` builds the four programs, their manual pages and the
# sample game's tool into build/ (and the tests, when their libraries are
# installed), `make test` builds and runs every test after `make lint`,
# which checks that only common/host/ includes the platform's headers and
# that clang-format would change no file, `make demo` opens the editor on a
# fresh sample game in build/demo, `make install` installs the
# programs, their manual pages, documents, systemd units and the game's
# user's declaration under PREFIX (and DESTDIR) and `make uninstall`
# removes them again, also after `make clean`, `make package`
# builds the Debian package into build/, `make bench` measures the programs
# on the largest game (in build/bench-data), `make test-sanitize` runs the
# suite under the sanitizers, `make clean` removes every build folder.
#
# Each step first installs the Debian packages of its own group
# (tools/ensure-deps); KVN_NO_APT=1 only names what is missing. `make
# install` and `make uninstall` never install a package.

BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

FUZZ_BUILD ?= build-fuzz
PACKAGE_BUILD ?= build-package
SANITIZE_BUILD ?= build-sanitize
THREAD_SANITIZE_BUILD ?= build-sanitize-thread
FUZZ_SECONDS ?= 60
SMOKE_SECONDS ?= 3
BENCH_RUNS ?= 5
KILL_TRIALS ?= 300
KILL_SEED ?= 20240305

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all programs with-tests test test-sanitize test-sanitize-thread lint clean demo install \
  uninstall package bench fuzz fuzz-build fuzz-smoke kill-trials

# Configures the build folder $(1) with the CMake flags $(2) and
# CMAKE_FLAGS when it has no cache yet, when CMAKE_FLAGS are given, or when
# the shell condition $(3) holds.
define configure
@if [ ! -f $(1)/CMakeCache.txt ] || [ -n "$(CMAKE_FLAGS)" ] $(3); then \
	  cmake -S . -B $(1) $(2) $(CMAKE_FLAGS); \
	fi
endef
build_flags = -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

all:
	@tools/ensure-deps build
	$(call configure,$(BUILD),$(build_flags))
	cmake --build $(BUILD) -j $(JOBS)

# What `make install` installs, built with the packages that are there.
programs:
	$(call configure,$(BUILD),$(build_flags))
	cmake --build $(BUILD) --target programs -j $(JOBS)

# The tests and benchmarks on top of the programs; the caller has installed
# their packages.
with-tests:
	$(call configure,$(BUILD),$(build_flags) -DKVN_TESTS=ON,\
	  || ! grep -qx 'KVN_TESTS:STRING=ON' $(BUILD)/CMakeCache.txt)
	cmake --build $(BUILD) -j $(JOBS)

test:
	@tools/ensure-deps test fuzz
	@$(MAKE) lint
	@$(MAKE) with-tests
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) fuzz-smoke

# The rules of the tree that the compiler does not check (tools/lint).
lint:
	@tools/ensure-deps lint
	tools/lint

# The whole suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, in its own build folder, then the unit tests
# under ThreadSanitizer (.ci/run).
test-sanitize:
	@$(MAKE) test BUILD=$(SANITIZE_BUILD) BUILD_TYPE=Debug \
	  CMAKE_FLAGS="$(CMAKE_FLAGS) -DKVN_SANITIZE=ON"
	@$(MAKE) test-sanitize-thread

# The unit tests (tests/unit/, the label "unit") under ThreadSanitizer, in
# their own build folder: they start programs in child processes, and a
# fork after a thread has started is what it refuses.
test-sanitize-thread:
	@tools/ensure-deps test
	$(call configure,$(THREAD_SANITIZE_BUILD),-DCMAKE_BUILD_TYPE=Debug -DKVN_TESTS=ON -DKVN_SANITIZE_THREAD=ON)
	cmake --build $(THREAD_SANITIZE_BUILD) --target unit_tests -j $(JOBS)
	ctest --test-dir $(THREAD_SANITIZE_BUILD) -L unit --output-on-failure -j $(JOBS)

# CMake's install rules, with the prefix chosen at install time, so that one
# build serves any PREFIX; the programs stripped of their debugging
# information, as the package has them. No package is installed here: when
# the build cannot go on, the packages it lacks are named. Then, when the
# system manager's units were installed on this machine (no DESTDIR) and
# the game's user they run as is missing, one line says how to make it.
install:
	@$(MAKE) programs || { KVN_NO_APT=1 tools/ensure-deps build; exit 1; }
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	@if [ -z "$(DESTDIR)" ] && [ -f "$(PREFIX)/lib/systemd/system/kalvorn-daily@.service" ] && \
	  ! getent passwd kalvorn >/dev/null; then \
	  if command -v systemd-sysusers >/dev/null; then \
	    make_user="sudo systemd-sysusers $(PREFIX)/lib/sysusers.d/kalvorn-tools.conf"; \
	  else \
	    make_user="sudo adduser --system --group --no-create-home --home /nonexistent kalvorn"; \
	  fi; \
	  echo "make install: the nightly unit runs as the game's user kalvorn, who is missing; make it and its group with: $$make_user"; \
	fi

# Removes the files that the last `make install` put under the same DESTDIR
# and PREFIX, as the install manifest kept with them lists them (or, when
# that is missing, the manifest of this build).
uninstall:
	@tools/uninstall "$(BUILD)/install_manifest.txt" "$(DESTDIR)" "$(PREFIX)"

# The Debian package, built apart in PACKAGE_BUILD as Debian builds its own
# (the flags of dpkg-buildflags, see cmake/debian_build_flags.cmake; no
# tests); the .deb is written into $(BUILD).
package:
	@tools/ensure-deps package
	$(call configure,$(PACKAGE_BUILD),-DCMAKE_BUILD_TYPE=None -DKVN_TESTS=OFF -DKVN_DEBIAN_PACKAGE=ON)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cpack --config $(PACKAGE_BUILD)/CPackConfig.cmake -B "$(abspath $(BUILD))"

# Coverage-guided fuzzing with clang's libFuzzer: `make fuzz` runs each target
# for FUZZ_SECONDS; `make test` runs each for a few seconds.
fuzz-build:
	@tools/ensure-deps fuzz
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
kill-trials:
	@tools/ensure-deps test
	@$(MAKE) with-tests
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
bench:
	@tools/ensure-deps bench
	@$(MAKE) with-tests
	$(BUILD)/bin/kvn-bench $(BUILD)/bin $(BUILD)/bench-data $(BENCH_RUNS)

clean:
	rm -rf -- $(BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) $(SANITIZE_BUILD) $(THREAD_SANITIZE_BUILD)
