#!/usr/bin/env bash
# WebM with alpha: our encoder with --alpha keep against ffmpeg making the same kind of file with
# the same libvpx VP8 settings (yuva420p, so its libvpx wrapper adds the alpha stream; no alternate
# reference frames, which WebM alpha cannot carry) on the example animation with moving holes
# (make_frames in bench/common.sh) at 1280x720, 30 fps, balanced preset. Prints wall time, CPU
# time, peak memory, output size, and the PSNR of the alpha plane and of the colour against the
# source frames (ffmpeg decoding both streams with libvpx), with our figures as ratios of
# ffmpeg's; then our colour-only run's peak memory, to which the alpha stream adds one encoder.
#   bench/webm_alpha_vs_ffmpeg.sh [BUILD_DIR] [FRAMES] [RUNS] [holes|graphics|photo]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
frames=${2:-60}
runs=${3:-3}
kind=${4:-holes}
width=1280
height=720
fps=30
# The balanced preset: width x height x fps x 0.06 bit/s, configured in whole kbit/s.
kbps=$((width * height * fps * 6 / 100 / 1000))

source bench/common.sh
bench_setup "$build" tovrin_video_encoder make_example_frames
# -c:v libvpx makes ffmpeg decode the alpha stream too.
psnr() { psnr_of "$1" "$work/frames" "$fps" "$2" -c:v libvpx; }

make_frames "$kind" "$work/frames" "$width" "$height" "$frames"
colour=("$PWD/$build/tovrin_video_encoder" --format webm --frames-dir "$work/frames"
  --output "$work/colour.webm" --width "$width" --height "$height" --fps "$fps"
  --frame-count "$frames" --quality balanced)
ours=("${colour[@]}" --alpha keep)
ours[6]="$work/ours.webm"
peer=(ffmpeg -v error -y -framerate "$fps" -i "$work/frames/frame_%05d.png" -c:v libvpx
  -b:v "${kbps}k" -cpu-used 5 -threads 4 -deadline good -lag-in-frames 0 -error-resilient 1
  -auto-alt-ref 0 -pix_fmt yuva420p "$work/peer.webm")
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  -n ours "$(printf '%q ' "${ours[@]}")" -n ffmpeg "$(printf '%q ' "${peer[@]}")" >&2
report_line() {
  echo "$1 $(peak_kb "${@:3}") $(stat -c %s "$2") alpha=$(psnr "$2" alphaextract)" \
    "colour=$(psnr "$2" format=gbrp)"
}
{
  report_line ours "$work/ours.webm" "${ours[@]}"
  report_line ffmpeg "$work/peer.webm" "${peer[@]}"
} >"$work/report"
colour_kb=$(peak_kb "${colour[@]}")

echo "${width}x${height} $kind frames, $frames at $fps fps, ${kbps} kbit/s, timed runs: $runs"
echo "ours: $(printf '%q ' "${ours[@]}")"
echo "peer: $(printf '%q ' "${peer[@]}")"
python3 bench/report.py "$work/times.json" "$work/report"
echo "(ratios ours / ffmpeg; PSNR in dB as the difference; goals: wall <= 0.90x, bytes <= 1.15x" \
  "with alpha PSNR >= ffmpeg's)"
echo "ours without alpha: peak $((colour_kb / 1024)) MiB; the alpha stream adds" \
  "$(( ($(sed -n 's/^ours \([0-9]*\).*/\1/p' "$work/report") - colour_kb) / 1024 )) MiB" \
  "(goal: at most one VP8 encoder with its picture)"
