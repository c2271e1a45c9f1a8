# The two everyday commands: `make run` opens the demo pilot file, `make test` runs
# every test. Both install missing Debian packages first (as root), then build;
# `make run` needs only the packages that build the program.
BUILD ?= build
CMAKE_FLAGS ?=
# nproc is GNU coreutils'; macOS and the BSDs answer getconf.
JOBS ?= $(shell nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
DEMO_COPY := $(BUILD)/demo/COMANCHE.NAM

.PHONY: all run test screenshots bench fuzz deb deps build windows windows-test web web-test bench-web release clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Runs on a fresh scratch copy, so the committed demo file is never changed.
run:
	@tools/install-deps.sh --build-only
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target kestrel
	@mkdir -p $(dir $(DEMO_COPY))
	cp examples/DEMO.NAM $(DEMO_COPY)
	$(BUILD)/kestrel $(DEMO_COPY)

# A build whose tests are off runs none: that is a failure here, not a pass.
test: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The Debian package, from a release build of its own: $(DEB_BUILD)/kestrel_<version>_amd64.deb.
# Built with Debian's own hardening flags, as a Debian package would be.
DEB_BUILD ?= build-deb
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
# The package's times are the last commit's, so that a commit gives one package.
deb: export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
deb:
	@tools/install-deps.sh --build-only dpkg-dev file
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTREL_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	@ls -l $(DEB_BUILD)/kestrel_*.deb

# The Windows console program, cross-built with MinGW-w64: $(WIN_BUILD)/kestrel.exe,
# static, and the in-process tests as kestrel_tests.exe. windows-test runs those
# under Wine, then the end-to-end set on kestrel.exe in a pseudo-terminal from a
# POSIX build of the harness ($(WINE_E2E_BUILD)), then checks that the README lists
# the tests those runs skipped.
WIN_BUILD ?= build-windows
WINE_E2E_BUILD ?= build-wine-e2e
windows:
	@tools/install-deps.sh windows
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(WIN_BUILD) -j $(JOBS)

windows-test: windows
	cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(WINE_E2E_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKESTREL_WINDOWS_EXE=$(abspath $(WIN_BUILD))/kestrel.exe $(CMAKE_FLAGS)
	cmake --build $(WINE_E2E_BUILD) -j $(JOBS) --target wine_e2e_tests
	cd $(WINE_E2E_BUILD) && ctest --output-on-failure -j $(JOBS) -L wine
	tools/check-wine-skips.sh README.md $(WIN_BUILD)/Testing/Temporary/LastTest.log \
	  $(WINE_E2E_BUILD)/Testing/Temporary/LastTest.log

# Everything a player or a distribution downloads, built from the last commit into
# $(DIST): the source tarball, the .deb, the .rpm, the Windows .zip, the web page
# and SHA256SUMS. The same commit gives the same bytes, wherever and whenever it is
# built (tools/check-reproducible.sh builds it twice and compares).
DIST ?= dist
RELEASE_BUILD ?= build-release
release:
	JOBS=$(JOBS) tools/make-release.sh $(DIST) $(RELEASE_BUILD)
# The web page, built with Debian's emscripten: $(WEB_BUILD)/kestrel.html, one file
# that runs opened from disk or from any static host. web-test runs the in-process
# tests, built for the page's machine, under node, then drives the page in each of
# Debian's browser engines (tests/web): chromium through playwright-core, firefox-esr
# through puppeteer-core, WebKitGTK through its WebDriver under Xvfb
# (KESTREL_ENGINES=firefox,webkit picks some). bench-web measures the page in each.
WEB_BUILD ?= build-web
# Debian's emscripten finds its JavaScript parts where Debian's node keeps them.
WEB_ENV = NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}
web:
	@tools/install-deps.sh web
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo "$(WEB_BUILD)/kestrel.html: $$(cat $(WEB_BUILD)/kestrel.html.size)"

tests/web/node_modules: tests/web/package.json tests/web/package-lock.json
	cd tests/web && npm ci --no-audit --no-fund
	@touch $@

web-test: web tests/web/node_modules
	cd $(WEB_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)
	cd tests/web && KESTREL_PAGE=$(abspath $(WEB_BUILD))/kestrel.html npm test

bench-web: web tests/web/node_modules
	cd tests/web && KESTREL_PAGE=$(abspath $(WEB_BUILD))/kestrel.html npm run --silent bench

# Regenerates the pictures in docs/screenshots from real runs of the program on a
# scratch copy of the demo pilot file.
screenshots: build
	$(BUILD)/take_screenshots examples/DEMO.NAM docs/screenshots

# Measures KESTREL next to dialog, whiptail and the floor menu in bench/ and prints
# the table (about six minutes). Never part of `make test`: timings are not tests.
BENCH_BUILD ?= build-bench
BENCH_FLAGS ?=
bench:
	@tools/install-deps.sh dialog whiptail
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target kestrel_bench
	$(BENCH_BUILD)/kestrel_bench $(BENCH_FLAGS)

# Fuzzes for FUZZ_SECONDS each, with clang's libFuzzer: whole editing sessions, and
# the terminal's raw input through the decoder and a session. New inputs go to
# scratch directories; the committed corpora stay as they are.
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
fuzz:
	@tools/install-deps.sh clang libclang-rt-14-dev
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DKESTREL_FUZZ=ON -DKESTREL_TESTS=OFF \
	  -DKESTREL_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target pilot_session_fuzz terminal_input_fuzz
	rm -rf $(FUZZ_BUILD)/new-inputs $(FUZZ_BUILD)/new-input-bytes
	mkdir -p $(FUZZ_BUILD)/new-inputs $(FUZZ_BUILD)/new-input-bytes
	$(FUZZ_BUILD)/pilot_session_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/new-inputs fuzz/corpus
	$(FUZZ_BUILD)/terminal_input_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_BUILD)/input- $(FUZZ_BUILD)/new-input-bytes fuzz/input-corpus

clean:
	rm -rf $(BUILD) $(WIN_BUILD) $(WINE_E2E_BUILD) $(WEB_BUILD)
