# The commands a newcomer needs: `make run`, `make test`, and `make demo` to try
# the window on a generated iPod folder.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test demo build clean

build:
	cmake -S . -B $(BUILD) -DTAVRIN_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run:
	scripts/deps.sh run
	$(MAKE) build
	$(BUILD)/app/tavrin

test:
	scripts/deps.sh test
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo:
	scripts/deps.sh run demo
	$(MAKE) build
	/usr/bin/python3 tests/make_ipod.py demo "$(BUILD)/demo-ipod"
	$(BUILD)/app/tavrin "$(BUILD)/demo-ipod"

clean:
	rm -rf $(BUILD)
