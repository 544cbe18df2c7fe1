#!/usr/bin/env bash
# PNG frame decoding: read_png_bgra against libpng's simplified API, and the stages of our read
# (with zlib, ISA-L and libdeflate for inflate and CRC-32), interleaved in one process, on frames
# as hosts write them (make_frames in bench/common.sh): 1920x1080 graphics unfiltered and with
# adaptive filters from ffmpeg and ImageMagick, 1920x1080 grainy photos with adaptive filters from
# ffmpeg and ImageMagick, and 1280x720 RGBA graphics with ffmpeg's adaptive filters. Every frame is
# checked byte for byte against libpng's decode first. Prints medians of milliseconds per frame and
# the speed-up over libpng.
#   bench/png_read.sh [BUILD_DIR] [ROUNDS] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-10}
frames=${3:-4}

source bench/common.sh
bench_setup "$build" bench_png_read make_example_frames
# Column name, kind, width, height, writer.
columns=(
  "graphics graphics 1920 1080 ffmpeg"
  "g-mixed graphics 1920 1080 ffmpeg-mixed"
  "g-magick graphics 1920 1080 imagemagick"
  "p-mixed photo 1920 1080 ffmpeg-mixed"
  "p-magick photo 1920 1080 imagemagick"
  "720p-mixed graphics 1280 720 ffmpeg-mixed"
)
args=()
for column in "${columns[@]}"; do
  read -r name kind width height writer <<<"$column"
  make_frames "$kind" "$work/$name" "$width" "$height" "$frames" "$writer"
  args+=("$name" "$work/$name")
done
"$build/bench_png_read" "$rounds" "${args[@]}"
