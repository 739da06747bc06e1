# Set-up and test commands. The Windows build cross-compiles with mingw-w64 and
# every test runs the real binaries under Wine; the native build holds the code
# that is free of Windows calls (fuzzing, benchmarks).
BUILD  ?= build
NATIVE ?= build-native
FUZZTREE ?= build-fuzz
JOBS   ?= $(shell nproc)
CONFIG ?= RelWithDebInfo
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build native test test-windows test-native bench fuzz demo rig-down clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(CONFIG) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake

build: configure
	cmake --build $(BUILD) -j $(JOBS)

native: deps
	cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=$(CONFIG)
	cmake --build $(NATIVE) -j $(JOBS)

test-native: native
	@if ctest --test-dir $(NATIVE) -N | grep -q '^Total Tests: 0'; then \
	  echo "native build: no tests yet"; \
	else \
	  ctest --test-dir $(NATIVE) -j $(JOBS) -LE 'bench|fuzz' --output-on-failure; \
	fi

# The wineservers and Xvfb that the tests started are ended whatever the result.
test-windows: build
	@ctest --test-dir $(BUILD) -j $(JOBS) -LE 'bench|fuzz' --output-on-failure; rc=$$?; \
	  tests/rig/rig-down $(BUILD)/wine; exit $$rc

test: test-native test-windows

# Benchmarks: one run each, native, and under Wine where a benchmark compares the two.
bench: native build
	ctest --test-dir $(NATIVE) -L bench --verbose
	@ctest --test-dir $(BUILD) -L bench --verbose; rc=$$?; tests/rig/rig-down $(BUILD)/wine; exit $$rc

# Coverage-guided fuzzing with AddressSanitizer, FUZZ_SECONDS per target.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZTREE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAMILY_FUZZ=ON \
	  -DFUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(FUZZTREE) -j $(JOBS)
	ctest --test-dir $(FUZZTREE) -L fuzz --output-on-failure

# The KLV option pushed with the real wizard to this computer, driven through
# its pages; prints the status rows and phases, screenshots in $(BUILD)/demo/.
# DEMO=refused|damaged|discovery|uninstall|standin runs another scenario.
DEMO ?= option
demo: build
	@tests/demo/run-demo.sh $(BUILD) $(DEMO)

rig-down:
	@tests/rig/rig-down $(BUILD)/wine

clean: rig-down
	rm -rf $(BUILD) $(NATIVE) $(FUZZTREE)
