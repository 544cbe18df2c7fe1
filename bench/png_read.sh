#!/usr/bin/env bash
# PNG frame decoding: read_png_bgra against libpng's simplified API on 1920x1080 RGBA frames,
# interleaved in one process. Prints median milliseconds per frame and the speed-up over libpng.
#   bench/png_read.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-10}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_png_read >/dev/null
"$build/bench_png_read" "$rounds"
