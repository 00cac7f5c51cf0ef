#!/usr/bin/env bash
# Installs what is missing, builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD=${QV_TEST_BUILD_DIR:-build-test}
JOBS=$(nproc)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# GL tests open the xcb platform themselves and must not skip in this run.
export QV_REQUIRE_GL=1
# GL tests need a display; everything runs under one virtual X server.
REPORT="$(pwd)/$BUILD/ctest-report.xml"
rm -f "$REPORT"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600 --output-junit "$REPORT" || status=$?

# One line at the end: the counts of the run and the wall time of the whole
# script (build included).
attr() {
  tr '\n\t' '  ' <"$REPORT" 2>/dev/null | grep -o '<testsuite [^>]*' | grep -o " $1=\"[0-9]*\"" | head -1 | grep -o '[0-9]*'
}
total=$(attr tests)
failed=$(attr failures)
skipped=$(attr skipped)
total=${total:-0} failed=${failed:-0} skipped=${skipped:-0}
passed=$((total - failed - skipped))
echo "tests: $total run, $passed passed, $failed failed, $skipped skipped; wall time $((SECONDS / 60)) min $((SECONDS % 60)) s"
exit "$status"
