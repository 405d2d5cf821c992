# Front door: `make run` starts the console, `make test` runs every test.
# Both install missing Debian packages first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The build's own make (under cmake --build) inherits this: no "Entering
# directory" lines.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build run test tour clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# What `run` and `tour` start, and all they build: the console and the guided
# tour, not the tests and benchmarks (`test` builds those).
RUN_TARGETS = TavrinSDKTest tavrin_tour
.PHONY: build-run
build-run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)

# With a display: the console. Without one: the guided tour under Xvfb.
run: build-run
	@bash scripts/run-console $(BUILD)

# The guided tour under Xvfb: every button pressed, screenshots and
# index.html in $(BUILD)/tour/.
tour: build-run
	@bash scripts/run-console $(BUILD) --tour

# Every test but the slow stage's (label "slow"), which `test-slow` runs.
test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -LE slow

# The slow stage: long known-answer runs (a million ML-KEM-768 runs).
.PHONY: test-slow
test-slow: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L slow

clean:
	rm -rf $(BUILD)

# Reliability stages (CI runs them after `test`).
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: test-asan test-tsan fuzz

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, leaks
# included. The install checks are left out here: they link programs of their
# own against the installed (instrumented) library without the sanitizer
# runtime; `test` runs them.
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_SANITIZE=ON \
		-DTAVRIN_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
		ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) -E '^install\.' -LE slow

# The concurrency test under ThreadSanitizer (no console in this build).
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_TSAN=ON \
		-DTAVRIN_BUILD_CONSOLE=OFF -DTAVRIN_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target concurrency_tests
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest -R '^reliability\.ConcurrencyTest\.' --output-on-failure -j $(JOBS)

# Every libFuzzer target for FUZZ_SECONDS each over a corpus built at run time.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_C_COMPILER=clang -DTAVRIN_FUZZ=ON -DTAVRIN_BUILD_CONSOLE=OFF \
		-DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_arguments fuzz_age_decrypt fuzz_age_library fuzz_tokens \
		fuzz_scrypt fuzz_chunk_cipher \
		fuzz_bech32 fuzz_key_files fuzz_recipient_stanzas fuzz_mlkem768 fuzz_post_quantum \
		fuzz_ssh_key_files fuzz_ssh_public_keys fuzz_plugin_messages fuzz_corpus
	@bash fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The source package built in a fresh Debian 12 chroot as a buildd builds it
# (mmdebstrap): only the Build-Depends installed, tests included, no network.
# Needs root. The chroot's downloads are kept in $(BUILDD_OUT)/apt-cache.
BUILDD_OUT ?= build-buildd
.PHONY: buildd
buildd: deps
	@JOBS=$(JOBS) bash scripts/buildd-build $(BUILDD_OUT)

# Formatting: every C++ source and header git tracks, by .clang-format.
# `format` rewrites them; `format-check` (run by CI) fails on any difference.
FORMAT_SOURCES = $(shell git ls-files '*.cpp' '*.h')
.PHONY: format format-check
format: deps
	@clang-format -i $(FORMAT_SOURCES)

format-check: deps
	@clang-format --dry-run --Werror $(FORMAT_SOURCES) && echo "format-check: clean"
