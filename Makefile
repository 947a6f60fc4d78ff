# TOLV: `make demo` runs the tester against the simulated ECU, `make test` runs every test.
# Both first install the Debian packages the build needs.

PACKAGES := cmake g++ pkg-config libncurses-dev libgtest-dev libvterm-dev clang libclang-rt-14-dev
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build build-asan build-fuzz build-tsan demo test test-asan test-fuzz test-tsan \
  fuzz clean

# The fuzz targets: `make test` gives each a short fixed number of runs from
# its seed corpus; `make fuzz` runs all of them side by side for FUZZ_SECONDS.
# New inputs go to build-fuzz/corpus/<name>, never into the committed seeds;
# a crashing input is saved under fuzz/findings/.
FUZZ_TARGETS := replies keys protocol decode text
FUZZ_RUNS ?= 100000
FUZZ_SECONDS ?= 600
FUZZ_FLAGS := -timeout=10 -print_final_stats=1 -artifact_prefix=fuzz/findings/
FUZZ_ENV := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The ThreadSanitizer build runs only the tests where the receiver thread and
# the foreground share the ring: the link's ring tests and the serial device
# over a pseudo-terminal.
TSAN_TESTS := '^(SerialLineTest|LinkOnPty|SerialDeviceTest)\.'

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  elif command -v sudo >/dev/null 2>&1; then \
	    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Please install these Debian packages (as root: apt-get install$$missing)"; exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLV_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

build-fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DTOLV_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS:%=%_fuzz)

build-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTOLV_TSAN=ON
	cmake --build build-tsan -j $(JOBS) --target link_tests platform_tests

demo: build
	build/sim/ecu-sim -- build/app/tolv

test: build build-asan
	ctest --test-dir build -j $(JOBS) --output-on-failure --timeout 300
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure --timeout 600
	$(MAKE) test-fuzz test-tsan

test-fuzz: build-fuzz
	@mkdir -p fuzz/findings
	@for t in $(FUZZ_TARGETS); do \
	  echo "fuzz $$t: $(FUZZ_RUNS) runs"; \
	  rm -rf build-fuzz/smoke/$$t && mkdir -p build-fuzz/smoke/$$t; \
	  $(FUZZ_ENV) build-fuzz/fuzz/$${t}_fuzz -runs=$(FUZZ_RUNS) -seed=1 $(FUZZ_FLAGS) \
	    build-fuzz/smoke/$$t fuzz/corpus/$$t >build-fuzz/$$t.log 2>&1 \
	    || { tail -n 60 build-fuzz/$$t.log; exit 1; }; \
	  grep -E '^(stat::number_of_executed_units|Done)' build-fuzz/$$t.log; \
	done

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan -R $(TSAN_TESTS) -j $(JOBS) --output-on-failure --timeout 600

fuzz: build-fuzz
	@mkdir -p fuzz/findings
	@pids=""; for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t; \
	  $(FUZZ_ENV) build-fuzz/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) $(FUZZ_FLAGS) \
	    build-fuzz/corpus/$$t fuzz/corpus/$$t >build-fuzz/$$t-long.log 2>&1 & \
	  pids="$$pids $$!"; \
	done; \
	status=0; for p in $$pids; do wait $$p || status=1; done; \
	for t in $(FUZZ_TARGETS); do \
	  echo "fuzz $$t:"; grep -E '^(stat::|Done|==.*ERROR|SUMMARY)' build-fuzz/$$t-long.log; \
	done; \
	exit $$status

clean:
	rm -rf build build-asan build-tsan build-fuzz
