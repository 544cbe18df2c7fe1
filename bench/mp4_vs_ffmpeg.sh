#!/usr/bin/env bash
# MP4: our encoder against ffmpeg driving the same libx264 (preset medium, the same average bit
# rate, yuv420p) on the example animation or photo-like frames (make_frames in bench/common.sh) at
# 1920x1080, 30 fps, balanced preset. Prints wall time, CPU time, peak memory, output size, and
# PSNR and SSIM of the decoded video against the source frames (measured in RGB with ffmpeg's psnr
# and ssim filters), with our figures as ratios of ffmpeg's.
#   bench/mp4_vs_ffmpeg.sh [BUILD_DIR] [FRAMES] [RUNS] [graphics|photo] [WRITER]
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
# The balanced preset's bit rate: width x height x fps x 0.06, inside its floor and ceiling here.
bitrate=$((width * height * fps * 6 / 100))

source bench/common.sh
bench_setup "$build" tovrin_video_encoder make_example_frames
encoder="$PWD/$build/tovrin_video_encoder"

# PSNR (average over R, G, B) and SSIM (All) of a video against the source frames.
quality() {
  ffmpeg -hide_banner -nostats -i "$1" -framerate "$fps" -i "$work/frames/frame_%05d.png" \
    -lavfi "[0:v]format=gbrp,split[a0][a1];[1:v]format=gbrp,split[b0][b1];[a0][b0]psnr;[a1][b1]ssim" \
    -f null - 2>"$work/quality"
  echo "PSNR=$(sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' "$work/quality")" \
    "SSIM=$(sed -n 's/.*SSIM.*All:\([0-9.]*\).*/\1/p' "$work/quality")"
}

make_frames "$kind" "$work/frames" "$width" "$height" "$frames" "$writer"
ours=("$encoder" --format mp4 --frames-dir "$work/frames" --output "$work/ours.mp4"
  --width "$width" --height "$height" --fps "$fps" --frame-count "$frames" --quality balanced)
peer=(ffmpeg -v error -y -framerate "$fps" -i "$work/frames/frame_%05d.png" -c:v libx264
  -preset medium -b:v "$bitrate" -pix_fmt yuv420p "$work/peer.mp4")
hyperfine --style basic --runs "$runs" --export-json "$work/times.json" \
  -n ours "$(printf '%q ' "${ours[@]}")" -n ffmpeg "$(printf '%q ' "${peer[@]}")" >&2
echo "ours $(peak_kb "${ours[@]}") $(stat -c %s "$work/ours.mp4") $(quality "$work/ours.mp4")" \
  >"$work/report"
echo "ffmpeg $(peak_kb "${peer[@]}") $(stat -c %s "$work/peer.mp4") $(quality "$work/peer.mp4")" \
  >>"$work/report"

echo "${width}x${height} $kind frames by $writer, $frames at $fps fps, $bitrate bit/s, timed runs: $runs"
echo "peer: $(printf '%q ' "${peer[@]}")"
python3 bench/report.py "$work/times.json" "$work/report"
echo "(ratios ours / ffmpeg; PSNR and SSIM as differences)"
