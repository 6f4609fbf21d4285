# make run   install what is missing, build, start Quorvel (the scripted demo under Xvfb without a display)
# make test  install what is missing, build, run every test, then build the unit tests again under
#            AddressSanitizer and UndefinedBehaviorSanitizer (build-asan) and run them, build the fuzz
#            targets and run each FUZZ_SMOKE_SECONDS (5), and last cross-build for Windows and run its
#            tests under Wine (make windows-test)
# make tsan  the threaded unit tests (TSAN_TESTS) under ThreadSanitizer (build-tsan); not part of make test
# make bench print the start-up, memory, latency, bridge, word comparison, update verification and update
#            download figures, what the program costs hidden after use (bench/resident.py, about 8 minutes),
#            then all of them in one table beside their goals and a minimal WebKitGTK window's, and plot
#            the latency distributions in $(BUILD)/bench/latency.svg
# make service  the development service in the foreground on https://127.0.0.1:8443; MODEL_URL=... MODEL=...
#            (API_KEY_FILE=..., MODEL_TIMEOUT_MS=...) forward its rewrites to a model endpoint, STATE_DIR=...
#            keeps its sign-ins across restarts; make run passes the same on
# make soak  1,000 capture, rewrite, compare and paste round trips in a real editor with failures and odd
#            texts among them (e2e/soak.py), figures every 100; in a network namespace of its own when run
#            as root, so that other runs on port 8443 and their displays do not meet it. Not part of make test
# make windows       cross-build for 64-bit Windows with mingw-w64 into build-windows (the libraries
#                    from scripts/windows-deps.sh, built once into a cache folder outside the clone)
# make windows-installer  the Windows installer, $(WINDOWS_BUILD)/Quorvel_<version>_x64-setup.exe (NSIS), and
#                    $(WINDOWS_BUILD)/releases/<version>/, a release the development service serves (--releases);
#                    UPDATER_SECRET_KEY=<minisign secret key file> signs the installer, RELEASE_NOTES=<file>
#                    gives the release's notes (packaging/release-notes.txt by default)
# make windows-test  run the Windows unit tests and the installer's tests under Wine on a virtual display
# make fuzz  build the fuzz targets with clang and sanitizers, run each FUZZ_SECONDS (60), FUZZ_JOBS
#            (one a core) side by side, and print executions and crashes; make test runs them briefly
# make package SERVICE_URL=... UPDATER_PUBKEY=... CA_FILE=...
#            a release build for a system package (PACKAGE_BUILD), then $(BUILD)/quorvel_<version>_<arch>.deb;
#            all three are required, CA_FILE may be empty (the system's certificate store only)
BUILD ?= build
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)
WINDOWS_BUILD ?= build-windows
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# make test builds the fuzz targets and runs each this long, so that they cannot stop building unseen.
FUZZ_SMOKE_SECONDS ?= 5
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# Beside the main build, so that the compiler cache's relative paths match and the package mostly hits it.
PACKAGE_BUILD ?= build-package
# The unit test executables that run threads of their own: what make tsan builds and runs.
TSAN_TESTS ?= http_test store_test capture_test paste_test copy_timing_test
# Builds go through the compiler cache when there is one, with paths relative to the clone, so that a
# second build tree of the same sources (another version, the package) mostly hits the cache.
CCACHE = $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR ?= $(CURDIR)
# Sanitizer builds: only the unit test executables, at -O1 with assertions on. Their warnings are the
# main build's business.
SANITIZER_CONFIG = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQUORVEL_WERROR=OFF $(CCACHE)
# Not unit tests, or not ours to sanitize: the end-to-end tests, the page's tests, configure checks,
# and the keyring cases, which run their executable (not built here) under a D-Bus session of its own.
ASAN_SKIP := ^e2e\.|^page\.vitest$$|^release_configure\.|^keyring_
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1
comma := ,
empty :=
space := $(empty) $(empty)

.PHONY: all deps configure build service run test asan tsan bench soak fuzz package clean windows \
  windows-installer windows-test

all: build

deps:
	@bash scripts/install-deps.sh

