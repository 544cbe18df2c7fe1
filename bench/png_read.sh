#!/usr/bin/env bash
# PNG frame decoding: read_png_bgra against libpng's simplified API, and the stages of our read
# (with zlib, ISA-L and libdeflate for inflate and CRC-32), on 1920x1080 frames of both kinds
# written by ffmpeg (see make_frames in bench/common.sh), interleaved in one process. Prints
# medians of milliseconds per frame and the speed-up over libpng.
#   bench/png_read.sh [BUILD_DIR] [ROUNDS] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-10}
frames=${3:-4}

source bench/common.sh
bench_setup "$build" bench_png_read make_example_frames
for kind in graphics photo; do
  make_frames "$kind" "$work/$kind" 1920 1080 "$frames"
done
"$build/bench_png_read" "$rounds" graphics "$work/graphics" photo "$work/photo"
