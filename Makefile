# The two entry points: `make run` and `make test`.
JOBS ?= $(shell nproc)
# Most tests start processes of their own (the agent server, a browser, a sound server), each
# busy on several cores, and slow each other down: run as many at once as a quarter of the
# cores, two at least. On 15 cores the tests' own times summed 43 minutes at half the cores
# and 40 at a third, for two minutes more of the whole run.
TEST_JOBS ?= $(shell j=$$(( $$(nproc) / 4 )); [ $$j -ge 2 ] || j=2; echo $$j)

PREFIX ?= /usr/local

.PHONY: deps build run test selfcheck bench doc-pictures install clean

deps:
	scripts/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display: the application runs headless. For windows start one, e.g." ; \
	  echo "  Xvfb :99 -screen 0 1440x900x24 & DISPLAY=:99 make run" ; \
	fi
	build/release/quorvil

# The long self-checks (label selfcheck-full) run only with `make selfcheck`.
test: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(TEST_JOBS) -LE '^selfcheck-full$$'

# The self-checks of the test build, all of them or one: `make selfcheck CASE=runtime`,
# `CASE=feature` or `CASE=launch` runs that test; any other word runs that UI self-check case
# from a fresh copy (`CASE=chat`: the chat check), its first run and then its readback, and
# keeps and names its root when it fails. `LIVE=1` runs a UI case on your own desktop and services instead of in
# its fixed world.
SELFCHECK_TESTS := runtime launch feature
SELFCHECK_RUNNER := tests/selfcheck/run_check.py
selfcheck:
	cmake --build --preset test -j $(JOBS)
ifdef CASE
ifneq ($(filter $(CASE),$(SELFCHECK_TESTS)),)
	ctest --preset test --no-tests=error -R '^selfcheck\.$(CASE)$$'
else
	$(SELFCHECK_RUNNER) install build/test
	$(SELFCHECK_RUNNER) $(if $(LIVE),--live) case build/test $(CASE)
endif
else
	ctest --preset test -L '^selfcheck(-full)?$$'
endif

bench: deps
	cmake --preset release -DQUORVIL_BUILD_BENCH=ON
	cmake --build --preset release -j $(JOBS)
	@for b in build/release/bench/*_bench; do $$b; done
	python3 bench/window_memory.py build/release/quorvil

# The user guide's pictures (docs/pictures), taken from the Release build's windows on a private
# desktop with the tests' fake services; builds first, as `make bench` does.
doc-pictures: build
	scripts/make-doc-pictures build/release/quorvil docs/pictures

install: deps
	cmake --preset release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build --preset release -j $(JOBS)
	cmake --install build/release

clean:
	rm -rf build
