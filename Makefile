# The project's two commands on a fresh Debian 12 machine: `make run` and `make test`.
# Both install what is missing first (tools/install-deps.sh), then build.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps ui build run test test-cpp test-ui test-e2e bench package clean

all: build

deps:
	@bash tools/install-deps.sh

# The front end is built first: the back end's build packs its output into the executable.
# It is built again only when something in ui/ changed (a file, or a folder where one was added
# or removed) or its modules were installed again since the last build (dist/.built marks one
# that ended well); otherwise dist/ is left as it is, so the back end's build has nothing to
# pack again nor to link.
UI_FILES := $(shell find ui -mindepth 1 -path ui/node_modules -prune -o -print 2>/dev/null)
UI_BUILT := dist/.built

$(UI_BUILT): $(UI_FILES) $(wildcard ui/node_modules/.install-stamp)
	@cd ui && npm run --silent build
	@touch $@

# The modules may just have been installed: the front end's files are looked at afterwards.
ui: deps
	@$(MAKE) --no-print-directory $(UI_BUILT)

# The build folder is configured once; the build itself configures it again whenever a
# CMakeLists.txt changes.
build: ui
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/velmora-gui

test: build
	@bash tools/run-tests.sh $(BUILD_DIR)

# The Debian package, in $(BUILD_DIR)/package/.
package: build
	@cmake --build $(BUILD_DIR) --target package

bench: build
	@bash bench/run.sh $(BUILD_DIR)

# Half an hour of the author and another program editing the same book files at once.
.PHONY: soak
soak: build
	@VELMORA_SOAK_SECONDS=1800 bash e2e/run.sh $(BUILD_DIR) soak

clean:
	rm -rf $(BUILD_DIR) dist
