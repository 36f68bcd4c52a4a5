# The two commands of the README: `make run` and `make test`. Everything else serves them.
BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
SERVER     := $(BUILD)/Server/Server

.PHONY: all deps configure build test run bench fuzz sanitize clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

# Only what the server needs (the executable and the modules beside it), not the tests.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target Server SampleModule
	@if [ -x $(SERVER) ]; then exec scripts/run-server $(SERVER); \
	else echo "There is no server executable yet: the engine and its tests build, the server does not exist."; fi

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x $$b ] && $$b; done

# libFuzzer targets, built with clang and sanitizers, each run for FUZZ_SECONDS.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTALVEX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for f in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
		name=$$(basename $$f | sed 's/^fuzz_//'); mkdir -p fuzz/corpus/$$name $(FUZZ_BUILD)/corpus/$$name; \
		echo "== $$name"; $$f -max_total_time=$(FUZZ_SECONDS) $(FUZZ_BUILD)/corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

# The whole suite built with AddressSanitizer and UBSan (gcc), in a build folder of its own. Not
# part of `make test`: it takes several times as long.
sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DTALVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 600

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD)
