#!/usr/bin/env bash
# Builds the tests of project/ (network clients, the companion link and
# their threads) once more with ThreadSanitizer and runs them, each test in
# its own process.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD=${QV_TSAN_BUILD_DIR:-build-tsan}
JOBS=$(nproc)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQV_SANITIZE_THREAD=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_GUI=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target test_project

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600 -R '^(Iphone|QGN|CrashLoggerStream|KestProject|ProjectContent|ProjectModule|NetProject)'
