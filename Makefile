# make run   install what is missing, build, start Quorvel (the scripted demo under Xvfb without a display)
# make test  install what is missing, build, run every test
# make bench print the start-up and memory figures
BUILD ?= build
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)

.PHONY: all deps build run test bench clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DQUORVEL_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@bash scripts/run.sh

test: build
	@cd $(BUILD) && ctest --output-on-failure

bench: build
	@python3 bench/startup.py $(BUILD)/quorvel
	@python3 bench/capture.py

clean:
	rm -rf $(BUILD)