# The development CA comes first: configuring compiles it into development builds.
configure: deps
	@bash scripts/dev-ca.sh $(BUILD)/dev-ca
	@cmake -S . -B $(BUILD) -DQUORVEL_WERROR=$(WERROR) $(CCACHE) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# The model's options are passed on when given: make service MODEL_URL=http://127.0.0.1:11434/v1 MODEL=llama3.2
SERVICE_ARGS = --dev $(if $(MODEL_URL),--model-url '$(MODEL_URL)') $(if $(MODEL),--model '$(MODEL)') \
  $(if $(API_KEY_FILE),--api-key-file '$(API_KEY_FILE)') $(if $(MODEL_TIMEOUT_MS),--model-timeout-ms '$(MODEL_TIMEOUT_MS)') \
  $(if $(STATE_DIR),--state-dir '$(STATE_DIR)')

service: configure
	@cmake --build $(BUILD) --target dev_service
	@BUILD=$(BUILD) bash scripts/dev-service.sh $(SERVICE_ARGS)

run: build
	@bash scripts/run.sh $(SERVICE_ARGS)

# The Windows libraries build meanwhile, at the lowest priority, into their cache: the end-to-end tests
# mostly wait on windows and processes, and the Windows stage at the end finds them ready (or waits for
# them). The build goes on if a test fails first; its messages go to $(WINDOWS_BUILD)/windows-deps.log.
test: build
	@mkdir -p $(WINDOWS_BUILD) && (JOBS=$(JOBS) nice -n 19 bash scripts/windows-deps.sh >/dev/null \
	  2>$(WINDOWS_BUILD)/windows-deps.log &)
	@cd $(BUILD) && ctest --output-on-failure
	@$(MAKE) --no-print-directory asan
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS)
	@$(MAKE) --no-print-directory windows-test

# The page and the development CA come from the same tools as the Linux build's. Libraries built anew
# (another key) start a fresh configuration: the old one holds the paths of the last ones it found.
windows: deps
	@bash scripts/dev-ca.sh $(WINDOWS_BUILD)/dev-ca
	@deps=$$(JOBS=$(JOBS) bash scripts/windows-deps.sh) && \
	  cached=$$(sed -n 's/^QUORVEL_WINDOWS_DEPS:[A-Z]*=//p' $(WINDOWS_BUILD)/CMakeCache.txt 2>/dev/null || true) && \
	  fresh=$$([ "$$cached" = "$$deps" ] || echo --fresh) && \
	  cmake $$fresh -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	    -DQUORVEL_WINDOWS_DEPS="$$deps" -DQUORVEL_PLATFORM=windows -DQUORVEL_WERROR=$(WERROR) $(CCACHE) \
	    -DQUORVEL_LINUX_BUILD=$(abspath $(BUILD)) >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j$(JOBS)

windows-installer: windows
	@UPDATER_SECRET_KEY='$(UPDATER_SECRET_KEY)' RELEASE_NOTES='$(RELEASE_NOTES)' \
	  bash packaging/windows/build-installer.sh $(WINDOWS_BUILD)

# Wine's prefix is made once, before the tests, and its server stays up between them. The update's
# tests run the development service of the Linux build.
windows-test: windows-installer configure
	@cmake --build $(BUILD) --target dev_service >/dev/null
	@bash scripts/with-display.sh bash scripts/wine-tests.sh $(WINDOWS_BUILD) -j$(JOBS)

# $(call sanitizer_build,folder,sanitizers,targets): configure and build the targets in their own folder.
define sanitizer_build
	@bash scripts/dev-ca.sh $(1)/dev-ca >/dev/null
	@cmake -S . -B $(1) -DQUORVEL_SANITIZE=$(2) $(SANITIZER_CONFIG) >/dev/null
	@cmake --build $(1) -j$(JOBS) --target $(3)
endef

asan: deps
	$(call sanitizer_build,$(ASAN_BUILD),address$(comma)undefined,unit_tests)
	@cd $(ASAN_BUILD) && ctest -j$(JOBS) --output-on-failure -E '$(ASAN_SKIP)'

