# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build clean

build:
	cmake -S . -B $(BUILD) -DTAVRIN_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run:
	scripts/deps.sh run
	$(MAKE) build
	scripts/make-demo.sh $(BUILD)/demo/demo.mp3
	$(BUILD)/cli/tavrin-cli info $(BUILD)/demo/demo.mp3

test:
	scripts/deps.sh test
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
