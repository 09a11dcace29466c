# Two entry points for a fresh Debian 12 machine:
#   make run    installs what is missing, builds and starts Quenbrell
#   make test   installs what is missing, builds and runs every test (display tests under Xvfb)
BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 25
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test test-sanitize test-tsan fuzz build deps bench clean format format-check screenshots

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/quenbrell

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DQUENBRELL_SANITIZE=ON -DQUENBRELL_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	cd $(ASAN_BUILD_DIR) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE e2e

# The loading tests built with ThreadSanitizer (build-tsan/), failing on any report.
test-tsan: deps
	scripts/tsan.sh $(JOBS)

# The libFuzzer targets of tests/fuzz built with clang (ASan, UBSan), each run for FUZZ_SECONDS.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUENBRELL_FUZZ=ON -DQUENBRELL_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzz_targets
	tests/fuzz/run-fuzz.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

# Fails when a C++ file is not laid out as .clang-format asks; `make format` fixes them.
format-check: deps
	@scripts/format-check.sh

format: deps
	@scripts/format-check.sh --fix

# Builds and runs every benchmark under bench/ (see README).
bench: build
	cmake --build $(BUILD_DIR) --target bench

# The README's screenshots (docs/screenshot-*.png), taken by an e2e journey on the real
# photographs of the packages in scripts/screenshot-packages.txt, which only this installs.
screenshots: build
	@scripts/install-deps.sh scripts/screenshot-packages.txt
	cmake --build $(BUILD_DIR) --target e2e-screenshots

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(FUZZ_BUILD_DIR)
