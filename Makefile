# Front door: make, make run, make test, make fuzz, make bench, make install PREFIX=...
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Seconds each fuzz target runs under make fuzz, and under make test.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 3

all: build/velmora

deps:
	@sh scripts/deps.sh

deps-fuzz:
	@sh scripts/deps.sh clang libclang-rt-dev

# The mingw-w64 toolchain, Wine, and libxcrypt and GoogleTest cross-built
# into build-win/deps/prefix.
windows-deps:
	@sh scripts/windows-deps.sh

build/velmora: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build build -j $(JOBS)

run: build/velmora
	@grep -qs "^[[:space:]]*access_password[[:space:]]*=" "$${VELMORA_CONFIG:-velmora.conf}" || \
		build/velmora-passwd
	build/velmora

# The fuzz smoke run goes first so that ctest's summary closes the output.
test: deps
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS)
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVELMORA_BUILD_TESTS=ON -DVELMORA_SANITIZE=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

# libFuzzer needs clang: its own build folder, then each target in turn.
fuzz: deps-fuzz
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++ -DVELMORA_BUILD_FUZZERS=ON
	cmake --build build-fuzz -j $(JOBS)
	sh scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# Not part of test: it takes minutes and its figures depend on the disk.
bench:
	@sh scripts/deps.sh sqlite3 libsqlite3-dev
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	build-bench/velmora-bench build-bench/velmora $(ROUNDS)

install: build/velmora
	cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-test build-fuzz build-bench build-win

.PHONY: all deps deps-fuzz windows-deps build/velmora run test fuzz bench install clean
