# The two commands of the README: `make run` and `make test`.
.PHONY: deps test run bench fuzz tsan dead-functions clean

JOBS ?= $(shell nproc)
ASAN_DIR := build/asan
REL_DIR  := build/release

deps:
	@bash scripts/install-deps

$(ASAN_DIR)/build.ninja:
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSA_SANITIZE=ON

$(REL_DIR)/build.ninja:
	cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release

test: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

# `make run` builds the run set (cmake/RunSet.cmake): what scripts/run-main
# and the converter start, lay out or create, declared beside each target;
# never the tests.
run: deps $(REL_DIR)/build.ninja
	cmake --build $(REL_DIR) -j $(JOBS) --target run_set
	@bash scripts/run-main $(REL_DIR)

bench: deps $(REL_DIR)/build.ninja
	cmake --build $(REL_DIR) -j $(JOBS)
	@bash scripts/run-bench $(REL_DIR)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSA_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)

tsan: deps
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSA_TSAN=ON
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -L tsan

# The functions of the product that nothing in it calls
# (scripts/find-dead-functions), on a build of their own in
# build/dead-functions. CI runs it after the tests.
dead-functions: deps
	/usr/bin/python3 scripts/find-dead-functions --jobs $(JOBS)

clean:
	rm -rf build
