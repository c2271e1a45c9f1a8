# The two everyday commands: `make run` opens the demo pilot file, `make test` runs
# every test. Both install missing Debian packages first (as root), then build.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
DEMO_COPY := $(BUILD)/demo/COMANCHE.NAM

.PHONY: all run test deps build clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Runs on a fresh scratch copy, so the committed demo file is never changed.
run: build
	@mkdir -p $(dir $(DEMO_COPY))
	cp examples/DEMO.NAM $(DEMO_COPY)
	$(BUILD)/kestrel $(DEMO_COPY)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
