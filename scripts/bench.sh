#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (or those matching $1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${QV_BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
for b in "$BUILD"/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -gt 0 ] && [[ "$(basename "$b")" != *"$1"* ]]; then continue; fi
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    # Whole programs rather than Google Benchmark runs.
    bench_NoTHP) ;;
    bench_LoadPart) bash scripts/bench-load-part.sh "$BUILD" ;;
    *) "$b" --benchmark_min_time=0.2 ;;
  esac
done
