# The two commands a sysop or a developer needs: `make demo` and `make check`.
PACKAGES := cmake g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev \
            libbenchmark-dev libvterm-dev crashmail time bsdutils \
            libtomlplusplus-dev
# Only `make fuzz` needs these.
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
DEMO_DIR ?= $(CURDIR)/demo-run

.PHONY: all deps fuzz-deps build build-asan check kill-test demo bench fuzz clean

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

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DONDRIX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

check: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The kill tests at full length: 200 kills each of IN, OUT and BOTH.
kill-test: build
	cd $(BUILD) && ONDRIX_KILLS=$${ONDRIX_KILLS:-200} ./tests/reliability/reliability_program_tests

demo: build
	rm -rf "$(DEMO_DIR)" && cp -r examples/demo "$(DEMO_DIR)" && cp examples/ondrix.toml "$(DEMO_DIR)/ondrix.toml"
	cd "$(DEMO_DIR)" && ONDRIX_DRIVE_C="$(DEMO_DIR)" "$(CURDIR)/$(BUILD)/ondrix" BOTH; \
	  status=$$?; echo "ondrix BOTH ended with exit code $$status; the board is in $(DEMO_DIR)"; exit $$status

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
fuzz: deps fuzz-deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDRIX_FUZZ=ON -DONDRIX_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh $(FUZZ_BUILD)

bench: deps
	bash bench/run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) "$(DEMO_DIR)"
