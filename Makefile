# The two commands of the README. Both do the whole set-up on a fresh machine.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build test demo bench deb clean

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	./tests/run $(BUILD)

demo: build
	./scripts/demo $(BUILD)

bench: build
	./bench/run $(BUILD)

# The Debian package of both programs, in $(BUILD)/pacote/.
deb: build
	cd $(BUILD) && cpack --config CPackConfig.cmake
	@ls -1 $(BUILD)/pacote/*.deb

clean:
	rm -rf $(BUILD)
