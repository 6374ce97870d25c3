# The two commands a sysop or a developer needs: `make demo` and `make check`.
PACKAGES := cmake g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev \
            libbenchmark-dev libvterm-dev crashmail time bsdutils \
            scdoc groff-base man-db dpkg-dev lintian util-linux \
            libpng-dev console-setup-linux libtomlplusplus-dev logrotate \
            systemd adduser faketime
# Only `make fuzz` needs these.
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
RELEASE_BUILD := build-release
PACKAGE_BUILD := build-package
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
# Warnings are errors where the code is checked (make check), not for packagers.
# Unset, a tree keeps what it was configured with, so `make demo` or `make
# screenshots` after `make check` reuse its objects instead of rebuilding all.
WERROR ?=
werror_flag = $(if $(WERROR),-DONDRIX_WERROR=$(WERROR))
DEMO_DIR ?= $(CURDIR)/demo-run

.PHONY: all deps fuzz-deps build build-asan build-release check kill-test demo bench fuzz package package-check screenshots clean

all: build

deps fuzz-deps:
	@missing=""; for p in $(if $(filter fuzz-deps,$@),$(FUZZ_PACKAGES),$(PACKAGES)); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Run:"; echo "  sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi

# Builds only; installs nothing (make deps does that).
build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(werror_flag)
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DONDRIX_SANITIZE=ON $(werror_flag)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Release as a packager builds it (-O3), where gcc warns of things -O2 never sees.
# The bench tools build here too, so a change that breaks them fails make check.
build-release:
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DONDRIX_BENCH=ON $(werror_flag)
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# ONDRIX_REQUIRE_PEERS: crashmail is installed here, so its tests must run, never skip.
check: deps
	$(MAKE) build build-asan build-release WERROR=ON
	cd $(BUILD) && ONDRIX_REQUIRE_PEERS=1 ctest --output-on-failure -j $(JOBS)
	cd $(RELEASE_BUILD) && ONDRIX_REQUIRE_PEERS=1 ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ONDRIX_REQUIRE_PEERS=1 ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The kill tests at full length: 200 kills each of IN, OUT and BOTH.
kill-test: build
	cd $(BUILD) && ONDRIX_KILLS=$${ONDRIX_KILLS:-200} ./tests/reliability/reliability_program_tests

demo: deps
	$(MAKE) build
	rm -rf "$(DEMO_DIR)" && cp -r examples/demo "$(DEMO_DIR)" && cp examples/ondrix.toml "$(DEMO_DIR)/ondrix.toml"
	cd "$(DEMO_DIR)" && ONDRIX_DRIVE_C="$(DEMO_DIR)" "$(CURDIR)/$(BUILD)/ondrix" BOTH; \
	  status=$$?; echo "ondrix BOTH ended with exit code $$status; the board is in $(DEMO_DIR)"; exit $$status

# Pictures of the real screens, driven in memory, into docs/images/.
screenshots: deps
	$(MAKE) build
	cmake --build $(BUILD) --target screenshots_png

# The .deb, as a packager builds it: no tests, the distribution's flags.
package: deps
	rm -f $(PACKAGE_BUILD)/ondrix_*.deb
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	CXXFLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	  cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DONDRIX_WERROR=OFF
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB
	lintian --fail-on error $(PACKAGE_BUILD)/ondrix_*.deb

# Installs the .deb with apt, checks it works, removes it and checks nothing is left.
package-check: package
	bash packaging/package-check.sh $(PACKAGE_BUILD)/ondrix_*.deb

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
fuzz: deps fuzz-deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRIX_FUZZ=ON -DBUILD_TESTING=OFF -DONDRIX_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh $(FUZZ_BUILD)

bench: deps
	bash bench/run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) "$(DEMO_DIR)"
