# Each target does the whole set-up (missing Debian packages, configure, build), then its job.
#   make test    build and run every test (Debug); prints the failures and a summary, the
#                whole ctest log goes to build/dev-tests.log (asan / tsan likewise)
#   make run     create the demo device if needed and boot it (headless without a desktop,
#                with a picture of each stage in build/boot-screenshots)
#   make bench   build optimised and run the benchmarks
#   make fuzz    build the libFuzzer targets and run each for FUZZ_SECONDS
#   make asan / make tsan   the tests under the sanitizers

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO ?= build/demo-device
FUZZ_SECONDS ?= 60
BOOT_TIMEOUT ?= 600
# The demo's firmware user switches off after this many seconds (0: only when told to).
DEMO_FIRMWARE_SECONDS ?= 20
SHOTS ?= build/boot-screenshots

.PHONY: all setup test run bench fuzz asan tsan clean

all: test

setup:
	@tools/setup.sh

build/%/build.ninja: CMakeLists.txt CMakePresets.json | setup
	cmake --preset $*

define preset_build
	cmake --preset $(1) >/dev/null
	cmake --build --preset $(1) -j $(JOBS)
endef

test: setup
	$(call preset_build,dev)
	tools/run-tests.sh dev $(JOBS)

asan: setup
	$(call preset_build,asan)
	tools/run-tests.sh asan $(JOBS)

tsan: setup
	$(call preset_build,tsan)
	tools/run-tests.sh tsan $(JOBS)

run: setup
	$(call preset_build,dev)
	@if [ ! -d "$(DEMO)" ]; then build/dev/bin/velto-sim new "$(DEMO)" && \
	    build/dev/bin/velto-sim set "$(DEMO)" Firmware.RunSeconds=$(DEMO_FIRMWARE_SECONDS); fi
	@# With a desktop the boot shows in an SDL window; without one it runs headless and
	@# keeps a picture of each stage.
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		echo "build/dev/bin/velto-sim boot $(DEMO) --timeout $(BOOT_TIMEOUT)"; \
		build/dev/bin/velto-sim boot "$(DEMO)" --timeout $(BOOT_TIMEOUT); \
	else \
		echo "no display: booting headless, pictures of each stage go to $(SHOTS)"; \
		rm -rf "$(SHOTS)"; \
		VELTO_DISPLAY=headless build/dev/bin/velto-sim boot "$(DEMO)" --timeout $(BOOT_TIMEOUT) --screenshots "$(SHOTS)"; \
	fi

bench: setup
	$(call preset_build,release)
	tools/run-benches.sh build/release

fuzz: setup
	$(call preset_build,fuzz)
	tools/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
