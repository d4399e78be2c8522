# make run · make test · make test-windows · make bench — each installs what it needs first.
SHELL := /bin/bash
BUILD := shell/build
JOBS := $(shell nproc)

.PHONY: deps web shell run test test-windows bench clean

deps:
	@scripts/install-deps

web: deps
	npm run build

shell: web
	cmake -S shell -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: shell
	scripts/run

test: shell
	scripts/test

test-windows: shell
	JOBS=$(JOBS) scripts/test-windows

bench: shell
	scripts/bench

clean:
	rm -rf $(BUILD) $(BUILD)-windows desktop/dist
