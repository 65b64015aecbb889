# The commands a newcomer needs: `make run`, `make test`, `make demo` to try the
# window on a generated iPod folder, and `make package` for the Debian package.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test demo package build clean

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

# build-deb/orlune-tavrin_<version>_amd64.deb, checked by lintian.
package:
	scripts/package-deb.sh build-deb

clean:
	rm -rf $(BUILD)
