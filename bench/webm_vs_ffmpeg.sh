#!/usr/bin/env bash
# WebM: our encoder against ffmpeg driving the same libvpx VP8 encoder with our settings (same
# kbit/s, speed 5, 4 threads, good deadline, no look-ahead, error resilient) on the example
# animation or photo-like frames (make_frames in bench/common.sh) at 1920x1080, 30 fps, balanced
# preset. Prints wall time, CPU time, peak memory, output size and PSNR against the source frames
# (RGB, ffmpeg's psnr filter), and our figures as ratios of ffmpeg's. ffmpeg is given -pix_fmt
# yuv420p: the example frames have alpha, and without it ffmpeg picks yuva420p, which its libvpx
# wrapper refuses with these settings (we drop alpha too).
#   bench/webm_vs_ffmpeg.sh [BUILD_DIR] [FRAMES] [RUNS] [graphics|photo] [WRITER]
#   (WRITER: ffmpeg, ffmpeg-mixed or imagemagick, the PNG writer of the frames)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
frames=${2:-60}
runs=${3:-3}
kind=${4:-graphics}
writer=${5:-ffmpeg}
width=1920
height=1080
fps=30
# The balanced preset: width x height x fps x 0.06 bit/s (inside its floor and ceiling here),
# configured in whole kbit/s.
kbps=$((width * height * fps * 6 / 100 / 1000))

source bench/common.sh
bench_setup "$build" tovrin_video_encoder make_example_frames
psnr() { psnr_of "$1" "$work/frames" "$fps" format=gbrp; }

make_frames "$kind" "$work/frames" "$width" "$height" "$frames" "$writer"
ours=("$PWD/$build/tovrin_video_encoder" --format webm --frames-dir "$work/frames"
  --output "$work/ours.webm" --width "$width" --height "$height" --fps "$fps"
  --frame-count "$frames" --quality balanced)
peer=(ffmpeg -v error -y -framerate "$fps" -i "$work/frames/frame_%05d.png" -c:v libvpx
  -b:v "${kbps}k" -cpu-used 5 -threads 4 -deadline good -lag-in-frames 0 -error-resilient 1
  -pix_fmt yuv420p "$work/peer.webm")
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  -n ours "$(printf '%q ' "${ours[@]}")" -n ffmpeg "$(printf '%q ' "${peer[@]}")" >&2
{
  echo "ours $(peak_kb "${ours[@]}") $(stat -c %s "$work/ours.webm") PSNR=$(psnr "$work/ours.webm")"
  echo "ffmpeg $(peak_kb "${peer[@]}") $(stat -c %s "$work/peer.webm") PSNR=$(psnr "$work/peer.webm")"
} >"$work/report"

echo "${width}x${height} $kind frames by $writer, $frames at $fps fps, ${kbps} kbit/s, timed runs: $runs"
echo "ours: $(printf '%q ' "${ours[@]}")"
echo "peer: $(printf '%q ' "${peer[@]}")"
python3 bench/report.py "$work/times.json" "$work/report"
echo "(ratios ours / ffmpeg; PSNR as the difference; goals: wall <= 1.0x, peak memory <= 1.0x)"
