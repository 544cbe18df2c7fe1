#!/usr/bin/env bash
# What a sound track costs: each video format's 1080p export (the shared corpus's mg1080, 90
# frames, 3 s) with a stereo 48 kHz sound of its length beside the same without, on two CPUs
# (taskset -c 0,1, --threads 2), through hyperfine (one warm-up, RUNS runs); and the peak memory
# of a run whose sound is two hours long (a frame a minute, 120 frames, 480x270) beside the same
# with ten seconds of sound.
#   bench/sound_cost.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-9}
corpus=${CORPUS:-/tmp/tovrin-corpus}

source bench/common.sh
bench_setup "$build" tovrin_video_encoder tovrin_h264_mp4
encoder="$PWD/$build/tovrin_video_encoder"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=3:sample_rate=48000" -ac 2 \
  -c:a pcm_s16le "$work/three_seconds.wav"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=10:sample_rate=48000" -ac 2 \
  -c:a pcm_s16le "$work/ten_seconds.wav"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=7200:sample_rate=48000" -ac 2 \
  -c:a pcm_s16le "$work/two_hours.wav"

for format in webm mp4; do
  run=(taskset -c 0,1 "$encoder" --format "$format" --frames-dir "$corpus/mg1080" --width 1920
    --height 1080 --fps 30 --frame-count 90 --threads 2 --output "$work/out.$format")
  hyperfine -N -w 1 -r "$runs" "${run[*]}" "${run[*]} --audio $work/three_seconds.wav" |
    grep -E 'Time|times faster|±'
done

# 120 frames a minute apart are two hours of film: the whole sound is read and encoded.
frames=$work/frames
mkdir -p "$frames"
for i in $(seq 0 119); do
  cp "$corpus/small/frame_$(printf %05d $((i % 48))).png" "$frames/frame_$(printf %05d "$i").png"
done
for format in webm mp4; do
  for sound in ten_seconds two_hours; do
    echo "$format, $sound of sound: peak $(peak_kb "$encoder" --format "$format" --frames-dir "$frames" \
      --width 480 --height 270 --frame-rate 1/60 --frame-count 120 --audio "$work/$sound.wav" \
      --output "$work/long.$format") KiB"
  done
done