tsan: deps
	$(call sanitizer_build,$(TSAN_BUILD),thread,$(TSAN_TESTS))
	@cd $(TSAN_BUILD) && ctest -j$(JOBS) --output-on-failure -L '^($(subst $(space),|,$(strip $(TSAN_TESTS))))$$'

# As root, a command in a network namespace of its own: its loopback port 8443 and abstract X sockets
# are its own. Elsewhere the command as it is.
ISOLATED = $(if $(filter 0,$(shell id -u)),unshare -n sh -c 'ip link set lo up && exec "$$@"' isolated)

# Each bench also records its figures in $(BUILD)/bench/figures.jsonl; the last step prints them as one
# table and plots the latency distributions.
bench: build
	@rm -f $(BUILD)/bench/figures.jsonl $(BUILD)/bench/latency.svg
	@python3 bench/startup.py $(BUILD)/quorvel
	@python3 bench/signin.py $(BUILD)/quorvel
	@python3 bench/capture.py
	@python3 bench/rewrite.py
	@python3 bench/bridge.py
	@python3 bench/compare.py
	@python3 bench/update.py
	@python3 bench/service_model.py
	@$(ISOLATED) python3 bench/resident.py
	@python3 bench/gbench.py $(BUILD)/quorvel-bench-http-prepare "HTTP prepare and release" - \
	  '^(Benchmark|PrepareAndRelease)' --benchmark_min_time=1
	@echo "Update verification of a 10 MB installer (median of 10 runs; target 15 ms or less for ED):"
	@python3 bench/gbench.py $(BUILD)/quorvel-bench-update-verify "update verification of 10 MB" "/1:<= 15" \
	  '^Verify.*_median' --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
	@QUORVEL_BUILD=$(abspath $(BUILD)) python3 bench/report.py

soak: build
	@$(ISOLATED) python3 e2e/soak.py

# The host's configure step makes the generated headers the fuzz targets share with it.
# The channel target serves the program's own page, which the host build embeds.
fuzz: configure
	@bash scripts/install-deps.sh --fuzz
	@cmake --build $(BUILD) --target quorvel_page -j$(JOBS)
	@cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-16 $(CCACHE) -DQUORVEL_GENERATED_DIR=$(abspath $(BUILD))/generated >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS)
	@$(if $(FUZZ_JOBS),FUZZ_JOBS=$(FUZZ_JOBS)) bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The build options a package must be given: a release has no defaults for them.
PACKAGE_OPTIONS := SERVICE_URL UPDATER_PUBKEY CA_FILE
package_missing = $(foreach v,$(PACKAGE_OPTIONS),$(if $(filter undefined,$(origin $(v))),$(v)))

package: deps
ifneq ($(strip $(package_missing)),)
	@echo "make package needs $(PACKAGE_OPTIONS) (missing: $(strip $(package_missing)))," >&2
	@echo "  for example: make package SERVICE_URL=https://service.example UPDATER_PUBKEY=<base64 of the" >&2
	@echo "  release key's minisign .pub file> CA_FILE=   (empty: trust the system's certificate store only)" >&2
	@exit 2
endif
	@cmake -S . -B $(PACKAGE_BUILD) -DQUORVEL_RELEASE=ON -DQUORVEL_PACKAGED=ON -DQUORVEL_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DQUORVEL_WERROR=$(WERROR) $(CCACHE) \
	  -DQUORVEL_SERVICE_URL='$(SERVICE_URL)' -DQUORVEL_UPDATER_PUBKEY='$(UPDATER_PUBKEY)' \
	  -DQUORVEL_DEV_CA_FILE='$(CA_FILE)' >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j$(JOBS)
	@cd $(PACKAGE_BUILD) && cpack -G DEB -B $(abspath $(PACKAGE_BUILD))/packages
	@mkdir -p $(BUILD)
	@for deb in $(PACKAGE_BUILD)/packages/*.deb; do mv "$$deb" $(BUILD)/ && echo "$(BUILD)/$${deb##*/}"; done

clean:
	rm -rf $(BUILD) $(BUILD)-v0.1.8 $(FUZZ_BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(PACKAGE_BUILD)
