#!/usr/bin/env bash
# Animated WebP: our encoder against img2webp, which drives the same libwebp animation encoder,
# with the settings of the balanced preset (mixed lossy/lossless, quality 80, method 4, 30 fps),
# on the example animation at 1920x1080 and 1280x720. Prints wall time, CPU time, peak memory
# and output size of both, and our figures as ratios of img2webp's.
#   bench/webp_vs_img2webp.sh [BUILD_DIR] [FRAMES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
frames=${2:-30}
runs=${3:-3}

source bench/common.sh
bench_setup "$build" tovrin_video_encoder make_example_frames
encoder="$PWD/$build/tovrin_video_encoder"

for size in 1920x1080 1280x720; do
  width=${size%x*}
  height=${size#*x}
  dir="$work/$size"
  "$build/make_example_frames" "$dir/frames" "$width" "$height" "$frames"
  ours=("$encoder" --format webp --frames-dir "$dir/frames" --output "$dir/ours.webp"
    --width "$width" --height "$height" --fps 30 --frame-count "$frames" --quality balanced)
  # img2webp's per-frame options apply to the frames after them, so they come first.
  peer=(img2webp -loop 0 -mixed -q 80 -m 4 -d 33 "$dir"/frames/frame_*.png -o "$dir/peer.webp")
  hyperfine --style basic --runs "$runs" --export-json "$dir/times.json" \
    -n ours "$(printf '%q ' "${ours[@]}")" -n img2webp "$(printf '%q ' "${peer[@]}")" >&2
  echo "ours $(peak_kb "${ours[@]}") $(stat -c %s "$dir/ours.webp")" >"$dir/report"
  echo "img2webp $(peak_kb "${peer[@]}") $(stat -c %s "$dir/peer.webp")" >>"$dir/report"
done

echo "frames per sequence: $frames, timed runs: $runs"
for size in 1920x1080 1280x720; do
  python3 bench/report.py "$work/$size/times.json" "$work/$size/report" "$size"
done
