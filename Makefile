# TOLV: `make` builds the programs, `make demo` runs the tester against the simulated ECU,
# `make test` runs every test, `make install` installs the programs with their manual
# pages (PREFIX, DESTDIR), `make uninstall` takes them away again, and `make package`
# builds a Debian package of them. Each first installs the Debian packages it needs
# (tools/deps.sh; SKIP_DEPS=1 leaves that out). `make help` lists the rules.

# What the programs need to build: all that `make`, `make demo`, `make install` and
# `make package` build (tolv-web: cpp-httplib and nlohmann-json; session.json:
# nlohmann-json; the recordings kept compressed: zlib). libncurses-dev holds
# libtinfo's header and pkg-config file (libtinfo-dev is only a name for it): the
# tester reads terminfo, no curses library.
BUILD_PACKAGES := cmake g++ pkg-config libncurses-dev libcpp-httplib-dev nlohmann-json3-dev \
  zlib1g-dev
# What the tests need besides: GoogleTest, libvterm, clang (its sanitizer and fuzzer
# runtime is found through it), the tools of the package and manual page tests
# (lintian, and hardening-check from devscripts), gnuplot for tolv-plot, the locale
# definitions, the format check and the lint, the terminfo entries of the terminals
# the tests start the tester under (ncurses-term: the direct-colour ones), for the
# report's test a real browser, a font with Cyrillic, the PDF tools, python3's HTML
# parser and its JSON Schema check of session.json, and for the test on the kernel's
# own USB serial driver QEMU and the guest's busybox and udev (its kernel comes from
# the distribution's package, which the test downloads into the build tree itself:
# tests/vm/make_guest.sh).
PACKAGE_PACKAGES := dpkg-dev file
TEST_PACKAGES := libgtest-dev libvterm-dev clang groff-base man-db gnuplot-nox locales \
  clang-format clang-tidy lintian devscripts chromium fonts-dejavu-core poppler-utils python3 \
  python3-jsonschema ncurses-term qemu-system-x86 busybox-static udev $(PACKAGE_PACKAGES)
# The locales the tests start the tester under: the two UTF-8 ones write a decimal
# comma; KOI8-R is a character set of its own the screens go out in, and CP1251 one
# that cannot show them. `make test` makes those missing (tools/locales.sh).
TEST_LOCALES := ru_RU.UTF-8 de_DE.UTF-8 ru_RU.KOI8-R ru_RU.CP1251

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
BUILD_DIR ?= build
PREFIX ?= /usr/local
DESTDIR ?=
# The demo's ECU: four stored faults, MR_o (114) among them with its cause still present.
DEMO_SIM_OPTIONS ?= --faults 0,19,33 --sticky 114

DEPS := $(if $(SKIP_DEPS),@true,@tools/deps.sh)

.PHONY: all help deps deps-build deps-package programs build build-asan build-fuzz \
  demo install install/strip uninstall package test test-asan test-fuzz test-locales \
  fuzz format format-check lint clean

# Every C++ source and header of the tree, new ones included.
SOURCE_DIRS := app doctor link recordings report runtime serial sim term text ui web tests fuzz bench
SOURCES = $(shell find $(SOURCE_DIRS) -name '*.cpp' -o -name '*.h')
# The lint reads the compile database of the normal build; it covers the
# programs' own sources (the tests' sources are checked by the compiler's
# warnings and the sanitizers).
RUN_CLANG_TIDY ?= run-clang-tidy
LINT_FILES := '^$(CURDIR)/(app|doctor|link|recordings|report|runtime|serial|sim|term|text|ui|web)/'

# The fuzz targets: `make test` gives each a short fixed number of runs from
# its seed corpus; `make fuzz` runs all of them side by side for FUZZ_SECONDS.
# New inputs go to build-fuzz/corpus/<name>, never into the committed seeds;
# a crashing input is saved under fuzz/findings/.
FUZZ_TARGETS := replies answers keys protocol decode text trace json stream session
FUZZ_RUNS ?= 100000
FUZZ_SECONDS ?= 600
FUZZ_FLAGS := -timeout=10 -print_final_stats=1 -artifact_prefix=fuzz/findings/
FUZZ_ENV := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Plain `make`: the programs alone, as `make install` puts them down.
all: programs

