# make run   install what is missing, build, start Quorvel (the scripted demo under Xvfb without a display)
# make test  install what is missing, build, run every test
# make bench print the start-up, memory, latency, bridge and word comparison figures
# make service  the development service in the foreground on https://127.0.0.1:8443
# make fuzz  build the fuzz targets with clang and sanitizers, run each FUZZ_SECONDS (60) and print
#            executions and crashes; not part of make test
BUILD ?= build
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build service run test bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

# The development CA comes first: configuring compiles it into development builds.
configure: deps
	@bash scripts/dev-ca.sh $(BUILD)/dev-ca
	@cmake -S . -B $(BUILD) -DQUORVEL_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

service: configure
	@cmake --build $(BUILD) --target dev_service
	@BUILD=$(BUILD) bash scripts/dev-service.sh

run: build
	@bash scripts/run.sh

test: build
	@cd $(BUILD) && ctest --output-on-failure

bench: build
	@python3 bench/startup.py $(BUILD)/quorvel
	@python3 bench/signin.py $(BUILD)/quorvel
	@python3 bench/capture.py
	@python3 bench/rewrite.py
	@python3 bench/bridge.py
	@python3 bench/compare.py
	@$(BUILD)/quorvel-bench-http-prepare --benchmark_min_time=1 2>/dev/null | grep -E '^(Benchmark|PrepareAndRelease)'

# The host's configure step makes the generated headers the fuzz targets share with it.
fuzz: configure
	@bash scripts/install-deps.sh --fuzz
	@cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-16 -DQUORVEL_GENERATED_DIR=$(abspath $(BUILD))/generated >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS)
	@bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
