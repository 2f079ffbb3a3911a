# make test        install what is missing, build, run every test
# make demo        the app and psr working end to end
# make extension   the browser extension packed for Chromium and Firefox
# make install     a release build of palisor and psr, installed under PREFIX
#                  (/usr/local; DESTDIR honoured) with manual pages, shell
#                  completions and the systemd user unit
# make package     the same as a Debian package (prefix /usr), in $(RELEASE)
BUILD ?= build
RELEASE ?= build-release
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap build test demo bench clean format fuzz test-sanitize extension install package

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

extension: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target extension

# Release flags at -O2: g++ 12 at -O3 reports a false -Wrestrict in std::string
# code, which -Werror turns into a failure.
bench:
	@scripts/bootstrap bench
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS) --target palisor_bench palisor_bench_run palisor_bench_mcp palisor psr \
	  palisor_bench_zeroing palisor_plain
	@scripts/bench $(BUILD)-bench

# Release flags as for bench; no tests or benchmarks in this build.
RELEASE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DPALISOR_TESTS=OFF -DPALISOR_BENCH=OFF $(CMAKE_FLAGS)

install: bootstrap
	cmake -S . -B $(RELEASE) -G Ninja $(RELEASE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(RELEASE) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --strip

package: bootstrap
	cmake -S . -B $(RELEASE) -G Ninja $(RELEASE_FLAGS) -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(RELEASE) -j $(JOBS)
	cd $(RELEASE) && cpack -G DEB
	@if command -v lintian >/dev/null; then lintian $(RELEASE)/palisor_*.deb || true; fi

fuzz:
	@scripts/bootstrap fuzz
	@scripts/fuzz

test-sanitize: bootstrap
	@scripts/test-sanitize

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(RELEASE)
