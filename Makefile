# Front door: make, make run, make test, make fuzz, make bench, make install PREFIX=...,
# make package, make windows, make windows-dist, make test-windows
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The folder make run keeps the records and velmora.conf in, created on
# demand; a relative VELMORA_CONFIG is taken inside it.
DATA_DIR ?= data
# Seconds each fuzz target runs under make fuzz; make test replays the
# corpus and the regressions instead and then runs each target for a few
# seconds' worth of inputs from a fixed seed, so that its outcome depends
# on the change alone.
FUZZ_SECONDS ?= 60
FUZZ_LOADER_RUNS ?= 16000
FUZZ_DIALOGUE_RUNS ?= 16000
# Sub-makes (cmake's among them) name no directories they enter.
MAKEFLAGS += --no-print-directory

all: build/velmora

# Every build folder keeps two stamps, so that a make with nothing changed
# neither asks the package database nor configures again: .deps, once
# scripts/deps.sh has found its packages, and .configured, once cmake has
# configured it after the last change of CMakeLists.txt or of this file
# (cmake --build notices other changes itself). -Werror is only for the
# developers' builds, the cross-built Windows programs among them.
build/.configured: CMAKE_ARGS = -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_INSTALL_PREFIX=$(PREFIX)
# make test also checks the layout of the sources, lints the manual pages
# and builds and lints the package; the export's tests open its workbooks
# with LibreOffice and openpyxl.
build-test/.deps: PACKAGES = python3 dpkg-dev file mandoc groff-base man-db lintian \
	clang-format libreoffice-calc-nogui python3-openpyxl
build-test/.configured: CMAKE_ARGS = -DCMAKE_BUILD_TYPE=Debug \
	-DVELMORA_BUILD_TESTS=ON -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON
build-fuzz/.deps: PACKAGES = clang libclang-rt-dev
build-fuzz/.configured: CMAKE_ARGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_CXX_COMPILER=clang++ -DVELMORA_BUILD_FUZZERS=ON -DVELMORA_WERROR=ON
build-bench/.deps: PACKAGES = sqlite3 libsqlite3-dev
build-bench/.configured: CMAKE_ARGS = -DCMAKE_BUILD_TYPE=Release \
	-DVELMORA_BUILD_BENCH=ON
build-package/.deps: PACKAGES = dpkg-dev file
# The Windows programs, cross-built into build-win/ (static, release) with
# the toolchain and libraries of scripts/windows-deps.sh, and the Windows
# build's own tests; the end-to-end tests of build-test drive the .exe
# files under Wine.
build-win/.configured: CMAKE_ARGS = -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	-DVELMORA_BUILD_TESTS=ON -DVELMORA_WERROR=ON
build-win/.configured: cmake/mingw-w64-x86_64.cmake
WIN_PROGRAMS = velmora velmora-passwd velmora-export velmora-import
VERSION = $(shell sed -n 's/^project.velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

.PRECIOUS: %/.deps %/.configured
%/.deps: scripts/deps.sh Makefile
	@sh scripts/deps.sh $(PACKAGES)
	@mkdir -p $(@D) && touch $@

%/.configured: CMakeLists.txt Makefile %/.deps
	cmake -S . -B $(@D) $(CMAKE_ARGS)
	@touch $@

# The mingw-w64 toolchain, Wine, and libxcrypt and GoogleTest cross-built
# into build-win/deps/prefix; the stamp keeps a later make windows from
# configuring again.
windows-deps: build-win/.deps

build-win/.deps: scripts/windows-deps.sh scripts/deps.sh Makefile
	@sh scripts/windows-deps.sh
	@mkdir -p $(@D) && touch $@

build/velmora: build/.configured
	cmake --build build -j $(JOBS)

# Sets the password first whenever velmora would refuse the settings. The
# build says nothing unless it fails, so that the greeting comes first.
run: build/.configured
	@cmake --build build -j $(JOBS) >build/build.log 2>&1 || \
		{ cat build/build.log; exit 1; }
	@mkdir -p -m 700 "$(DATA_DIR)"
	@cd "$(DATA_DIR)" && exec sh "$(CURDIR)/scripts/run.sh" "$(CURDIR)/build"

# The fuzz smoke run goes first so that ctest's summary closes the output.
# Its two targets, one process each, run side by side, and their reports
# are shown in turn.
test: build-test/.configured build-fuzz/.configured
	cmake --build build-fuzz -j $(JOBS)
	@sh scripts/fuzz.sh build-fuzz --runs $(FUZZ_LOADER_RUNS) loader \
		>build-fuzz/loader.report 2>&1 & \
	sh scripts/fuzz.sh build-fuzz --runs $(FUZZ_DIALOGUE_RUNS) dialogue \
		>build-fuzz/dialogue.report 2>&1; dialogue=$$?; \
	wait $$!; loader=$$?; \
	cat build-fuzz/loader.report build-fuzz/dialogue.report; \
	[ $$loader -eq 0 ] && [ $$dialogue -eq 0 ]
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

# libFuzzer needs clang: its own build folder, then each target in turn.
fuzz: build-fuzz/.configured
	cmake --build build-fuzz -j $(JOBS)
	sh scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Not part of test: its figures depend on the disk. Once the Windows build
# is configured (make windows), its rows under Wine are measured too.
WIN_BENCH = $(if $(wildcard build-win/.configured),$(CURDIR)/build-win)
bench: build-bench/.configured
	cmake --build build-bench -j $(JOBS)
	$(if $(WIN_BENCH),cmake --build build-win -j $(JOBS) \
		--target velmora velmora-floor)
	VELMORA_BENCH_WINDOWS=$(WIN_BENCH) \
		build-bench/velmora-bench build-bench/velmora $(ROUNDS)

# build-win/velmora.exe, velmora-passwd.exe, velmora-export.exe and
# velmora-import.exe.
windows: build-win/.configured
	cmake --build build-win -j $(JOBS) --target $(WIN_PROGRAMS)

# build-win/velmora-windows-<version>.zip: the four programs and a README
# in Chinese for the operator.
windows-dist: windows
	@sh scripts/windows-dist.sh build-win $(VERSION)

# The Windows build under Wine: its own tests, the end-to-end tests through
# pipes, and the screen of a console; .ci/run runs it after make test.
# Wine's prefix, when there is none yet, is made in the background while
# the programs build, since most of its ten seconds is Wine waiting;
# scripts/test-windows.sh waits for it on the prefix's lock.
test-windows: build-win/.configured build-test/.configured
	@sh scripts/wine.sh --prefix </dev/null >/dev/null 2>&1 &
	cmake --build build-win -j $(JOBS)
	cmake --build build-test -j $(JOBS)
	VELMORA_TEST_JOBS=$(JOBS) sh scripts/test-windows.sh build-win build-test

install: build/velmora
	cmake --install build --prefix $(PREFIX)

# velmora_<version>_<arch>.deb in the checkout, from a release build of its
# own in build-package/, made as Debian makes its packages.
package: build-package/.deps
	@sh scripts/package.sh build-package .

# clean keeps the cross-built libraries of build-win/deps, which take
# minutes to make again; distclean removes them too.
clean:
	rm -rf build build-test build-fuzz build-bench build-package
	@[ ! -d build-win ] || find build-win -mindepth 1 -maxdepth 1 \
		! -name deps ! -name .deps -exec rm -rf {} +

distclean: clean
	rm -rf build-win

.PHONY: all windows-deps build/velmora run test fuzz bench windows \
	windows-dist test-windows install package clean distclean
