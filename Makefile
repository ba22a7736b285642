# Thin front end over CMake. `make run` and `make test` (through ./build.sh,
# which installs make itself first) are the two set-up commands; both install
# missing Debian packages first when run as root.
JOBS ?= $(shell nproc)
GENERATOR := -G Ninja
RELEASE_DIR := build/release
TEST_DIR := build/test
ASAN_DIR := build/asan
# The release build (make run, install, package) is hardened the way Debian
# builds its packages: fortified C library calls, stack protector, full RELRO.
HARDENING_CXXFLAGS := -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security
HARDENING_LDFLAGS := -Wl,-z,relro,-z,now
# Warnings stay warnings there (QINGHE_WERROR=OFF): a newer compiler's new
# warning must not stop a release or package build; development and CI builds
# keep them errors.
RELEASE_CONFIG := -DCMAKE_BUILD_TYPE=Release -DQINGHE_BUILD_TESTS=OFF -DQINGHE_BUILD_BENCHMARKS=OFF -DQINGHE_WERROR=OFF \
  "-DCMAKE_C_FLAGS=$(HARDENING_CXXFLAGS)" "-DCMAKE_CXX_FLAGS=$(HARDENING_CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(HARDENING_LDFLAGS)"
# Quiet runs: CMake's status lines and ninja's progress lines are left out
# (warnings, errors and the commands that fail still show), and ctest prints
# only the tests that did not pass, each with its output, and its summary
# (scripts/run-ctest.sh; the whole output in BUILD_DIR/ctest.log). `make V=1 …`
# shows every line.
ifeq ($(V),1)
CONFIGURE := cmake
BUILD_QUIET :=
CTEST := ctest --output-on-failure --test-dir
else
CONFIGURE := cmake --log-level=WARNING
BUILD_QUIET := -- --quiet
CTEST := bash scripts/run-ctest.sh
endif

.PHONY: run accounts release test test-plain test-slow test-asan test-fuzz test-memcheck fuzz bench storm install package test-package clean windows windows-build test-windows

# Configures only when there is no build yet or this file changed (ninja re-runs
# CMake by itself when a CMakeLists.txt changes) and builds only when ninja's dry
# run finds work, so that an up-to-date `make run` goes straight to the banner.
release:
	@bash scripts/ensure-deps.sh build
	@if [ ! -f $(RELEASE_DIR)/build.ninja ] || [ Makefile -nt $(RELEASE_DIR)/build.ninja ]; then \
	  cmake -S . -B $(RELEASE_DIR) $(GENERATOR) $(RELEASE_CONFIG); fi
	@if ! ninja -C $(RELEASE_DIR) -n 2>&1 | grep -q '^ninja: no work to do'; then \
	  cmake --build $(RELEASE_DIR) -j $(JOBS); fi

# Runs the program inside ./workspace/, so that the account table and the user
# folders it creates stay out of the checkout.
run: release
	@mkdir -p workspace
	@cd workspace && ../$(RELEASE_DIR)/src/qinghe

# Runs qinghe-accounts on ./workspace/accounts.conf, e.g. make accounts ARGS='passwd 张三1'.
ARGS ?=
accounts: release
	@mkdir -p workspace
	@cd workspace && ../$(RELEASE_DIR)/src/qinghe-accounts $(ARGS)

test: test-plain test-slow test-asan test-fuzz test-memcheck test-package test-windows

test-plain:
	@bash scripts/ensure-deps.sh test
	$(CONFIGURE) -S . -B $(TEST_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TEST_DIR) -j $(JOBS) $(BUILD_QUIET)
	$(CTEST) $(TEST_DIR) -j $(JOBS) -LE slow

# The suites labelled "slow" (minutes each: the pause sweeps on the real
# programs), left out of test-plain's quick run; one at a time, since each
# runs many sessions at once itself.
test-slow:
	@bash scripts/ensure-deps.sh test
	$(CONFIGURE) -S . -B $(TEST_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TEST_DIR) -j $(JOBS) $(BUILD_QUIET)
	$(CTEST) $(TEST_DIR) -L slow

test-asan:
	@bash scripts/ensure-deps.sh test
	$(CONFIGURE) -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQINGHE_SANITIZERS=address,undefined -DQINGHE_BUILD_BENCHMARKS=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS) $(BUILD_QUIET)
	$(CTEST) $(ASAN_DIR) -j $(JOBS) -LE slow

# libFuzzer targets: a short smoke of each in `make test`, longer campaigns by hand.
FUZZ_SECONDS ?= 300
test-fuzz:
	@bash scripts/ensure-deps.sh fuzz
	FUZZ_SECONDS=20 FUZZ_SEED=1 bash scripts/fuzz.sh

fuzz:
	@bash scripts/ensure-deps.sh fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh

