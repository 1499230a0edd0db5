# Two entry points for a fresh Debian 12 machine: `make demo` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all setup build demo test test-fast test-asan bench fuzz clean

all: build

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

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

# Each fuzz target for FUZZ_SECONDS, with clang-14 and libFuzzer in a build of
# its own; prints the executions of each.
fuzz: setup
	bash scripts/fuzz.sh all $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
