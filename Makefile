# Thin wrapper over CMake. `make` builds Release into build/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test demo clean packages install package asan fuzz format format-check tidy

all: build

# Every target first installs the Debian packages it needs and this machine
# lacks (deps/debian-packages lists them by group). A target's groups reach
# the prerequisites it runs, so `make test` installs the build and test
# packages in one step before anything is built.
PACKAGE_GROUPS = build
test: PACKAGE_GROUPS = build test
package: PACKAGE_GROUPS = build package
packages:
	@deps/install-packages $(PACKAGE_GROUPS)

$(BUILD)/CMakeCache.txt: | packages
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: packages $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# zrvlog, zrvview, zrvlog-sim, the virtual instrument and the manual pages
# under PREFIX (DESTDIR, when given, is put before it, for staging).
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package $(BUILD)/zrvlog_<version>_<arch>.deb of the same files
# under /usr; `apt install ./$(BUILD)/zrvlog_*.deb` installs it.
package: build
	cd $(BUILD) && cpack -G DEB

# zrvlog run interactively against the virtual instrument, in the scratch
# folder $(BUILD)/demo (the files a run saves land there). DEMO_SCENARIO names
# another scenario, DEMO_ARGS zrvlog's options; ZRV_SIM_TRACE in the
# environment names a trace file.
# Only what the demo runs is built (zrvlog, the virtual instrument, zrvview;
# `make test` builds the tests), without make's directory lines. The run is a
# job of its own (bash's job control), so its Ctrl-C reaches zrvlog alone:
# zrvlog keeps its curves and ends, and make ends quietly with it.
DEMO_SCENARIO ?= sim/demo.scenario
DEMO_TARGETS = zrvlog gpib_sim zrvview
demo: packages $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS) -- --no-print-directory
	@mkdir -p $(BUILD)/demo
	@echo "== zrvlog against the virtual instrument, in $(BUILD)/demo (scenario $(DEMO_SCENARIO))"
	@cd $(BUILD)/demo && LD_LIBRARY_PATH="$(abspath $(BUILD))/sim" \
	  ZRV_SIM_SCENARIO="$(abspath $(DEMO_SCENARIO))" \
	  bash -c 'set -m; "$$0" "$$@"; s=$$?; [ $$s -eq 130 ] || exit $$s' "$(abspath $(BUILD))/zrvlog" $(DEMO_ARGS)

# The 32-bit Windows console program, cross-built with mingw-w64, and the
# virtual instrument as GPIB-32.DLL: build-win/zrvlog.exe, build-win/sim/GPIB-32.DLL.
.PHONY: windows windows-test
windows: PACKAGE_GROUPS = windows
windows-test: PACKAGE_GROUPS = build windows wine
# CMake reads the toolchain file only when it first configures a folder, so a
# folder configured with another compiler (the win32 thread model) is built afresh.
windows: packages
	@grep -qs -- '-posix"' build-win/CMakeFiles/*/CMakeCXXCompiler.cmake || \
	  rm -rf build-win
	@[ -f build-win/CMakeCache.txt ] || cmake -S . -B build-win -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DZRV_TESTS=OFF -DZRV_VIEW=OFF
	cmake --build build-win -j $(JOBS)

# Runs both builds under the same scenarios and compares them (needs wine32).
windows-test: build windows
	BUILD=$(BUILD) tests/windows/wine_cases.sh

# Benchmarks and the measurements recorded in docs/performance.md.
.PHONY: bench
bench: build
	@for s in bench/*.sh; do [ -x "$$s" ] && BUILD=$(BUILD) "$$s" || true; done
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b" || true; done

# The tests under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/.
asan: PACKAGE_GROUPS = build test
asan: packages
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZRV_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# Both libFuzzer targets (clang), FUZZ_SECONDS in all (60 by default).
FUZZ_SECONDS ?= 60
fuzz: PACKAGE_GROUPS = build test
fuzz: packages
	fuzz/build.sh build-fuzz
	fuzz/run.sh $(FUZZ_SECONDS)

# Every C++ file git knows, formatted by .clang-format (format-check: only
# say which differ, and fail).
FORMAT_FILES = git ls-files -z '*.cc' '*.h' '*.cpp'
format:
	@$(FORMAT_FILES) | xargs -0 clang-format-14 -i
format-check:
	@$(FORMAT_FILES) | xargs -0 clang-format-14 --dry-run -Werror

# The checks of .clang-tidy over every file the build compiles.
tidy: build
	run-clang-tidy-14 -p $(BUILD) -quiet -j $(JOBS) >$(BUILD)/tidy.log 2>&1 || \
	  { grep -E '(warning|error):' $(BUILD)/tidy.log; exit 1; }
	@echo "clang-tidy: no findings"
