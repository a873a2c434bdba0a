#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: offscreen, and the task windows' main paths once more
# on a desk (a virtual X server with a window manager); then all of it again in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# The tested build keeps its asserts (the default) and fails on any compiler warning.
bash scripts/build.sh -DZEL_ASSERTS=ON -DZEL_WERROR=ON
# The sanitizer build, in a folder of its own (ccache shares the work that does not differ).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DZEL_ASSERTS=ON -DZEL_WERROR=ON -DZEL_SANITIZE=ON -DZEL_EXTRAS=OFF
cmake --build build-asan --parallel "$(nproc)"

# The recorder's tests record and play real sound: a sound server of their own with a virtual source.
# The server's tests run on SQLite and on a throw-away PostgreSQL cluster of their own. The desk tests
# run on a virtual X server with a window manager of their own.
cleanup() {
    bash "$root/scripts/pulse-test-server.sh" stop
    bash "$root/scripts/pg-test-server.sh" stop
    bash "$root/scripts/desk-test-server.sh" stop
}
trap cleanup EXIT
eval "$(bash "$root/scripts/pulse-test-server.sh" start)"
eval "$(bash "$root/scripts/pg-test-server.sh" start)"
eval "$(bash "$root/scripts/desk-test-server.sh" start)"

status=0
echo "== The test suite"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)") || status=1
echo "== The test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
# Leaks of the libraries under Qt (fonts, sound, the display) are theirs; ours are reported.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900) || status=1
exit $status
