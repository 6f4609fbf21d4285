# make run   install what is missing, build, start Quorvel (the scripted demo under Xvfb without a display)
# make test  install what is missing, build, run every test
# make bench print the start-up and memory figures
# make service  the development service in the foreground on https://127.0.0.1:8443
BUILD ?= build
JOBS ?= $(shell nproc)
WERROR := $(if $(CI),ON,OFF)

.PHONY: all deps configure build service run test bench clean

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
	@python3 bench/capture.py

clean:
	rm -rf $(BUILD)
