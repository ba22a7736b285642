# Thin front end over CMake. `make run` and `make test` are the two set-up
# commands; both install missing Debian packages first when run as root.
JOBS ?= $(shell nproc)
GENERATOR := -G Ninja
RELEASE_DIR := build/release
TEST_DIR := build/test
ASAN_DIR := build/asan

.PHONY: run release test test-plain test-asan test-fuzz test-memcheck fuzz bench install package clean

release:
	@bash scripts/ensure-deps.sh build
	cmake -S . -B $(RELEASE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQINGHE_BUILD_TESTS=OFF -DQINGHE_BUILD_BENCHMARKS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# Runs the program inside ./workspace/, so that the account table and the user
# folders it creates stay out of the checkout.
run: release
	@mkdir -p workspace
	cd workspace && ../$(RELEASE_DIR)/src/qinghe

test: test-plain test-asan test-fuzz test-memcheck

test-plain:
	@bash scripts/ensure-deps.sh test
	cmake -S . -B $(TEST_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TEST_DIR) -j $(JOBS)
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

test-asan:
	@bash scripts/ensure-deps.sh test
	cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQINGHE_SANITIZERS=address,undefined -DQINGHE_BUILD_BENCHMARKS=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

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
	cmake -S . -B $(TEST_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TEST_DIR) -j $(JOBS) --target qinghe
	bash scripts/memcheck.sh $(TEST_DIR)/src/qinghe

bench:
	@bash scripts/ensure-deps.sh test
	cmake -S . -B $(RELEASE_DIR)-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQINGHE_BUILD_TESTS=OFF -DQINGHE_BUILD_BENCHMARKS=ON
	cmake --build $(RELEASE_DIR)-bench -j $(JOBS)
	cmake --build $(RELEASE_DIR)-bench --target run-benchmarks

# Installs into PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: release
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

# Builds the Debian package (qinghe and qinghe-accounts) into build/release/.
package:
	@bash scripts/ensure-deps.sh package
	cmake -S . -B $(RELEASE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQINGHE_BUILD_TESTS=OFF -DQINGHE_BUILD_BENCHMARKS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target package

clean:
	rm -rf build
