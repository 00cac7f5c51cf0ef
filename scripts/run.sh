#!/usr/bin/env bash
# Installs what is missing, builds the application (Release) and starts it;
# the arguments are passed on as files to import.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD=${QV_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

exec "$BUILD/app/main/quarvix" "$@"