# Whole sessions of the plain test build's program under valgrind memcheck.
test-memcheck:
	@bash scripts/ensure-deps.sh test
	$(CONFIGURE) -S . -B $(TEST_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TEST_DIR) -j $(JOBS) --target qinghe $(BUILD_QUIET)
	bash scripts/memcheck.sh $(TEST_DIR)/src/qinghe

bench:
	@bash scripts/ensure-deps.sh bench
	$(CONFIGURE) -S . -B $(RELEASE_DIR)-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQINGHE_BUILD_TESTS=OFF -DQINGHE_BUILD_BENCHMARKS=ON
	cmake --build $(RELEASE_DIR)-bench -j $(JOBS) $(BUILD_QUIET)
	cmake --build $(RELEASE_DIR)-bench --target run-benchmarks
	python3 bench/web/web_bench.py --web $(RELEASE_DIR)-bench/src/qinghe-web --accounts $(RELEASE_DIR)-bench/src/qinghe-accounts

# A storm of sessions of one teacher against the test build, by hand only
# (bench/storm/storm.py; never part of `make test`), e.g.
# make storm STORM_ARGS='--duration 300 --shares'.
STORM_ARGS ?=
storm:
	@bash scripts/ensure-deps.sh storm
	$(CONFIGURE) -S . -B $(TEST_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TEST_DIR) -j $(JOBS) --target qinghe-test-clock $(BUILD_QUIET)
	python3 bench/storm/storm.py --binary $(TEST_DIR)/tests/qinghe-test-clock $(STORM_ARGS)

# Installs into PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: release
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

# Builds the Debian package (qinghe and qinghe-accounts) into build/release/.
package:
	@bash scripts/ensure-deps.sh package
	$(CONFIGURE) -S . -B $(RELEASE_DIR) $(GENERATOR) $(RELEASE_CONFIG)
	bash scripts/logged.sh $(RELEASE_DIR)/package.log cmake --build $(RELEASE_DIR) -j $(JOBS) --target package

# Builds the package and checks it with lintian: no error and no warning.
test-package: package
	@bash scripts/ensure-deps.sh lint
	bash scripts/lintian-check.sh $(RELEASE_DIR)

# Windows x64, cross-compiled with MinGW-w64 into build/windows, against a
# static libxcrypt built from Debian's source package into build/windows/deps.
# `make windows` writes build/windows/qinghe-VERSION-win64.zip and
# qinghe-VERSION-setup.exe; `make test-windows` also runs the test suites under
# wine, around one persistent wine server (stopped again even when a test fails).
WINDOWS_DIR := build/windows
WINDOWS_DEPS := $(WINDOWS_DIR)/deps
WINDOWS_CONFIG := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DQINGHE_LIBXCRYPT_PREFIX=$(CURDIR)/$(WINDOWS_DEPS)/prefix -DCMAKE_BUILD_TYPE=Release \
  -DQINGHE_BUILD_TESTS=ON -DQINGHE_BUILD_BENCHMARKS=OFF -DQINGHE_BUILD_FUZZERS=OFF

windows-build:
	@bash scripts/ensure-deps.sh windows
	bash scripts/build-libxcrypt-mingw.sh $(WINDOWS_DEPS)
	$(CONFIGURE) -S . -B $(WINDOWS_DIR) $(GENERATOR) $(WINDOWS_CONFIG)
	cmake --build $(WINDOWS_DIR) -j $(JOBS) $(BUILD_QUIET)

windows: windows-build
	bash scripts/logged.sh $(WINDOWS_DIR)/packages.log cmake --build $(WINDOWS_DIR) --target windows-zip windows-installer

# The wine prefix lives in the build folder (QINGHE_WINEPREFIX overrides it).
test-windows: windows
	QINGHE_WINEPREFIX=$${QINGHE_WINEPREFIX:-$(CURDIR)/$(WINDOWS_DIR)/wineprefix} bash -c 'trap "bash scripts/wine-session.sh stop" EXIT; trap "exit 130" INT TERM; \
	  bash scripts/wine-session.sh start && $(CTEST) $(WINDOWS_DIR) -j $(JOBS)'

# The C and C++ sources in the style of .clang-format: `make format` rewrites
# them in place, `make format-check` (scripts/format-check.sh) only names what
# would change. Neither is part of `make test`.
FORMAT_FILES := git ls-files -z -- 'src/*.c' 'src/*.cpp' 'src/*.h' 'tests/*.c' 'tests/*.cpp' 'tests/*.h' \
  'bench/*.c' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.c' 'fuzz/*.cpp' 'fuzz/*.h'
.PHONY: format format-check
format:
	@bash scripts/ensure-deps.sh format
	$(FORMAT_FILES) | xargs -0 -r clang-format -i --style=file

format-check:
	@bash scripts/ensure-deps.sh format
	bash scripts/format-check.sh

clean:
	rm -rf build
