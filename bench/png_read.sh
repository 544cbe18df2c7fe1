#!/usr/bin/env bash
# PNG frame decoding: read_png_bgra against libpng's simplified API, with our own decode of plain
# 8-bit frames and with libspng's in its place, and the stages of each (with zlib, ISA-L and
# libdeflate for inflate and CRC-32), interleaved in one process, on frames as hosts write them
# (make_frames in bench/common.sh): 1920x1080 graphics unfiltered and with adaptive filters from
# ffmpeg and ImageMagick, 1920x1080 grainy photos with adaptive filters from ffmpeg and
# ImageMagick, and 1280x720 RGBA graphics with ffmpeg's adaptive filters; then the first FRAMES
# frames of the shared corpus (mg1080, photo1080, alpha720 of ../shared/bench/make_corpus.sh, made
# in CORPUS when it lacks them). Every frame is checked byte for byte against libpng's decode
# first. Prints medians of milliseconds per frame and the speed-up over libpng.
#   bench/png_read.sh [BUILD_DIR] [ROUNDS] [FRAMES]    (CORPUS=DIR: the corpus, kept between runs)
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
corpus=${CORPUS:-$work/corpus}
for name in mg1080 photo1080 alpha720; do
  if [ ! -e "$corpus/$name/frame_00000.png" ]; then
    CORPORA=$name bash ../shared/bench/make_corpus.sh "$corpus" >/dev/null
  fi
  # Frames spread over the clip, as its motion changes what the rows hold, numbered from 0 as a
  # run reads them.
  mkdir -p "$work/$name"
  count=$(find "$corpus/$name" -name 'frame_*.png' | wc -l)
  for ((i = 0; i < frames; i++)); do
    printf -v frame 'frame_%05d.png' $((i * count / frames))
    printf -v link 'frame_%05d.png' "$i"
    ln -s "$corpus/$name/$frame" "$work/$name/$link"
  done
  args+=("$name" "$work/$name")
done
"$build/bench_png_read" "$rounds" "${args[@]}"
