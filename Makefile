# Two entry points for a fresh Debian 12 machine: `make demo` and `make test`.
# `make install` and `make package` install the programs or build a .deb.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
PREFIX ?= /usr/local
# What an install copies: the programs, the compressed manual pages and the
# changelog; the tests and benchmarks are not built for it.
INSTALL_TARGETS = calorimetry calorimetry-sim calorimetry-analyze manpages changelog

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all setup build configure demo test test-fast test-asan bench bench-uncertainty bench-package install package fuzz clean

all: build

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

configure: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Installs under PREFIX (/usr/local), below DESTDIR when given.
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALL_TARGETS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Builds $(BUILD)/calorimetry_<version>_<arch>.deb.
package: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALL_TARGETS)
	cd $(BUILD) && cpack -G DEB

demo: build
	bash scripts/demo.sh

# Every test, then the same tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test: build
	bash scripts/test.sh $(BUILD) $(ASAN_BUILD) $(JOBS)

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	bash scripts/bench.sh $(BUILD)

# Monte Carlo check of the analyses' standard errors (RUNS per case, 200 by
# default), with the processor model.
RUNS ?= 200
bench-uncertainty: configure
	cmake --build $(BUILD) -j $(JOBS) --target bench-uncertainty
	$(BUILD)/bench-uncertainty $(RUNS)

# The package's figures; builds it once more from a fresh clone of HEAD.
bench-package: setup
	bash bench/package/package.sh $(JOBS)

# Each fuzz target for FUZZ_SECONDS, with clang-14 and libFuzzer in a build of
# its own; prints the executions of each.
fuzz: setup
	bash scripts/fuzz.sh all $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
