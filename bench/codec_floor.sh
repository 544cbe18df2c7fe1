#!/usr/bin/env bash
# How far a WebM and an MP4 run are above their true floor: the codec alone, configured exactly as
# a run configures it, on frames already converted to I420 in memory (bench_webm_floor: the run's
# own VP8 stream and settings; bench_mp4_floor: the H.264 module's encoder), beside the whole run
# on the same PNG frames (balanced preset, 30 fps). Runs and floors alternate, one of each to warm
# up and then RUNS of each; prints the medians, each run's wall time over its floor's ("x the
# floor") and the run's peak memory. Time it with nothing else running: libvpx's threads spin while
# they wait, so other load inflates both sides unevenly.
#   bench/codec_floor.sh [BUILD_DIR] [FRAMES_DIR] [RUNS]
#   FRAMES_DIR: frame_00000.png, ...; by default mg1080 of ../shared/bench/make_corpus.sh, made in
#   CORPUS (/tmp/tovrin-corpus by default) when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
corpus=${CORPUS:-/tmp/tovrin-corpus}
frames=${2:-$corpus/mg1080}
runs=${3:-5}
fps=30

source bench/common.sh
bench_setup "$build" tovrin_video_encoder bench_webm_floor bench_mp4_floor
if [ "$frames" = "$corpus/mg1080" ] && [ ! -e "$frames/frame_00000.png" ]; then
  CORPORA=mg1080 bash ../shared/bench/make_corpus.sh "$corpus" >/dev/null 2>&1
fi
read -r width height < <(png_size "$frames/frame_00000.png")
# The frames a run reads: frame_00000.png, frame_00001.png, ... up to the first missing one.
count=0
while [ -e "$(printf '%s/frame_%05d.png' "$frames" "$count")" ]; do count=$((count + 1)); done

echo "frames: $frames ($count of ${width}x${height}, $fps fps, balanced); medians of $runs"
printf '%-6s %8s %8s %12s %13s\n' format "run s" "floor s" "x the floor" "run peak MiB"
for format in webm mp4; do
  run=("$build/tovrin_video_encoder" --format "$format" --frames-dir "$frames"
    --output "$work/run.$format" --width "$width" --height "$height" --fps "$fps"
    --frame-count "$count" --quality balanced)
  floor=("$build/bench_${format}_floor" "$frames" "$width" "$height" "$fps" "$count" balanced)
  run_times=()
  floor_times=()
  for ((i = 0; i <= runs; i++)); do
    run_time=$(wall_seconds "${run[@]}")
    floor_time=$("${floor[@]}" | sed -n 's/^encode_s=\([0-9.]*\).*/\1/p')
    if ((i > 0)); then
      run_times+=("$run_time")
      floor_times+=("$floor_time")
    fi
  done
  run_s=$(median "${run_times[@]}")
  floor_s=$(median "${floor_times[@]}")
  peak_mib=$(awk -v kb="$(peak_kb "${run[@]}")" 'BEGIN { print kb / 1024 }')
  awk -v f="$format" -v r="$run_s" -v l="$floor_s" -v p="$peak_mib" \
    'BEGIN { printf "%-6s %8.2f %8.2f %11.2fx %13.1f\n", f, r, l, r / l, p }'
done
