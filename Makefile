# Front door: `make run` starts the console, `make test` runs every test.
# Both install missing Debian packages first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test tour clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# With a display: the console. Without one: the guided tour under Xvfb.
run: build
	@bash scripts/run-console $(BUILD)

# The guided tour under Xvfb: every button pressed, screenshots and
# index.html in $(BUILD)/tour/.
tour: build
	@bash scripts/run-console $(BUILD) --tour

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
