# The two commands of the README. Both do the whole set-up on a fresh machine.
BUILD ?= build
# The same tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
ASAN_BUILD ?= $(BUILD)-asan
TSAN_BUILD ?= $(BUILD)-tsan
JOBS ?= $(shell nproc)

.PHONY: deps build build-asan tsan test demo bench deb lint format-check clean

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON \
	  -DCORVANE_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The window's run on its own thread, the archive fed while gbak writes and the ZIP writer's
# threads, under ThreadSanitizer (not part of `test`; tests/run sets its options).
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
TSAN_TESTS = JanelaDuranteOsPassosLongos|ExecucaoNaJanela|CompactarZip|Falhas\.Sinal|Falhas\.DuasExecucoes|EnquantoOGbak|^Zip
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_BENCH=OFF \
	  "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" "-DCMAKE_C_FLAGS=$(TSAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_gui_velbrak test_run test_zip
	./tests/run $(TSAN_BUILD) -R '$(TSAN_TESTS)'

# Both suites run, each with its own services; either one failing fails the target.
test: build build-asan
	@rc=0; ./tests/run $(BUILD) || rc=1; ./tests/run $(ASAN_BUILD) || rc=1; exit $$rc

demo: build
	./scripts/demo $(BUILD)

bench: build
	./bench/run $(BUILD)

# The Debian package of both programs, in $(BUILD)/pacote/.
deb: build
	cd $(BUILD) && cpack --config CPackConfig.cmake
	@ls -1 $(BUILD)/pacote/*.deb

# clang-tidy (.clang-tidy) over every file of the tree that the build compiles.
lint: build
	run-clang-tidy -p $(BUILD) -quiet -j $(JOBS) '^$(CURDIR)/(app|backup|common|gui|repair|zip|tests|bench)/'

# The files that clang-format (.clang-format) would change; changes nothing.
format-check:
	@changed=$$(git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 \
	  | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u); \
	  if [ -n "$$changed" ]; then echo "$$changed"; echo "$$(echo "$$changed" | wc -l) files differ from .clang-format"; exit 1; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