help:
	@echo 'make               the programs, no test (as make programs)'
	@echo 'make demo          the tester against the simulated ECU, in this terminal'
	@echo 'make install       the programs, manual pages and docs under PREFIX ($(PREFIX))'
	@echo 'make install/strip the same with the programs stripped'
	@echo 'make uninstall     what make install put down, as its manifest lists it'
	@echo 'make package       $(BUILD_DIR)/tolv_<version>_<arch>.deb'
	@echo 'make test          every test, as CI runs it'
	@echo 'make build         the programs, the tests and the benchmarks'
	@echo 'make fuzz          the fuzz targets side by side for FUZZ_SECONDS ($(FUZZ_SECONDS))'
	@echo 'make format        clang-format over every source'
	@echo 'make format-check  the format check of make test'
	@echo "make lint          clang-tidy over the programs' sources"
	@echo 'make clean         the build directories removed'
	@echo 'Variables: PREFIX, DESTDIR, BUILD_DIR, JOBS, SKIP_DEPS=1 (no package installs).'

deps-build:
	$(DEPS) $(BUILD_PACKAGES)

deps-package:
	$(DEPS) $(BUILD_PACKAGES) $(PACKAGE_PACKAGES)

deps:
	$(DEPS) --fuzzer $(BUILD_PACKAGES) $(TEST_PACKAGES)

# The programs alone with their manual pages, no test.
programs: deps-build
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DBUILD_TESTING=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS) --target programs

# The benchmarks are built too, so that they keep building; they run by hand.
build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DBUILD_TESTING=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target all bench

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLV_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

build-fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DTOLV_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS:%=%_fuzz)

# The two programs it runs, no more.
demo: deps-build
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DBUILD_TESTING=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tolv ecu-sim
	$(BUILD_DIR)/sim/ecu-sim $(DEMO_SIM_OPTIONS) -- $(BUILD_DIR)/app/tolv

# `make && sudo make install` must not configure the build again as root: a
# configured build is only brought up to date. The install's manifest
# ($(BUILD_DIR)/install_manifest.txt) lists every file put down, for `make uninstall`.
install install/strip:
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || $(MAKE) --no-print-directory programs
	cmake --build $(BUILD_DIR) -j $(JOBS) --target programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" \
	  $(if $(filter install/strip,$@),--strip)

# Removes each file the last install put down, as its manifest names it (under
# the same DESTDIR), then the folders of TOLV's own it leaves empty, and says
# how many it removed. With none of them there (another DESTDIR, or removed
# already) it says so and fails. The manifest's last line has no line end of
# its own.
MANIFEST := $(BUILD_DIR)/install_manifest.txt
uninstall:
	@[ -f $(MANIFEST) ] || \
	  { echo "make uninstall: no $(MANIFEST): nothing was installed from this build" >&2; exit 1; }
	@listed=0; removed=0; \
	while IFS= read -r file || [ -n "$$file" ]; do \
	  [ -n "$$file" ] || continue; \
	  listed=$$((listed + 1)); \
	  if [ -e "$(DESTDIR)$$file" ] || [ -L "$(DESTDIR)$$file" ]; then \
	    rm -f -- "$(DESTDIR)$$file" && removed=$$((removed + 1)); \
	  fi; \
	done < $(MANIFEST); \
	if [ $$removed = 0 ]; then \
	  echo "make uninstall: none of the $$listed files listed in $(MANIFEST) is under" \
	    "$(if $(DESTDIR),DESTDIR=$(DESTDIR),/): nothing removed" >&2; \
	  exit 1; \
	fi; \
	sed -n 's|/tolv/[^/]*$$|/tolv|p' $(MANIFEST) | sort -u | \
	  while IFS= read -r dir; do rmdir -- "$(DESTDIR)$$dir" 2>/dev/null || true; done; \
	echo "removed $$removed of the $$listed files listed in $(MANIFEST)"

package: deps-package programs
	cd $(BUILD_DIR) && cpack

test-locales: deps
	@tools/locales.sh $(TEST_LOCALES)

test: format-check build lint build-asan test-locales
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure --timeout 300
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan -j $(JOBS) --output-on-failure --timeout 600
	$(MAKE) test-fuzz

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

# Formats every source in place as .clang-format says.
format: deps
	clang-format -i $(SOURCES)

# Fails on the first source that is not formatted as .clang-format says.
format-check: deps
	@clang-format --dry-run -Werror $(SOURCES)

# clang-tidy as .clang-tidy says, every warning an error.
lint: build
	$(RUN_CLANG_TIDY) -p $(BUILD_DIR) -j $(JOBS) -quiet $(LINT_FILES)

clean:
	rm -rf $(BUILD_DIR) build build-asan build-fuzz
